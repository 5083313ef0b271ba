/*
 * Turns room callbacks into short text lines, so that a test can compare what happened, and in
 * what order, with plain strings. Each callback formats its arguments and passes the result to one
 * function, which stores the line and then tells an optional hook. A test collects the stored
 * lines and empties the list in one step, so each collection covers only what came since the last.
 * Nothing here locks, so callbacks and collection must not overlap on different threads.
 */
#pragma once
// A RoomListener for tests that writes every callback as one short line.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RoomListener.h"

namespace bv {

// Writes every callback as one line.
struct Recorder : RoomListener {
    std::vector<std::string> lines;
    // May be left empty. Add tests it first, since calling an empty std::function throws.
    std::function<void(const std::string&)> onLine;
    void Add(const std::string& l) {
        // Stored before the hook runs, so the hook already finds the new line in the list.
        lines.push_back(l);
        if (onLine) onLine(l);
    }
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

    void OnConnectedToMaster() override { Add("connected"); }
    // The message text is dropped here and in the failure callbacks, so expected lines depend only
    // on the cause or code.
    void OnDisconnected(DisconnectCause c, const std::string&) override {
        Add(std::string("disconnected: ") + DisconnectCauseName(c));
    }
    void OnJoinedRoom(bool rejoined) override { Add(rejoined ? "rejoined" : "joined"); }
    void OnCreateRoomFailed(std::int16_t code, const std::string&) override {
        Add("create failed " + std::to_string(code));
    }
    void OnJoinRoomFailed(std::int16_t code, const std::string&) override {
        Add("join failed " + std::to_string(code));
    }
    void OnJoinRandomFailed(std::int16_t code, const std::string&) override {
        Add("random failed " + std::to_string(code));
    }
    void OnLeftRoom() override { Add("left room"); }
    void OnPlayerEnteredRoom(const RoomPlayer& p) override {
        Add("entered " + std::to_string(p.actorNumber));
    }
    void OnPlayerLeftRoom(const RoomPlayer& p) override {
        Add("left " + std::to_string(p.actorNumber));
    }
    // The seconds appear only for an inactive player: actor 3 with 20 seconds gives "inactive 3
    // for 20", and on return just "active 3".
    void OnPlayerConnectionChanged(const RoomPlayer& p, int rejoinSeconds) override {
        Add((p.inactive ? "inactive " : "active ") + std::to_string(p.actorNumber) +
            (p.inactive ? " for " + std::to_string(rejoinSeconds) : ""));
    }
    void OnPlayerPropertiesChanged(const RoomPlayer& p, const PropertyTable&) override {
        Add("properties " + std::to_string(p.actorNumber));
    }
    void OnMasterClientSwitched(int a) override { Add("master " + std::to_string(a)); }
    // std::to_string promotes the 8-bit code to int, so code 11 is written as digits and not as a
    // character. The event's arguments are left out.
    void OnEvent(std::uint8_t code, const NetArray&, int sender) override {
        Add("event " + std::to_string(code) + " from " + std::to_string(sender));
    }
    void OnRoomObjectCreated(const RoomObject& o) override {
        Add("object " + o.templateName + " " + std::to_string(o.viewId));
    }
    void OnRemoteCall(int view, const std::string& method, const NetArray& args,
                      int sender) override {
        std::string a;
        // Only Vec2 arguments are written, and the casts cut fractions toward zero. Arguments (3,
        // 0) and "x" for RPC_OnTranslateSeed on view 1001 from actor 3 give "call
        // RPC_OnTranslateSeed (3,0) on 1001 from 3".
        for (const auto& v : args) {
            if (auto p = std::get_if<Vec2>(&v))
                a += " (" + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) + ")";
        }
        Add("call " + method + a + " on " + std::to_string(view) + " from " +
            std::to_string(sender));
    }
    void OnError(std::int16_t code, const std::string&) override {
        Add("error " + std::to_string(code));
    }
    void OnOwnCallRefused(std::int16_t code, const std::string&) override {
        Add("own call refused " + std::to_string(code));
    }
};

using Lines = std::vector<std::string>;

}  // namespace bv
