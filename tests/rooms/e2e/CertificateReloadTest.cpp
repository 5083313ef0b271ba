// A real brimvale-rooms process serving wss:// whose certificate is replaced on disk, as an
// ACME client's renewal does, and reloaded on SIGHUP: connections opened before go on with the
// old one, new connections get the new one, and files that cannot be used keep the one in use.
// Each client trusts exactly one certificate, so which one the server shows is what it tells.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "rooms/RoomRecorder.h"
#include "rooms/net/NetRoomClient.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
constexpr double kPatience = 15.0;

struct Device {
    NetRoomClient client;
    Recorder rec;
    Device() { client.AddListener(&rec); }
    bool Heard(const std::string& line) const {
        return std::find(rec.lines.begin(), rec.lines.end(), line) != rec.lines.end();
    }
};

class CertificateReload : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("rooms_reload_25_" + std::to_string(getpid()));
        fs::create_directories(dir);
        for (const char* name : {"old", "new"}) {
            const std::string make =
                "openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
                "-subj /CN=localhost -addext subjectAltName=DNS:localhost "
                "-keyout " +
                (dir / (std::string(name) + "-key.pem")).string() + " -out " +
                (dir / (std::string(name) + "-cert.pem")).string() + " >/dev/null 2>&1";
            if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl program";
        }
        Install("old");
        server = std::make_unique<ChildProcess>(
            BRIMVALE_ROOMS_BINARY,
            std::vector<std::string>{"--host", "127.0.0.1", "--port", "0", "--threads", "2",
                                     "--tls-certificate", (dir / "cert.pem").string(), "--tls-key",
                                     (dir / "key.pem").string()});
        const std::string line = server->WaitForLine("listening on wss://", kPatience);
        ASSERT_FALSE(line.empty()) << "expected the server to listen";
        address = "wss://localhost:" + line.substr(line.rfind(':') + 1);
    }
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The files the server was started with, replaced whole (written aside, then renamed).
    void Install(const std::string& which) {
        for (const char* part : {"cert", "key"}) {
            fs::copy_file(dir / (which + "-" + part + ".pem"), dir / "next.pem",
                          fs::copy_options::overwrite_existing);
            fs::rename(dir / "next.pem", dir / (std::string(part) + ".pem"));
        }
    }

    Device& Connect(const std::string& trusting) {
        devices.push_back(std::make_unique<Device>());
        Device& d = *devices.back();
        ServiceSettings s;
        s.address = address;
        s.caFile = (dir / (trusting + "-cert.pem")).string();
        EXPECT_TRUE(d.client.Connect(s, "1.0.0"));
        return d;
    }

    // Services every device until `done` holds or the patience runs out.
    bool PumpUntil(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            for (auto& d : devices) d->client.Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    fs::path dir;
    std::string address;
    std::unique_ptr<ChildProcess> server;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(CertificateReload, NewConnectionsGetTheNewCertificateWhileOpenOnesGoOn) {
    Device& host = Connect("old");
    ASSERT_TRUE(PumpUntil([&] { return host.client.State() == ClientState::Ready; }));
    ASSERT_TRUE(host.client.CreateRoom("renew1", {}));
    ASSERT_TRUE(PumpUntil([&] { return host.Heard("joined"); })) << "expected the room";

    Install("new");
    server->Kill(SIGHUP);
    ASSERT_FALSE(server->WaitForLine("reloaded the certificate", kPatience).empty());

    Device& stale = Connect("old");
    ASSERT_TRUE(PumpUntil([&] { return stale.Heard("disconnected: connect failed"); }))
        << "expected a new connection to be shown the new certificate, got "
        << ::testing::PrintToString(stale.rec.lines);
    Device& guest = Connect("new");
    ASSERT_TRUE(PumpUntil([&] { return guest.client.State() == ClientState::Ready; }))
        << ::testing::PrintToString(guest.rec.lines);
    ASSERT_TRUE(guest.client.JoinRoom("renew1"));
    ASSERT_TRUE(PumpUntil([&] { return guest.client.InRoom(); }));
    // The host's connection, made under the old certificate, relays both ways.
    ASSERT_TRUE(guest.client.RaiseEvent(5, {}, Receivers::Others));
    EXPECT_TRUE(PumpUntil([&] { return host.Heard("event 5 from 2"); }))
        << ::testing::PrintToString(host.rec.lines);
    ASSERT_TRUE(host.client.RaiseEvent(6, {}, Receivers::Others));
    EXPECT_TRUE(PumpUntil([&] { return guest.Heard("event 6 from 1"); }))
        << ::testing::PrintToString(guest.rec.lines);
    EXPECT_FALSE(host.Heard("disconnected: connect failed"));

    // A half-written certificate, or a key of another certificate, is refused; the one in use
    // stays.
    { std::ofstream(dir / "cert.pem") << "-----BEGIN CERTIFICATE-----\nnot one\n"; }
    server->Kill(SIGHUP);
    EXPECT_FALSE(server->WaitForLine("reload failed", kPatience).empty());
    fs::copy_file(dir / "new-cert.pem", dir / "cert.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "old-key.pem", dir / "key.pem", fs::copy_options::overwrite_existing);
    server->Kill(SIGHUP);
    EXPECT_FALSE(server->WaitForLine("reload failed", kPatience).empty())
        << "expected a key of another certificate refused";
    Device& later = Connect("new");
    EXPECT_TRUE(PumpUntil([&] { return later.client.State() == ClientState::Ready; }))
        << "expected the new certificate still served, got "
        << ::testing::PrintToString(later.rec.lines);
    EXPECT_TRUE(guest.client.InRoom() && host.client.InRoom());
}

}  // namespace
}  // namespace bv
