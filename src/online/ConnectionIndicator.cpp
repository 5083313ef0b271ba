/*
 * Polls the network manager in Frame and mirrors its status in one text label. A change in the
 * refused-touch count starts a flash, which overrides the status colour until flashUntil_ passes.
 */
#include "online/ConnectionIndicator.h"

#include <cmath>

#include "online/NetworkManager.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/TextLabel.h"

namespace bv {

namespace {

constexpr Color kConnected{0.45f, 0.85f, 0.55f, 1};
constexpr Color kReconnecting{0.98f, 0.8f, 0.3f, 1};

}  // namespace

ConnectionIndicator::ConnectionIndicator() {
    RegisterOperation("Blink", &ConnectionIndicator::Blink);
}

void ConnectionIndicator::Blink() {
    // Books the next step while the flash lasts, so the chain ends by itself.
    if (Flashing()) DelayedCall::Once(*this, "Blink", kFlashPeriodSeconds);
}

bool ConnectionIndicator::Flashing() const {
    const Engine* e = const_cast<ConnectionIndicator*>(this)->engine();
    return e && e->time() < flashUntil_;
}

void ConnectionIndicator::Frame() {
    Engine* e = engine();
    if (!e) return;
    if (!theNetworkManager)
        if (SceneNode* n = e->FindWithTag("networkManager"))
            theNetworkManager = n->GetComponent<NetworkManager>();
    NetworkManager* net = theNetworkManager.get();
    TextLabel* label = statusText.get();
    if (!net || !label) return;
    // Comparing counts makes several refusals between two frames one flash; a refusal during a
    // flash extends it to kFlashSeconds from now.
    if (net->refusedTouchCount() != refusalsSeen_) {
        refusalsSeen_ = net->refusedTouchCount();
        flashUntil_ = e->time() + kFlashSeconds;
        Blink();
    }
    using S = NetworkManager::allConnectionStatus;
    switch (net->ConnectionStatus()) {
        case S::idle:
            label->text = "";
            break;
        case S::connected:
            label->text = "Connected";
            label->color = kConnected;
            break;
        case S::reconnecting:
            label->text = "Reconnecting...";
            label->color = kReconnecting;
            break;
        case S::offline:
            label->text = "Offline";
            label->color = Color::Error();
            break;
    }
    if (Flashing()) {
        // The idle status leaves the text empty, and a flash needs something to colour.
        if (label->text.empty()) label->text = "Offline";
        // Alternates by whole periods: at 10.5 s, 10.5 / 0.2 gives 52, even, so the error colour;
        // at 10.7 s it gives 53, so the active colour.
        const bool on = static_cast<int>(std::floor(e->time() / kFlashPeriodSeconds)) % 2 == 0;
        label->color = on ? Color::Error() : Color::Active();
    }
}

}  // namespace bv
