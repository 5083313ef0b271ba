/*
 * Turns an address into the text key of its network by clearing the bits past the prefix, so
 * addresses of one network give equal strings.
 */
#include "rooms/net/AddressGroup.h"

#include <cstddef>

namespace bv {

namespace {

template <class Bytes>
void KeepPrefix(Bytes& bytes, int prefix) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Prefix bits left from this byte on: with a prefix of 20, byte 1 has 12 and stays whole,
        // byte 2 has 4 and is masked to its high half, byte 3 has -4 and becomes 0.
        const int kept = prefix - static_cast<int>(i) * 8;
        if (kept >= 8) continue;
        bytes[i] = kept <= 0 ? 0 : static_cast<unsigned char>(bytes[i] & (0xff << (8 - kept)));
    }
}

}  // namespace

std::string AddressGroupOf(const boost::asio::ip::address& address, int ipv4Prefix,
                           int ipv6Prefix) {
    namespace ip = boost::asio::ip;
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        KeepPrefix(bytes, ipv6Prefix);
        return ip::address_v6(bytes).to_string() + "/" + std::to_string(ipv6Prefix);
    }
    ip::address_v4::bytes_type bytes =
        address.is_v4() ? address.to_v4().to_bytes()
                        : ip::make_address_v4(ip::v4_mapped, address.to_v6()).to_bytes();
    KeepPrefix(bytes, ipv4Prefix);
    return ip::address_v4(bytes).to_string() + "/" + std::to_string(ipv4Prefix);
}

}  // namespace bv
