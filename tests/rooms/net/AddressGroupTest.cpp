#include <gtest/gtest.h>

#include "rooms/net/AddressGroup.h"

namespace bv {
namespace {

TEST(AddressGroup, EachAddressFallsInItsGroup) {
    struct Case {
        const char* address;
        int v4, v6;
        const char* group;
    };
    const Case cases[] = {
        {"192.0.2.7", 32, 64, "192.0.2.7/32"},
        {"192.0.2.7", 24, 64, "192.0.2.0/24"},
        {"192.0.2.255", 20, 64, "192.0.0.0/20"},
        // One host's /64: any address in it is the same client.
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", 32, 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", 32, 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", 32, 64, "2001:db8:1:3::/64"},
        {"2001:db8:1:2ff::1", 32, 56, "2001:db8:1:200::/56"},
        {"2001:db8:1:2::1", 32, 60, "2001:db8:1::/60"},
        {"2001:db8::1", 32, 128, "2001:db8::1/128"},
        // A dual-stack listener sees an IPv4 client as a mapped address: still IPv4.
        {"::ffff:192.0.2.7", 32, 64, "192.0.2.7/32"},
        {"::ffff:192.0.2.7", 24, 64, "192.0.2.0/24"},
        {"::1", 32, 64, "::/64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressGroupOf(boost::asio::ip::make_address(c.address), c.v4, c.v6), c.group)
            << c.address << " /" << c.v4 << " /" << c.v6;
}

}  // namespace
}  // namespace bv
