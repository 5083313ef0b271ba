// Micro-benchmarks of the room service's hot paths: decoding a client message and relaying
// an event through the engine.

#include <benchmark/benchmark.h>

#include "rooms/ManualClock.h"
#include "rooms/MemoryRoomDirectory.h"
#include "rooms/MessageCodec.h"
#include "rooms/RoomEngine.h"

namespace {

// The text is encoded once, ahead of the loop, so the timing covers decoding alone. DoNotOptimize
// keeps the compiler from dropping a result that nothing reads.
void BM_DecodeRemoteCall(benchmark::State& state) {
    std::string text = bv::codec::Encode(
        bv::msg::ClientMessage{bv::msg::RemoteCall{1001, "RPC_OnSelectSeed", {bv::Vec2{1, 2}}}});
    for (auto _ : state) benchmark::DoNotOptimize(bv::codec::DecodeClient(text));
}
BENCHMARK(BM_DecodeRemoteCall);

// An event as a match sends it, through the quick path and through the general one.
std::string EventText() {
    // Both event benchmarks decode this one text, so their times compare the two decoders and not
    // two inputs.
    return bv::codec::Encode(bv::msg::ClientMessage{
        bv::msg::RaiseEvent{10, {std::string("white"), bv::Vec2{1, 2}}, bv::Receivers::Others}});
}
void BM_DecodeEventQuick(benchmark::State& state) {
    std::string text = EventText();
    for (auto _ : state) benchmark::DoNotOptimize(bv::codec::DecodeClientQuick(text));
}
BENCHMARK(BM_DecodeEventQuick);
void BM_DecodeEventGeneral(benchmark::State& state) {
    std::string text = EventText();
    for (auto _ : state) benchmark::DoNotOptimize(bv::codec::DecodeClientGeneral(text));
}
BENCHMARK(BM_DecodeEventGeneral);

void BM_EncodeEvent(benchmark::State& state) {
    bv::msg::ServerMessage m = bv::msg::Event{10, {std::string("white")}, 1};
    for (auto _ : state) benchmark::DoNotOptimize(bv::codec::Encode(m));
}
BENCHMARK(BM_EncodeEvent);

// Takes the place of the network: it adds up the addressed peers and drops the message, so no
// sending enters the relay's time.
struct CountingSink : bv::RoomSink {
    std::size_t n = 0;
    void Deliver(const std::vector<bv::PeerId>& peers, const bv::msg::ServerMessage&) override {
        n += peers.size();
    }
};

void BM_EngineRelayEvent(benchmark::State& state) {
    bv::ManualClock clock;
    bv::MemoryRoomDirectory directory;
    CountingSink sink;
    bv::RoomEngine engine({}, clock, directory, sink);
    // Both peers say hello before any room call, and peer 1 creates the room before peer 2 joins
    // it. An event from peer 1 to Others then has peer 2 as its receiver.
    for (bv::PeerId p = 1; p <= 2; ++p) {
        engine.AddPeer(p, "bench");
        engine.Handle(p, bv::msg::Hello{bv::msg::kProtocolVersion, "1.0.0"});
    }
    engine.Handle(1, bv::msg::CreateRoom{"room", {}});
    engine.Handle(2, bv::msg::JoinRoom{"room"});
    bv::msg::ClientMessage event = bv::msg::RaiseEvent{11, {}, bv::Receivers::Others};
    // The manual clock is not advanced here, so the iterations all run at one moment of the
    // engine's time.
    for (auto _ : state) engine.Handle(1, event);
    benchmark::DoNotOptimize(sink.n);
}
BENCHMARK(BM_EngineRelayEvent);

}  // namespace
