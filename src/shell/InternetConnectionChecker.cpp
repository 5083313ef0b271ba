/*
 * Keeps hasInternetAccess up to date and shows or hides the notice node the component sits on. The
 * check works only while the game type is "online"; otherwise the flag keeps its last value, which
 * is true at first. A successful check also hides the notice, while a failed one only records the
 * result and leaves showing it to EnableNoInternetAccess.
 */
#include "shell/InternetConnectionChecker.h"

#include "online/NetworkManager.h"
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
    if (GameAutoloader::GetInstance().gameType != "online") return;
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    // A service on this machine needs no network; and the polling goes on while the notice
    // shows, so that it goes as soon as the network is back.
    if (NetworkManager::ServiceReachable(*e)) {
        hasInternetAccess = true;
        DisableVisibility();
    } else {
        hasInternetAccess = false;
    }
}

bool InternetConnectionChecker::ReturnHasInternet() {
    // Checks afresh, so the answer is not left over from the last poll.
    CheckForInternet();
    return hasInternetAccess;
}

void InternetConnectionChecker::RepeatCheckForInternet() {
    // Pending calls go first, so that starting the polling twice does not leave two repeating
    // checks running.
    DelayedCall::CancelAll(*this);
    DelayedCall::Repeating(*this, "CheckForInternet", 2, 5);
}

void InternetConnectionChecker::CancelInternetCheck() { DelayedCall::CancelAll(*this); }

void InternetConnectionChecker::EnableNoInternetAccess() {
    // This also drops the repeating check, so polling under the notice needs a
    // RepeatCheckForInternet after this call.
    DelayedCall::CancelAll(*this);
    if (SceneNode* n = node()) n->SetActive(true);
}

void InternetConnectionChecker::DisableVisibility() {
    if (SceneNode* n = node()) n->SetActive(false);
}

}  // namespace bv
