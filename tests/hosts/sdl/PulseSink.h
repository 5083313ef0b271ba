#pragma once
// A PulseAudio server of a test's or benchmark's own, with one null sink ("null"), for SDL's
// pulseaudio driver to play to (the variables that lead clients to it are set in this process);
// what reaches the sink is recorded from its monitor with parec. The sink does not rewind what it
// has already mixed ahead when a stream starts, so the monitor hands over each sample once, as it
// was played, on the sink's own clock.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bv {

class PulseSink {
  public:
    static constexpr int kRate = 44100;  // stereo, 16 bits

    PulseSink() = default;
    ~PulseSink();
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;

    // Starts the server; false with `error` set when it cannot (pulseaudio missing).
    bool Start(std::string& error);
    // The streams the sink plays now; -1 when pactl fails.
    static int SinkInputs();
    // What reaches the sink over `seconds` from now while `during` runs (stereo samples).
    static std::vector<int16_t> Record(double seconds, const std::function<void()>& during);

  private:
    std::string dir_;
    pid_t server_ = 0;
};

}  // namespace bv
