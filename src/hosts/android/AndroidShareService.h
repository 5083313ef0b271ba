#pragma once
// The share operation on Android: a send intent carrying the subject and the text, handed to
// the system chooser under its title and started from the current activity, all through the
// bridge to the Android runtime. Only the Android build links it; elsewhere it is compiled
// against the JDK's bridge header so that it keeps building.

#include <jni.h>

#include <functional>
#include <string>

#include "platform/DeviceServices.h"

namespace bv {

class AndroidShareService : public ShareService {
  public:
    // `vm` is the runtime the app runs in; `currentActivity` answers the host's current
    // activity (a local or global reference) for the calling thread's environment.
    using ActivityAccessor = std::function<jobject(JNIEnv*)>;
    AndroidShareService(JavaVM* vm, ActivityAccessor currentActivity);

    void ShareText(const std::string& subject, const std::string& body,
                   const std::string& chooserTitle) override;

  private:
    JavaVM* vm_;
    ActivityAccessor currentActivity_;
};

}  // namespace bv
