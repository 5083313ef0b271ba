// Fuzz target for the room service's decoding of client input, and for the engine behind it:
// each line of the input is one client message, from one of three connections (the line's
// first byte picks which). Decoded messages go to a room engine on a manual clock; whatever
// decodes must encode to text that decodes to the same message, and whatever the quick path
// reads the general path must read as the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rooms/ManualClock.h"
#include "rooms/MemoryRoomDirectory.h"
#include "rooms/MessageCodec.h"
#include "rooms/RoomEngine.h"

namespace {

struct NullSink : bv::RoomSink {
    std::size_t count = 0;
    void Deliver(const std::vector<bv::PeerId>& peers, const bv::msg::ServerMessage& m) override {
        // The server encodes everything it sends; that must never fail or throw.
        count += peers.size() + bv::codec::Encode(m).size();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bv::ManualClock clock;
    bv::MemoryRoomDirectory directory;
    NullSink sink;
    bv::RoomSettings settings;
    settings.rejoinWindowSeconds = 1;
    bv::RoomEngine engine(settings, clock, directory, sink);
    for (bv::PeerId p = 1; p <= 3; ++p) {
        engine.AddPeer(p, "fuzz");
        engine.Handle(p, bv::msg::Hello{bv::msg::kProtocolVersion, "1.0.0"});
    }
    while (!input.empty()) {
        std::size_t nl = input.find('\n');
        std::string_view line = input.substr(0, nl);
        input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
        if (line.empty()) continue;
        bv::PeerId peer = 1 + static_cast<std::uint8_t>(line[0]) % 3;
        line.remove_prefix(1);

        auto decoded = bv::codec::DecodeClient(line);
        bv::codec::DecodeServer(line);
        if (auto quick = bv::codec::DecodeClientQuick(line)) {
            auto general = bv::codec::DecodeClientGeneral(line);
            if (!general.message ||
                bv::codec::Encode(*general.message) != bv::codec::Encode(*quick))
                std::abort();
        }
        if (!decoded.message) {
            if (decoded.error.empty()) std::abort();
            continue;
        }
        std::string again = bv::codec::Encode(*decoded.message);
        auto second = bv::codec::DecodeClient(again);
        if (!second.message || bv::codec::Encode(*second.message) != again) std::abort();

        if (engine.Handle(peer, *decoded.message) == bv::RoomEngine::Outcome::Close) {
            engine.DropPeer(peer);
            engine.AddPeer(peer, "fuzz");
            engine.Handle(peer, bv::msg::Hello{bv::msg::kProtocolVersion, "1.0.0"});
        }
        if (line.size() % 7 == 0) {
            clock.Advance(0.6);
            engine.Tick();
        }
        if (line.size() % 11 == 0) {
            engine.DropPeer(peer);
            engine.AddPeer(peer, "fuzz");
            engine.Handle(peer, bv::msg::Hello{bv::msg::kProtocolVersion, "1.0.0"});
        }
    }
    return 0;
}
