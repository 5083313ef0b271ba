#pragma once
// The wire form of the room messages: one JSON text per WebSocket message, written down in
// docs/protocol.md. Decoding checks the shape and type of every field and refuses anything
// else with a one-line reason; limits on sizes are the engine's to check.

#include <optional>
#include <string>
#include <string_view>

#include "rooms/RoomMessages.h"

namespace bv::codec {

std::string Encode(const msg::ClientMessage& message);
std::string Encode(const msg::ServerMessage& message);

template <class T>
struct Decoded {
    std::optional<T> message;
    std::string error;  // set when message is empty
};

Decoded<msg::ClientMessage> DecodeClient(std::string_view text);
Decoded<msg::ServerMessage> DecodeServer(std::string_view text);

}  // namespace bv::codec
