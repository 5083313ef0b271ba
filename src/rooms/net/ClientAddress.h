#pragma once
// The one place that decides a connection's client address, which every per-address limit
// counts. It is the peer's own address, unless the peer is a proxy the operator trusts
// (--trusted-proxy CIDR): then a PROXY protocol header (v1 or v2) at the start of the
// connection, or the X-Forwarded-For header of its HTTP request, names the client. From any
// other peer such a PROXY header is refused and X-Forwarded-For is ignored, so that a client
// cannot pick the address it is counted under.

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class ClientAddress {
  public:
    // "" when every CIDR (ADDRESS/BITS, or an address alone) is one; else why not.
    std::string Trust(const std::vector<std::string>& cidrs);
    bool Trusted(const boost::asio::ip::address& a) const;
    bool Trusted(const std::string& a) const;

    enum class Proxy {
        Incomplete,  // more bytes needed to tell
        None,        // the connection does not start with a PROXY header
        Header,      // a whole header of `bytes` bytes; `client` holds its source when it has one
        Bad,         // a PROXY header that cannot be read
    };
    struct ProxyHeader {
        Proxy kind = Proxy::None;
        std::size_t bytes = 0;
        std::optional<std::string> client;  // none for a v2 LOCAL or v1 UNKNOWN header
        std::string error;
    };
    // Reads a PROXY header, v1 or v2, at the start of `data`.
    static ProxyHeader ReadProxyHeader(std::string_view data);

    // The client of an HTTP request from `peer`: the last hop of its X-Forwarded-For headers
    // that is not a trusted proxy, when `peer` is trusted; else `peer`.
    std::string FromForwardedFor(std::string_view requestHead, const std::string& peer) const;

    // The address as every limit counts it: an IPv4 address mapped into IPv6 is the IPv4 one.
    static std::string Canonical(const boost::asio::ip::address& a);

  private:
    struct Net {
        boost::asio::ip::address base;
        int bits = 0;
    };
    std::vector<Net> trusted_;
};

}  // namespace bv
