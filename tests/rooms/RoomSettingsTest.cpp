// The room server's settings: what a node accepts as the address it hands its clients.
#include <gtest/gtest.h>

#include "rooms/RoomSettings.h"

namespace bv {
namespace {

TEST(RoomSettings, ANodeAddressNeedsASchemeAReachableHostAndAPort) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"ws://rooms-2.example.net:7350", true},
        {"wss://rooms-2.example.net:443/", true},
        {"ws://10.0.0.7:7351", true},
        {"ws://[2001:db8::7]:7351", true},
        {"ws://0.0.0.0:7351", false},
        {"ws://[::]:7351", false},
        {"ws://[::0]:7351", false},
        {"ws://0:7351", false},
        {"ws://0.0.0.00:7351", false},
        {"ws://0x0:7351", false},
        {"ws://[::1]:7351", true},
        {"ws://10:7351", true},
        {"ws://:7351", false},
        {"ws://rooms.example.net", false},
        {"ws://rooms.example.net:", false},
        {"ws://rooms.example.net:0", false},
        {"ws://rooms.example.net:65536", false},
        {"ws://rooms.example.net:73x1", false},
        {"ws://[2001:db8::7]", false},
        {"ws://2001:db8::7:7351", false},
        {"http://rooms.example.net:7350", false},
        {"rooms.example.net:7350", false},
        {"ws://rooms.example.net:7350/lobby", false},
        {"ws://user@rooms.example.net:7350", false},
    };
    for (const Case& c : cases) {
        // An empty answer means accepted and anything else is the reason, so emptiness is compared
        // with ok and the reason is printed on a mismatch.
        const std::string why = CheckNodeAddress(c.address);
        EXPECT_EQ(why.empty(), c.ok) << c.address << ": " << why;
    }
    RoomSettings s;
    s.redis = "redis://127.0.0.1:6379";
    s.nodeAddress = "ws://0.0.0.0:7351";
    EXPECT_NE(ValidateRoomSettings(s), "") << "expected a wildcard node address refused";
    s.nodeAddress = "";
    EXPECT_NE(ValidateRoomSettings(s), "") << "expected a node address required with redis";
    // Only the address changes here, so it alone caused the two refusals above.
    s.nodeAddress = "ws://rooms-1.example.net:7351";
    EXPECT_EQ(ValidateRoomSettings(s), "");
}

}  // namespace
}  // namespace bv
