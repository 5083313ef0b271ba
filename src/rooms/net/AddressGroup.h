#pragma once
// The group a client address is counted in by every per-address limit: an IPv4 address alone
// (or its /N with --ipv4-prefix), an IPv6 address by its /64 (--ipv6-prefix), since one host
// is commonly given a whole /64 and could otherwise count as billions of clients. An IPv4
// address mapped into IPv6 (a dual-stack listener's view of an IPv4 client) counts as IPv4.

#include <boost/asio/ip/address.hpp>
#include <string>

namespace bv {

// "192.0.2.7/32", "2001:db8:1:2::/64".
std::string AddressGroupOf(const boost::asio::ip::address& address, int ipv4Prefix, int ipv6Prefix);

}  // namespace bv
