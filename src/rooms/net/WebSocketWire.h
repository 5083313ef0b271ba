#pragma once
// The server's side of the WebSocket wire: the opening handshake and the frame format, as plain
// functions on bytes. The server frames its own messages so that many of them go out in one
// write, and reads every complete frame that arrived in one read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv::ws {

enum Opcode : std::uint8_t {
    kContinuation = 0,
    kText = 1,
    kBinary = 2,
    kClose = 8,
    kPing = 9,
    kPong = 10,
};

// Where the HTTP request at the start of `data` ends (just past its blank line), or 0 while
// it has not all arrived.
std::size_t RequestEnd(std::string_view data);

// The answer to an upgrade request: "101 Switching Protocols" with the accept key when the
// request is a WebSocket upgrade, else a refusal. `accepted` says which.
std::string AnswerUpgrade(std::string_view request, bool& accepted);

// A whole unmasked frame (the server's frames are never masked) of one message.
std::string Frame(Opcode opcode, std::string_view payload);
// The same, made in the payload's own buffer (the header goes in front of it).
std::string Frame(Opcode opcode, std::string&& payload);
// The header alone, for a payload of `length` bytes that follows it.
std::string FrameHeader(Opcode opcode, std::size_t length);

struct FrameHead {
    bool fin = false;
    Opcode opcode = kContinuation;
    std::size_t headerBytes = 0;
    std::uint64_t payloadBytes = 0;
    std::uint8_t mask[4] = {0, 0, 0, 0};
};

enum class HeadResult {
    Incomplete,  // more bytes needed
    Ok,
    Bad,  // not a frame a client may send: reserved bits, no mask, an unknown opcode, ...
};
// Reads the header of a client's frame at the start of `data`.
HeadResult ReadHead(std::string_view data, FrameHead& head);

// Unmasks `n` bytes in place; `offset` is how many bytes of this frame's payload came before.
void Unmask(char* bytes, std::size_t n, const std::uint8_t mask[4], std::uint64_t offset);

}  // namespace bv::ws
