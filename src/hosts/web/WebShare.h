#pragma once
// Sharing from a browser: the browser's share sheet where it has one, else the clipboard. The
// notice on screen tells only what really happened: a copy that the browser refused says so,
// and a share sheet shows no notice of its own (the sheet is the feedback).

#include <string>

#include "hosts/sdl/SdlShare.h"

namespace bv {

class WebShare : public SdlShare {
  public:
    WebShare();
    ~WebShare() override;

    void ShareText(const std::string& subject, const std::string& body,
                   const std::string& chooserTitle) override;

    // The page's answer to the last share: 0 shared through the sheet, 1 copied, 2 neither.
    void Answered(int outcome);

  private:
    std::string pending_;
};

}  // namespace bv
