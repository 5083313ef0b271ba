#pragma once
// Hands a match code to the system's share sheet: the invitation as the subject, the code as
// the text (and on its own line a link carrying it, where the device has one), under the title
// "Share Via". The platform's share operation does the rest
// (on Android, the send intent and its chooser over the bridge to the Android runtime).

#include <string>

#include "platform/Component.h"

namespace bv {

inline constexpr const char* kShareInvitation = "Lets play a match on Brimvale. Join me";
inline constexpr const char* kShareChooserTitle = "Share Via";

class AndroidShareText : public Component {
  public:
    AndroidShareText() = default;

    std::string subject = "eg. subject";
    std::string body = "eg. body text";

    void shareCodeTexts(const std::string& matchCode);

  private:
    void shareText();
};

}  // namespace bv
