/*
 * Runs a private PulseAudio daemon in a scratch folder and records what is played into it. Start
 * makes the folder, points this process's environment at it, then launches the daemon and learns
 * its pid. The pactl and parec commands of the other methods inherit that environment, so Start
 * has to succeed before they are used. The destructor stops the daemon first and then deletes the
 * folder.
 */
#include "hosts/sdl/PulseSink.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bv {

bool PulseSink::Start(std::string& error) {
    if (std::system("command -v pulseaudio parec pactl >/dev/null") != 0) {
        error = "pulseaudio or its tools are missing (scripts/setup installs them)";
        return false;
    }
    char pattern[] = "/tmp/sound-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "no scratch folder";
        return false;
    }
    // Stored before the later steps can fail, so the destructor removes the folder then too.
    dir_ = pattern;
    setenv("PULSE_RUNTIME_PATH", (dir_ + "/run").c_str(), 1);
    setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/run/native").c_str(), 1);
    const std::string start = "HOME=" + dir_ +
                              " pulseaudio -n --daemonize=yes --exit-idle-time=-1 "
                              "--load=\"module-null-sink norewinds=1\" "
                              "--load=module-native-protocol-unix 2>/dev/null";
    if (std::system(start.c_str()) != 0) {
        error = "pulseaudio did not start";
        return false;
    }
    std::ifstream pid(dir_ + "/run/pid");
    if (!(pid >> server_)) {
        error = "pulseaudio wrote no pid file";
        return false;
    }
    return true;
}

PulseSink::~PulseSink() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        // Signal 0 only asks whether the process still exists; the wait gives up after about 5
        // seconds (100 times 50 ms).
        for (int i = 0; i < 100 && kill(server_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int PulseSink::SinkInputs() {
    FILE* p = popen("pactl list short sink-inputs", "r");
    if (!p) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(p)) != EOF;) lines += c == '\n';
    return pclose(p) == 0 ? lines : -1;
}

std::vector<int16_t> PulseSink::Record(double seconds, const std::function<void()>& during) {
    // The monitor hands its sound over in blocks of up to two seconds while the sink idles, so
    // the recording goes on until it holds that much.
    const std::string command =
        "timeout " + std::to_string(seconds + 10) +
        " parec --device=null.monitor --raw --format=s16le --rate=" + std::to_string(kRate) +
        " --channels=2 --latency-msec=10 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::vector<int16_t> samples;
    if (!p) return samples;
    // Counts single values, not stereo pairs: 0.5 seconds is 0.5 * 44100 * 2 = 44100. The last
    // block is added whole, so the result can run over by up to 4095 values.
    const auto wanted = static_cast<size_t>(seconds * kRate * 2);
    std::thread reader([&] {
        int16_t buffer[4096];
        for (size_t got;
             samples.size() < wanted && (got = std::fread(buffer, sizeof(int16_t), 4096, p)) > 0;)
            samples.insert(samples.end(), buffer, buffer + got);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // parec connects
    during();
    reader.join();
    pclose(p);  // parec ends on its next write
    return samples;
}

}  // namespace bv
