#pragma once
// The desktop's stand-in for a phone's share sheet: the shared text goes to the clipboard, and a
// short notice on screen says so.

#include <cstdint>
#include <string>

#include "platform/DeviceServices.h"

namespace bv {

class SdlShare : public ShareService {
  public:
    void ShareText(const std::string& subject, const std::string& body,
                   const std::string& chooserTitle) override;

    // The notice to show at `nowMs` (SDL ticks), empty once it has timed out.
    std::string Notice(uint64_t nowMs) const;
    const std::string& lastShared() const { return lastShared_; }

    static constexpr uint64_t kNoticeMs = 3500;

    // The notice for `body` copied (or not) to the clipboard. It names the body's first line
    // (a match code, a replay's line) and leaves out the rest (the link beside it), cut short
    // past a few words, so that it is read at a glance and fits at the foot of the screen.
    static std::string NoticeFor(bool copied, const std::string& body);

  protected:
    // Shows `notice` for kNoticeMs from now, for `body` shared.
    void Show(const std::string& body, std::string notice);

  private:
    std::string notice_;
    std::string lastShared_;
    uint64_t shownAt_ = 0;
};

}  // namespace bv
