/*
 * Puts up Android's share sheet through JNI, in one straight run of steps inside ShareText. The
 * step order is fixed: the Intent class yields the methods and constants, these fill the intent,
 * the chooser wraps it, and the activity starts the chooser. The run stops at the first step that
 * gives nothing usable, so the sheet appears only if all of them succeed. The caller gets no
 * result either way. Local references made on the way live in one frame, which is popped on each
 * way out once it has been pushed.
 */
#include "hosts/android/AndroidShareService.h"

#include <utility>

#include "platform/DebugLog.h"

namespace bv {

namespace {

// Any pending exception is described to the debug log and cleared: a failed share must not
// leave the runtime with an exception that the next bridge call would trip over.
bool Failed(JNIEnv* env, const char* step) {
    // A Java exception does not interrupt native code: the JNI call returns and the exception
    // stays pending until it is asked for, hence a check after each step. Only the step's name
    // reaches the log, since the exception is dropped by the clear.
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    LogError(std::string("Share sheet: ") + step + " failed");
    return true;
}

// Reads a String constant from the class at run time, so its value is not repeated here. `name`
// doubles as the step name in the log. The result is a local reference that belongs to the
// caller's frame.
jstring StaticString(JNIEnv* env, jclass cls, const char* name) {
    jfieldID id = env->GetStaticFieldID(cls, name, "Ljava/lang/String;");
    if (!id || Failed(env, name)) return nullptr;
    return static_cast<jstring>(env->GetStaticObjectField(cls, id));
}

}  // namespace

AndroidShareService::AndroidShareService(JavaVM* vm, ActivityAccessor currentActivity)
    : vm_(vm), currentActivity_(std::move(currentActivity)) {}

void AndroidShareService::ShareText(const std::string& subject, const std::string& body,
                                    const std::string& chooserTitle) {
    if (!vm_) return;
    JNIEnv* env = nullptr;
    // GetEnv answers only for a thread already attached to the runtime and does not attach one, so
    // a call from a plain native thread ends here with a log line.
    if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) {
        LogError("Share sheet: no runtime environment on this thread");
        return;
    }
    // Sixteen is what the steps below can use: the class, the intent, three constants, four new
    // strings, four intents returned by the setters, the activity, the chooser and the activity's
    // class. If the push fails there is no frame to pop, so this exit does not go through `done`.
    if (env->PushLocalFrame(16) != 0) {
        Failed(env, "local frame");
        return;
    }
    auto done = [env] { env->PopLocalFrame(nullptr); };

    // 1. A new send intent.
    jclass intentClass = env->FindClass("android/content/Intent");
    if (!intentClass || Failed(env, "Intent class")) return done();
    jmethodID init = env->GetMethodID(intentClass, "<init>", "()V");
    if (!init || Failed(env, "Intent constructor")) return done();
    jobject intent = env->NewObject(intentClass, init);
    if (!intent || Failed(env, "new Intent")) return done();

    // 2 to 5. Action, type, subject and text.
    jmethodID setAction =
        env->GetMethodID(intentClass, "setAction", "(Ljava/lang/String;)Landroid/content/Intent;");
    jmethodID setType =
        env->GetMethodID(intentClass, "setType", "(Ljava/lang/String;)Landroid/content/Intent;");
    jmethodID putExtra = env->GetMethodID(
        intentClass, "putExtra", "(Ljava/lang/String;Ljava/lang/String;)Landroid/content/Intent;");
    if (!setAction || !setType || !putExtra || Failed(env, "Intent methods")) return done();
    jstring actionSend = StaticString(env, intentClass, "ACTION_SEND");
    jstring extraSubject = StaticString(env, intentClass, "EXTRA_SUBJECT");
    jstring extraText = StaticString(env, intentClass, "EXTRA_TEXT");
    if (!actionSend || !extraSubject || !extraText) return done();
    // The setters change this intent and return it for chaining; the returned reference is ignored
    // and goes with the frame.
    env->CallObjectMethod(intent, setAction, actionSend);
    if (Failed(env, "setAction")) return done();
    env->CallObjectMethod(intent, setType, env->NewStringUTF("text/plain"));
    if (Failed(env, "setType")) return done();
    env->CallObjectMethod(intent, putExtra, extraSubject, env->NewStringUTF(subject.c_str()));
    if (Failed(env, "putExtra subject")) return done();
    env->CallObjectMethod(intent, putExtra, extraText, env->NewStringUTF(body.c_str()));
    if (Failed(env, "putExtra text")) return done();

    // 6. The current activity.
    jobject activity = currentActivity_ ? currentActivity_(env) : nullptr;
    // An empty accessor counts as having no activity, for example when the host was built without
    // one.
    if (!activity || Failed(env, "current activity")) {
        LogError("Share sheet: no current activity");
        return done();
    }

    // 7. The chooser under its title.
    jmethodID createChooser = env->GetStaticMethodID(
        intentClass, "createChooser",
        "(Landroid/content/Intent;Ljava/lang/CharSequence;)Landroid/content/Intent;");
    if (!createChooser || Failed(env, "createChooser")) return done();
    jobject chooser = env->CallStaticObjectMethod(intentClass, createChooser, intent,
                                                  env->NewStringUTF(chooserTitle.c_str()));
    if (!chooser || Failed(env, "createChooser call")) return done();

    // 8. Started from the activity.
    jclass activityClass = env->GetObjectClass(activity);
    jmethodID startActivity =
        env->GetMethodID(activityClass, "startActivity", "(Landroid/content/Intent;)V");
    if (!startActivity || Failed(env, "startActivity")) return done();
    env->CallVoidMethod(activity, startActivity, chooser);
    // Nothing follows that depends on the outcome, so the result is unused; the call is here to
    // log and clear an exception before control returns to the caller.
    Failed(env, "startActivity call");
    done();
}

}  // namespace bv
