/*
 * Handles the server's side of the WebSocket protocol on plain bytes: the upgrade's answer, the
 * frames sent and the heads of frames received. It keeps no state and does no input or output, so
 * the caller holds the buffer and its position in it. For input, RequestEnd finds where the
 * request stops and AnswerUpgrade judges it; after that ReadHead describes each frame and Unmask
 * decodes its payload. Frame and FrameHeader build unmasked, unfragmented frames, as a server may
 * send them.
 */
#include "rooms/net/WebSocketWire.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace bv::ws {

namespace {

// The longest request line and headers an upgrade may have.
constexpr std::size_t kMaxRequestBytes = 8192;

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of header `name`, the first one of that name.
std::optional<std::string_view> Header(std::string_view request, std::string_view name) {
    // Starting at the first line break skips the request line. An empty line ends the search, so
    // text after the headers is not taken for one. The value returned points into `request`.
    std::size_t at = request.find("\r\n");
    while (at != std::string_view::npos) {
        std::size_t start = at + 2;
        std::size_t end = request.find("\r\n", start);
        if (end == std::string_view::npos || end == start) break;
        std::string_view line = request.substr(start, end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameWord(Trim(line.substr(0, colon)), name))
            return Trim(line.substr(colon + 1));
        at = end;
    }
    return std::nullopt;
}

// True when the comma-separated list holds `token`.
bool ListHas(std::string_view list, std::string_view token) {
    // Without a comma, substr takes all that is left, so the last item is compared before the loop
    // stops.
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (SameWord(Trim(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string AcceptKey(std::string_view key) {
    std::string text(key);
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // The 20 bytes of the digest become 28 characters of base64: 4 * (22 / 3) is 28, and one more
    // byte holds the NUL that EVP_EncodeBlock writes but does not count in `n`.
    unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

}  // namespace

// Returns how many bytes the request takes, its blank line included, or 0 when more must arrive
// first.
std::size_t RequestEnd(std::string_view data) {
    std::size_t end = data.find("\r\n\r\n");
    if (end != std::string_view::npos) return end + 4;
    // Too long to be an upgrade: answered (and refused) as it is.
    return data.size() > kMaxRequestBytes ? data.size() : 0;
}

std::string AnswerUpgrade(std::string_view request, bool& accepted) {
    accepted = false;
    auto upgrade = Header(request, "Upgrade");
    auto connection = Header(request, "Connection");
    auto key = Header(request, "Sec-WebSocket-Key");
    auto version = Header(request, "Sec-WebSocket-Version");
    bool isUpgrade = request.substr(0, 4) == "GET " && upgrade && ListHas(*upgrade, "websocket") &&
                     connection && ListHas(*connection, "upgrade") && key && !key->empty();
    // A proper upgrade for another version is told which version is spoken here. This comes before
    // the general refusal, and both leave `accepted` false.
    if (isUpgrade && (!version || *version != "13")) {
        return "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
               "Server: brimvale-rooms\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    }
    if (!isUpgrade) {
        return "HTTP/1.1 400 Bad Request\r\nServer: brimvale-rooms\r\nConnection: close\r\n"
               "Content-Length: 0\r\n\r\n";
    }
    accepted = true;
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           AcceptKey(*key) + "\r\nServer: brimvale-rooms\r\n\r\n";
}

// The mask bit stays clear, and the shortest length form is chosen: 125 fits the second byte, 300
// becomes 126, 0x01, 0x2c, and 70000 becomes 127 and eight bytes, highest first.
std::string FrameHeader(Opcode opcode, std::size_t length) {
    std::string h;
    h.push_back(static_cast<char>(0x80 | opcode));
    if (length < 126) {
        h.push_back(static_cast<char>(length));
    } else if (length <= 0xffff) {
        h.push_back(static_cast<char>(126));
        h.push_back(static_cast<char>(length >> 8));
        h.push_back(static_cast<char>(length & 0xff));
    } else {
        h.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            h.push_back(static_cast<char>((static_cast<std::uint64_t>(length) >> shift) & 0xff));
    }
    return h;
}

std::string Frame(Opcode opcode, std::string_view payload) {
    std::string f = FrameHeader(opcode, payload.size());
    f.append(payload);
    return f;
}

std::string Frame(Opcode opcode, std::string&& payload) {
    // The header is built from the payload's size before the insert changes it, and the payload's
    // own buffer is reused where it has room.
    payload.insert(0, FrameHeader(opcode, payload.size()));
    return std::move(payload);
}

// Ok means that the head is complete, not that the payload has arrived. `head` may be partly
// filled on any other result, so it counts only after Ok.
HeadResult ReadHead(std::string_view data, FrameHead& head) {
    if (data.size() < 2) return HeadResult::Incomplete;
    auto b0 = static_cast<std::uint8_t>(data[0]);
    auto b1 = static_cast<std::uint8_t>(data[1]);
    head.fin = (b0 & 0x80) != 0;
    head.opcode = static_cast<Opcode>(b0 & 0x0f);
    // No extension is agreed, so the reserved bits stay clear; clients always mask.
    if ((b0 & 0x70) != 0 || (b1 & 0x80) == 0) return HeadResult::Bad;
    bool control = (head.opcode & 0x08) != 0;
    // Opcodes 3 to 7 and 11 to 15 are reserved by the protocol, so they are refused.
    if (head.opcode > kBinary && head.opcode != kClose && head.opcode != kPing &&
        head.opcode != kPong)
        return HeadResult::Bad;
    std::uint64_t len = b1 & 0x7f;
    std::size_t at = 2;
    if (len == 126) {
        if (data.size() < at + 2) return HeadResult::Incomplete;
        len = (static_cast<std::uint64_t>(static_cast<std::uint8_t>(data[2])) << 8) |
              static_cast<std::uint8_t>(data[3]);
        at += 2;
        // A length must use its shortest form: 100 sent in the two-byte form is refused, and so is
        // 65535 in the eight-byte form below, where the top bit must also be clear.
        if (len < 126) return HeadResult::Bad;
    } else if (len == 127) {
        if (data.size() < at + 8) return HeadResult::Incomplete;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<std::uint8_t>(data[at + i]);
        at += 8;
        if (len <= 0xffff || (len >> 63) != 0) return HeadResult::Bad;
    }
    // Control frames may arrive between the parts of a fragmented message, so the protocol keeps
    // them whole and at most 125 bytes long.
    if (control && (!head.fin || len > 125)) return HeadResult::Bad;
    if (data.size() < at + 4) return HeadResult::Incomplete;
    for (int i = 0; i < 4; ++i) head.mask[i] = static_cast<std::uint8_t>(data[at + i]);
    // The head is 6, 8 or 14 bytes long, by its length form, and the payload starts right after
    // it.
    head.headerBytes = at + 4;
    head.payloadBytes = len;
    return HeadResult::Ok;
}

void Unmask(char* bytes, std::size_t n, const std::uint8_t mask[4], std::uint64_t offset) {
    // Eight bytes at a time, with the mask turned to where this part of the payload starts.
    std::uint8_t turned[8];
    // `offset` is how much of the payload came before `bytes`. At offset 6 the first byte takes
    // mask[2]. As 8 is a multiple of the mask's 4 bytes, the same word fits each later block.
    for (std::size_t k = 0; k < 8; ++k) turned[k] = mask[(offset + k) & 3];
    std::uint64_t word = 0;
    std::memcpy(&word, turned, sizeof word);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v = 0;
        // memcpy allows any alignment, and the byte order does not matter because mask and data
        // are loaded the same way.
        std::memcpy(&v, bytes + i, sizeof v);
        v ^= word;
        std::memcpy(bytes + i, &v, sizeof v);
    }
    // `i` is a multiple of 8 when this starts, so the tail begins at turned[0]: with 11 bytes, the
    // last three use turned[0] to turned[2].
    for (; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] ^ turned[i & 7]);
}

}  // namespace bv::ws
