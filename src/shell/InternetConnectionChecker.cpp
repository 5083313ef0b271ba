/*
 * Keeps one flag, hasInternetAccess, in step with the device's reachability while the game type is
 * "online". RepeatCheckForInternet starts the polling, and ReturnHasInternet checks afresh before
 * it answers. The first failed check after a good one ends the polling, so the flag then turns
 * true again through a direct check or a restarted poll.
 */
#include "shell/InternetConnectionChecker.h"

#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "shell/GameAutoloader.h"

namespace bv {

InternetConnectionChecker::InternetConnectionChecker() {
    RegisterOperation("CheckForInternet", &InternetConnectionChecker::CheckForInternet);
    RegisterOperation("RepeatCheckForInternet", &InternetConnectionChecker::RepeatCheckForInternet);
    RegisterOperation("CancelInternetCheck", &InternetConnectionChecker::CancelInternetCheck);
    RegisterOperation("EnableNoInternetAccess", &InternetConnectionChecker::EnableNoInternetAccess);
    RegisterOperation("DisableVisibility", &InternetConnectionChecker::DisableVisibility);
}

void InternetConnectionChecker::CheckForInternet() {
    // With another game type the flag keeps its last value, which ReturnHasInternet then hands out
    // unchanged.
    if (GameAutoloader::GetInstance().gameType != "online") return;
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    if (e->device().IsNetworkReachable()) {
        hasInternetAccess = true;
    } else if (hasInternetAccess) {
        hasInternetAccess = false;
        DelayedCall::CancelAll(*this);
    }
}

bool InternetConnectionChecker::ReturnHasInternet() {
    CheckForInternet();
    return hasInternetAccess;
}

void InternetConnectionChecker::RepeatCheckForInternet() {
    // Without this, a second call would leave two repetitions running.
    DelayedCall::CancelAll(*this);
    DelayedCall::Repeating(*this, "CheckForInternet", 2, 5);
}

void InternetConnectionChecker::CancelInternetCheck() { DelayedCall::CancelAll(*this); }

void InternetConnectionChecker::EnableNoInternetAccess() {
    DelayedCall::CancelAll(*this);
    if (SceneNode* n = node()) n->SetActive(true);
}

void InternetConnectionChecker::DisableVisibility() {
    if (SceneNode* n = node()) n->SetActive(false);
}

}  // namespace bv
