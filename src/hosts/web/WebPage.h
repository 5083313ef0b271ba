#pragma once
// The game in a browser page: the window host drawing into the page's canvas with the
// browser's services (storage, share sheet or clipboard, vibration, reachability), the room
// client on the browser's WebSocket, and the page's hidden text field, which brings up a
// phone's keyboard while the game shows a field to type into, and the page's live region, which
// tells a screen reader what happens. The browser calls Frame() once per animation frame.

#include <memory>
#include <string>

#include "hosts/web/LiveRegion.h"
#include "rooms/web/WebRoomClient.h"

namespace bv {

class MenuScreen;
class SdlHost;

class WebPage {
  public:
    // `roomServer` is the room service online play uses (the page's own address).
    explicit WebPage(const std::string& roomServer);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    bool ok() const;
    const std::string& error() const;

    void Frame();

    // What a test of the page reads: the menu screen, the match and the board, the online
    // part of a script dump, the stored preferences, the text of the field typed into, the last
    // shared text, the shown touch targets and the texts drawn on the interface (each with the
    // button it belongs to) in pixels of the canvas, and the node the keyboard's focus is on.
    // One line of JSON.
    std::string State();
    // The page's text field changed to `text`: the game's field follows it, within its limit.
    // Answers the game field's text.
    std::string FieldChanged(const std::string& text);
    // A key pressed on the page's text field: "Enter" submits, "Escape" presses back.
    void FieldKey(const std::string& key);
    // A match link was opened ("#join=CODE"): the join starts, after the name entry if the
    // player has no name yet.
    void JoinFromLink(const std::string& link);

  private:
    void FollowKeyboard();
    // A hidden page gets no animation frames: it runs on a timer instead, tells the game it
    // lost focus, and says "Your turn" in its title when the turn comes.
    void FollowVisibility();
    void FollowLiveRegion();

    WebRoomClient rooms_;  // outlives the host, whose engine holds it until the last frame
    std::unique_ptr<SdlHost> host_;
    MenuScreen* menu_ = nullptr;
    LiveRegion live_;
    bool keyboardShown_ = false;
    bool hidden_ = false;
    bool yourTurnTitle_ = false;
    bool firstFrameDone_ = false;
};

}  // namespace bv
