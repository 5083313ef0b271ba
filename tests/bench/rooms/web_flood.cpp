// Figures for clients that ask the web root for its largest file and never read: the room
// server's resident memory before, during and after, and how long a fresh WebSocket client
// waits for its welcome meanwhile. It starts the real server on a free port of 127.0.0.1 with
// a folder holding one file of --file-mib MiB, and opens --clients connections from addresses
// of 127.0.0.0/8 (200 each, under the per-address limit), each with a 1 KiB receive buffer.
//
//   web_flood [--clients 1024] [--file-mib 16] [--tls] [--server BINARY]

#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "rooms/net/NetRoomClient.h"

namespace {

namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Milliseconds from connect to the welcome of a fresh client, or -1.
double FreshClientMs(const std::string& address, const std::string& caFile) {
    const auto start = std::chrono::steady_clock::now();
    bv::NetRoomClient client;
    bv::ServiceSettings settings;
    settings.address = address;
    settings.caFile = caFile;
    if (!client.Connect(settings, "1.0.0")) return -1;
    while (client.State() != bv::ClientState::Ready) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return -1;
        client.Service();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 1024, fileMiB = 16;
    bool tls = false;
    std::string binary = BRIMVALE_ROOMS_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--clients" && i + 1 < argc)
            clients = std::stoi(argv[++i]);
        else if (a == "--file-mib" && i + 1 < argc)
            fileMiB = std::stoi(argv[++i]);
        else if (a == "--tls")
            tls = true;
        else if (a == "--server" && i + 1 < argc)
            binary = argv[++i];
        else {
            std::fprintf(stderr, "usage: web_flood [--clients N] [--file-mib M] [--tls]\n");
            return 2;
        }
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const fs::path dir = fs::temp_directory_path() / ("web_flood_" + std::to_string(getpid()));
    fs::create_directories(dir / "page");
    {
        std::ofstream out(dir / "page" / "big.wasm", std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < fileMiB; ++i) out << chunk;
    }
    std::vector<std::string> args = {"--host",
                                     "127.0.0.1",
                                     "--port",
                                     "0",
                                     "--web-root",
                                     (dir / "page").string(),
                                     "--max-connections",
                                     std::to_string(clients + 64),
                                     "--handshake-timeout",
                                     "600"};
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    if (tls) {
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
            "subjectAltName=DNS:localhost -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return 1;
        args.insert(args.end(), {"--tls-certificate", cert, "--tls-key", key});
    }
    bv::ChildProcess server(binary, args);
    const std::string line = server.WaitForLine("listening on ", 15);
    if (line.empty()) return 1;
    server.DiscardOutput();
    const auto port = static_cast<unsigned short>(std::stoi(line.substr(line.rfind(':') + 1)));
    const std::string address =
        std::string(tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port);
    const std::string caFile = tls ? cert : "";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = RssKiB(server.Pid());

    net::io_context ioc;
    net::ssl::context ctx(net::ssl::context::tls_client);
    ctx.set_verify_mode(net::ssl::verify_none);
    std::vector<std::unique_ptr<net::ssl::stream<tcp::socket>>> silent;
    double worstMs = 0;
    int fresh = 0, failed = 0;
    for (int i = 0; i < clients; ++i) {
        auto s = std::make_unique<net::ssl::stream<tcp::socket>>(ioc, ctx);
        tcp::socket& socket = s->next_layer();
        socket.open(tcp::v4());
        socket.set_option(net::socket_base::receive_buffer_size(1024));
        socket.bind({net::ip::make_address("127.0.30." + std::to_string(2 + i / 200)), 0});
        socket.connect({net::ip::make_address("127.0.0.1"), port});
        if (tls) s->handshake(net::ssl::stream_base::client);
        const std::string ask = "GET /big.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
        if (tls)
            net::write(*s, net::buffer(ask));
        else
            net::write(socket, net::buffer(ask));
        silent.push_back(std::move(s));
        if (i % 64 == 63) {
            const double ms = FreshClientMs(address, caFile);
            if (ms < 0) ++failed;
            worstMs = std::max(worstMs, ms);
            ++fresh;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long during = RssKiB(server.Pid());
    for (int i = 0; i < 16; ++i) {
        const double ms = FreshClientMs(address, caFile);
        if (ms < 0) ++failed;
        worstMs = std::max(worstMs, ms);
        ++fresh;
    }
    silent.clear();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = RssKiB(server.Pid());
    std::printf(
        "%d silent %s clients of a %d MiB file: server RSS %ld -> %ld KiB (+%ld), %ld KiB "
        "2 s after they closed; %d fresh WebSocket clients, slowest welcome %.1f ms, %d "
        "not served\n",
        clients, tls ? "TLS" : "TCP", fileMiB, before, during, during - before, after, fresh,
        worstMs, failed);
    fs::remove_all(dir);
    return 0;
}
