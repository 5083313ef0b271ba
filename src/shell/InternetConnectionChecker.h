#pragma once
// The lobby's connectivity check and its notice: the component sits on the notice's node, so
// showing its own node shows the notice. The check polls the device's reachability while the
// lobby shows and answers the lobby's gate before every step that needs the network.

#include "platform/Component.h"

namespace bv {

class InternetConnectionChecker : public Component {
  public:
    InternetConnectionChecker();

    bool hasInternetAccess = true;

    void CheckForInternet();
    bool ReturnHasInternet();
    void RepeatCheckForInternet();
    void CancelInternetCheck();
    void EnableNoInternetAccess();
    void DisableVisibility();
};

}  // namespace bv
