// Who the client of a connection is: trusted proxies by CIDR, PROXY headers v1 and v2 read
// whole or not at all, and X-Forwarded-For walked back to the first hop that is no proxy.
#include <gtest/gtest.h>

#include "rooms/net/ClientAddress.h"

namespace bv {
namespace {

using Proxy = ClientAddress::Proxy;

TEST(ClientAddress, TrustedProxiesAreTheGivenNetworksOnly) {
    ClientAddress a;
    EXPECT_EQ(a.Trust({"10.1.0.0/16", "192.0.2.7", "2001:db8:5::/48"}), "");
    struct Case {
        const char* address;
        bool trusted;
    };
    const Case cases[] = {
        {"10.1.200.3", true},     {"10.2.0.1", false},       {"192.0.2.7", true},
        {"192.0.2.8", false},     {"::ffff:10.1.0.9", true}, {"2001:db8:5:ffff::1", true},
        {"2001:db8:6::1", false}, {"not an address", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a.Trusted(std::string(c.address)), c.trusted) << c.address;
    // Refused in turn: a prefix over 32 bits, an empty prefix, an address of three parts, a prefix
    // over 128 bits, and a host name.
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0/8", "::/129", "proxy.internal"})
        EXPECT_NE(a.Trust({bad}), "") << bad;
}

TEST(ClientAddress, ProxyHeadersAreReadWholeOrRefused) {
    // The length is given because the signature holds a NUL, at which a plain literal would end
    // after 4 of its 12 bytes.
    const std::string v2sig("\r\n\r\n\0\r\nQUIT\n", 12);
    // v2, PROXY over TCP/IPv4: 203.0.113.9:5555 to 10.0.0.1:7350, then the client's bytes.
    const std::string v2v4 = v2sig + std::string("\x21\x11\x00\x0c", 4) +
                             std::string("\xcb\x00\x71\x09\x0a\x00\x00\x01\x15\xb3\x1c\xb6", 12);
    // The length 0x24 is 36: two 16-byte addresses and two 2-byte ports, 52 bytes with the 16
    // before them. The source address starts at offset 16, so the bytes set below spell
    // 2001:db8::5.
    std::string v2v6 = v2sig + std::string("\x21\x21\x00\x24", 4) + std::string(36, '\0');
    v2v6[16] = '\x20';
    v2v6[17] = '\x01';
    v2v6[18] = '\x0d';
    v2v6[19] = '\xb8';
    v2v6[31] = '\x05';
    const std::string v2local = v2sig + std::string("\x20\x00\x00\x00", 4);
    struct Case {
        const char* what;
        std::string data;
        Proxy kind;
        std::size_t bytes;
        const char* client;  // "" none
    };
    // Incomplete means that more bytes could still finish the header, Bad that none could. The
    // overlong v1 line is therefore Bad though it has no line end yet. Bytes counts the header
    // alone: 43 for the TCP4 line, without the "GET /" behind it.
    const Case cases[] = {
        {"v1 TCP4", "PROXY TCP4 203.0.113.9 10.0.0.1 5555 7350\r\nGET /", Proxy::Header, 43,
         "203.0.113.9"},
        {"v1 TCP6", "PROXY TCP6 2001:db8::5 2001:db8::1 5555 7350\r\n", Proxy::Header, 46,
         "2001:db8::5"},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", Proxy::Header, 15, ""},
        {"v1 cut short", "PROXY TCP4 203.0.113.9 10.0", Proxy::Incomplete, 0, ""},
        {"a prefix of v1", "PRO", Proxy::Incomplete, 0, ""},
        {"v1 with a family that lies", "PROXY TCP4 2001:db8::5 10.0.0.1 1 2\r\n", Proxy::Bad, 0,
         ""},
        {"v1 with a bad address", "PROXY TCP4 203.0.113.999 10.0.0.1 1 2\r\n", Proxy::Bad, 0, ""},
        {"v1 too long", "PROXY TCP4 " + std::string(120, '1'), Proxy::Bad, 0, ""},
        {"v2 IPv4", v2v4 + "GET", Proxy::Header, 28, "203.0.113.9"},
        {"v2 IPv6", v2v6, Proxy::Header, 52, "2001:db8::5"},
        {"v2 LOCAL", v2local, Proxy::Header, 16, ""},
        {"v2 cut short", v2v4.substr(0, 20), Proxy::Incomplete, 0, ""},
        {"v2 of version 3", v2sig + std::string("\x31\x11\x00\x0c", 4) + std::string(12, '\0'),
         Proxy::Bad, 0, ""},
        {"an HTTP request", "GET / HTTP/1.1\r\n", Proxy::None, 0, ""},
        {"a TLS hello", std::string("\x16\x03\x01\x02\x00", 5), Proxy::None, 0, ""},
    };
    for (const Case& c : cases) {
        const auto h = ClientAddress::ReadProxyHeader(c.data);
        EXPECT_EQ(h.kind, c.kind) << c.what << " " << h.error;
        // Size and client are compared for whole headers only; the zeros in the other rows are
        // placeholders.
        if (h.kind != Proxy::Header) continue;
        EXPECT_EQ(h.bytes, c.bytes) << c.what;
        EXPECT_EQ(h.client.value_or(""), c.client) << c.what;
    }
}

TEST(ClientAddress, ForwardedForIsTakenFromTrustedPeersBackToTheFirstHopThatIsNoProxy) {
    ClientAddress a;
    ASSERT_EQ(a.Trust({"10.0.0.0/8"}), "");
    struct Case {
        const char* peer;
        const char* headers;
        const char* client;
    };
    const Case cases[] = {
        {"10.0.0.2", "X-Forwarded-For: 198.51.100.4\r\n", "198.51.100.4"},
        {"10.0.0.2", "x-forwarded-for: 6.6.6.6, 198.51.100.4, 10.0.0.9\r\n", "198.51.100.4"},
        {"10.0.0.2", "X-Forwarded-For: 6.6.6.6\r\nX-Forwarded-For: 198.51.100.4\r\n",
         "198.51.100.4"},
        {"10.0.0.2", "X-Forwarded-For: 10.0.0.7, 10.0.0.9\r\n", "10.0.0.7"},
        {"10.0.0.2", "X-Forwarded-For: nonsense, 198.51.100.4\r\n", "198.51.100.4"},
        {"10.0.0.2", "X-Forwarded-For: 198.51.100.4, nonsense\r\n", "10.0.0.2"},
        {"10.0.0.2", "", "10.0.0.2"},
        {"203.0.113.5", "X-Forwarded-For: 198.51.100.4\r\n", "203.0.113.5"},
    };
    for (const Case& c : cases) {
        // The case's lines stand between other headers, so each must bring its own line end.
        const std::string head = std::string("GET / HTTP/1.1\r\nHost: rooms\r\n") + c.headers +
                                 "Upgrade: websocket\r\n\r\n";
        EXPECT_EQ(a.FromForwardedFor(head, c.peer), c.client) << c.peer << " " << c.headers;
    }
}

}  // namespace
}  // namespace bv
