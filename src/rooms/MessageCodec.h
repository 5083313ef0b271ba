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

// Events and pings read in place from the form Encode writes, without building a document;
// empty for any other text, and never a message that DecodeClientGeneral would refuse.
std::optional<msg::ClientMessage> DecodeClientQuick(std::string_view text);
// Parses a document and checks every field of any message.
Decoded<msg::ClientMessage> DecodeClientGeneral(std::string_view text);
// The quick path when it applies, else the general one.
Decoded<msg::ClientMessage> DecodeClient(std::string_view text);
Decoded<msg::ServerMessage> DecodeServer(std::string_view text);

}  // namespace bv::codec
