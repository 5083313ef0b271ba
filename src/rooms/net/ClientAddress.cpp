/*
 * Works out the address a connection counts under, from a list of trusted networks and what a
 * proxy reports. Trust fills trusted_ and has to run before Trusted or FromForwardedFor can accept
 * a proxy; while the list is empty no peer is trusted. ReadProxyHeader is static and looks only at
 * the bytes, so whether the peer may send such a header is for its caller to check. Addresses
 * given as text go through Parse, which turns a mapped IPv4 address into the plain one, so
 * comparisons and results use a single form.
 */
#include "rooms/net/ClientAddress.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace bv {

namespace ip = boost::asio::ip;
using error_code = boost::system::error_code;

namespace {

constexpr std::array<unsigned char, 12> kV2Signature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                        0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view kV1Prefix = "PROXY ";
constexpr std::size_t kV1Max = 107;  // the longest v1 line, its CRLF included

// A dual-stack socket reports an IPv4 peer as a mapped IPv6 address. Left so, it would fail the
// family test in InNet and count as a different client from the same host over IPv4.
ip::address Unmapped(const ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a;
}

std::optional<ip::address> Parse(std::string_view text) {
    error_code ec;
    auto a = ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return Unmapped(a);
}

// Compares the first `bits` bits of both addresses. With 0 bits the loop does not run, so every
// address of the base's family matches.
bool InNet(const ip::address& a, const ip::address& base, int bits) {
    if (a.is_v4() != base.is_v4()) return false;
    auto bytesOf = [](const ip::address& x) {
        std::array<unsigned char, 16> out{};
        // An IPv4 address fills only the first 4 bytes. The zeros after them are not compared,
        // because Trust accepts at most 32 bits for an IPv4 base.
        if (x.is_v4()) {
            auto b = x.to_v4().to_bytes();
            std::copy(b.begin(), b.end(), out.begin());
        } else {
            auto b = x.to_v6().to_bytes();
            std::copy(b.begin(), b.end(), out.begin());
        }
        return out;
    };
    const auto x = bytesOf(a), y = bytesOf(base);
    for (int i = 0; i < bits; ++i) {
        // Bits count from the most significant down: i = 9 is byte 1, bit 6. A /12 therefore
        // compares the whole of byte 0 and the top four bits of byte 1.
        const int byte = i / 8, bit = 7 - i % 8;
        if (((x[byte] >> bit) & 1) != ((y[byte] >> bit) & 1)) return false;
    }
    return true;
}

std::string_view Trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

// `name` must be lower case already, since only the line's characters are lowered. The cast
// matters because tolower is undefined for negative char values.
bool StartsNoCase(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    }
    return true;
}

}  // namespace

std::string ClientAddress::Canonical(const ip::address& a) { return Unmapped(a).to_string(); }

// Replaces the earlier list and stops at the first entry that cannot be read.
std::string ClientAddress::Trust(const std::vector<std::string>& cidrs) {
    trusted_.clear();
    for (const std::string& c : cidrs) {
        const auto slash = c.find('/');
        auto base = Parse(std::string_view(c).substr(0, slash));
        // The limit follows the unmapped base, so a mapped IPv4 base takes a prefix of at most 32,
        // not 128. An entry without a slash keeps the full width and matches one address.
        int bits = base && base->is_v4() ? 32 : 128;
        bool ok = base.has_value();
        if (ok && slash != std::string::npos) {
            const std::string digits = c.substr(slash + 1);
            // The length and digit checks come before stoi, which would throw on text without
            // digits or on a number too large for int.
            ok = !digits.empty() && digits.size() <= 3 &&
                 digits.find_first_not_of("0123456789") == std::string::npos &&
                 std::stoi(digits) <= bits;
            if (ok) bits = std::stoi(digits);
        }
        if (!ok) return "trusted-proxy must be ADDRESS/BITS or an address, got \"" + c + "\"";
        trusted_.push_back(Net{*base, bits});
    }
    return "";
}

bool ClientAddress::Trusted(const ip::address& a) const {
    const ip::address u = Unmapped(a);
    return std::any_of(trusted_.begin(), trusted_.end(),
                       [&](const Net& n) { return InNet(u, n.base, n.bits); });
}

// Text that is not an address is simply not trusted.
bool ClientAddress::Trusted(const std::string& a) const {
    auto parsed = Parse(a);
    return parsed && Trusted(*parsed);
}

// Can be called again with more bytes while it answers Incomplete; it keeps no state between calls
// and starts from the first byte each time.
ClientAddress::ProxyHeader ClientAddress::ReadProxyHeader(std::string_view data) {
    ProxyHeader h;
    auto bad = [&](std::string why) {
        h.kind = Proxy::Bad;
        h.error = std::move(why);
        return h;
    };
    // v2: the binary signature, then version and command, family, and the length of the rest.
    const std::size_t sig = std::min(data.size(), kV2Signature.size());
    // Compares only as many bytes as have arrived, so a partial signature already counts as v2 and
    // gives Incomplete below. Empty data skips this and ends as Incomplete in the v1 part.
    if (sig > 0 && std::memcmp(data.data(), kV2Signature.data(), sig) == 0) {
        if (data.size() < 16) {
            h.kind = Proxy::Incomplete;
            return h;
        }
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
        const unsigned version = at(12) >> 4, command = at(12) & 0x0F;
        // Big-endian, and without the 16 fixed bytes: 0x00 0x0C is 12, for a whole header of 28
        // bytes.
        const std::size_t length = (std::size_t{at(14)} << 8) | at(15);
        if (version != 2 || command > 1) return bad("a PROXY v2 header of another version");
        // Refused before waiting for the rest, so a sender cannot make the caller gather up to
        // 65535 bytes.
        if (length > 512) return bad("a PROXY v2 header too long");
        if (data.size() < 16 + length) {
            h.kind = Proxy::Incomplete;
            return h;
        }
        h.kind = Proxy::Header;
        h.bytes = 16 + length;
        if (command == 0) return h;  // LOCAL: the proxy's own connection, a health check
        const unsigned family = at(13) >> 4;
        // 12 is two 4-byte addresses and two 2-byte ports; for IPv6 it is 36, two of 16 and the
        // ports. The source comes first. Anything beyond is skipped, as `bytes` covers the full
        // length.
        if (family == 1 && length >= 12) {
            ip::address_v4::bytes_type b;
            std::memcpy(b.data(), data.data() + 16, 4);
            h.client = ip::address_v4(b).to_string();
        } else if (family == 2 && length >= 36) {
            ip::address_v6::bytes_type b;
            std::memcpy(b.data(), data.data() + 16, 16);
            h.client = Canonical(ip::address_v6(b));
        } else if (family != 0) {
            // An IPv4 or IPv6 header too short for its addresses ends here too. Family 0 passes,
            // with no client.
            return bad("a PROXY v2 header of an unknown address family");
        }
        return h;
    }
    // v1: one text line.
    const std::size_t pre = std::min(data.size(), kV1Prefix.size());
    // A beginning such as "PRO" goes on and gives Incomplete, while "GET" stops here with `bytes`
    // at 0.
    if (data.substr(0, pre) != kV1Prefix.substr(0, pre)) return h;  // None
    const auto end = data.find("\r\n");
    if (end == std::string_view::npos) {
        if (data.size() >= kV1Max) return bad("a PROXY v1 line too long");
        h.kind = Proxy::Incomplete;
        return h;
    }
    // One read may bring more than 107 bytes at once, so the limit is checked again when the line
    // end is found.
    if (end + 2 > kV1Max) return bad("a PROXY v1 line too long");
    std::vector<std::string_view> words;
    std::string_view line = data.substr(0, end);
    while (!line.empty()) {
        const auto space = line.find(' ');
        // Two spaces in a row make an empty word, which upsets the count of six below and gets the
        // line refused.
        words.push_back(line.substr(0, space));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    h.bytes = end + 2;
    if (words.size() >= 2 && words[1] == "UNKNOWN") {
        h.kind = Proxy::Header;
        return h;
    }
    if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6"))
        return bad("a PROXY v1 line that cannot be read");
    // The source's family must agree with the word before it. The destination and the ports are
    // not examined.
    auto source = Parse(words[2]);
    if (!source || source->is_v4() != (words[1] == "TCP4"))
        return bad("a PROXY v1 line with a bad source address");
    h.kind = Proxy::Header;
    h.client = source->to_string();
    return h;
}

std::string ClientAddress::FromForwardedFor(std::string_view head, const std::string& peer) const {
    if (!Trusted(peer)) return peer;
    // Every hop of every X-Forwarded-For header, in order.
    std::vector<std::string> hops;
    // Starts at the end of the request line, which is thereby never taken for a header.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t next = head.find("\r\n", at + 2);
        std::string_view line = head.substr(
            at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        // Moves on before the `continue` below, which would otherwise repeat the same line
        // forever.
        at = next;
        constexpr std::string_view kName = "x-forwarded-for:";
        if (!StartsNoCase(line, kName)) continue;
        std::string_view list = line.substr(kName.size());
        while (!list.empty()) {
            const auto comma = list.find(',');
            hops.emplace_back(Trim(list.substr(0, comma)));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    // From the nearest hop back: the first that is not one of our proxies is the client. A hop
    // that is not an address ends the walk there, at the last one that was.
    std::string client = peer;
    // With hops A, B, P and only P trusted, the walk passes P and stops at B; A is whatever B
    // claimed and is not looked at. If every hop is trusted, the first one listed is the result.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        auto a = Parse(*it);
        if (!a) break;
        client = a->to_string();
        if (!Trusted(*a)) break;
    }
    return client;
}

}  // namespace bv
