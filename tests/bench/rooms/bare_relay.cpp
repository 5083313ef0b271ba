// The least a relay over loopback WebSocket can do, for rooms_load to measure against
// brimvale-rooms (`rooms_load --server bare_relay`): what the kernel alone costs per relayed
// event on this machine. It speaks only what the load generator says (hello, create and join of
// a room of two, a random join, leave, events, pings), frames with the server's own WebSocket
// code, and parses no JSON: an event is passed to the other player as it came. For churn it is
// the floor (`rooms_load ... floor RATE`): the TCP accept, the upgrade, the hello answered, and
// the client's close answered before this side closes, with nothing else done.
//
// One thread per core it may run on, each with its own epoll, level-triggered: one read per
// readable socket and one write per event, straight to the other player's socket. Not a server:
// no limits, no queues (a write blocks when the peer's window is full).
//
//   bare_relay --port 0 [--threads N] [anything else is ignored]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rooms/net/WebSocketWire.h"

namespace {

namespace ws = bv::ws;

struct Connection {
    int fd = -1;
    std::string in;
    bool open = false;                 // past the upgrade
    std::atomic<Connection*> other{};  // the other player of its room
};

int coalesceUs = 0;  // --coalesce-us: after a wake-up, wait so long before reading
std::mutex roomsLock;
std::map<std::string, Connection*> waiting;  // rooms created, nobody joined yet
Connection* randomWaiting = nullptr;         // a random room created, nobody joined yet

void Send(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

void SendText(int fd, std::string_view text) { Send(fd, ws::Frame(ws::kText, text)); }

std::string RoomName(std::string_view text) {
    auto at = text.find(R"("name":")");
    if (at == std::string_view::npos) return {};
    at += 8;
    return std::string(text.substr(at, text.find('"', at) - at));
}

// Takes a room that nobody joined off the lists; under roomsLock.
void Unlist(Connection& c) {
    if (randomWaiting == &c) randomWaiting = nullptr;
    std::erase_if(waiting, [&](const auto& w) { return w.second == &c; });
}

void OnMessage(Connection& c, std::string_view text) {
    auto is = [&](const char* type) { return text.find(type) != std::string_view::npos; };
    if (is(R"("t":"event")")) {
        if (Connection* o = c.other.load(std::memory_order_acquire)) SendText(o->fd, text);
    } else if (is(R"("t":"ping")")) {
        SendText(c.fd, R"({"t":"pong"})");
    } else if (is(R"("t":"hello")")) {
        SendText(c.fd, R"({"t":"welcome"})");
    } else if (is(R"("t":"create")")) {
        std::lock_guard<std::mutex> hold(roomsLock);
        const std::string name = RoomName(text);
        if (name.empty())
            randomWaiting = &c;
        else
            waiting[name] = &c;
        SendText(c.fd, R"({"t":"joined"})");
    } else if (is(R"("t":"join")") || is(R"("t":"join_random")")) {
        std::lock_guard<std::mutex> hold(roomsLock);
        Connection* creator = nullptr;
        if (is(R"("t":"join_random")")) {
            std::swap(creator, randomWaiting);
        } else if (auto it = waiting.find(RoomName(text)); it != waiting.end()) {
            creator = it->second;
            waiting.erase(it);
        }
        if (creator == nullptr || creator == &c) return SendText(c.fd, R"({"t":"join_failed"})");
        creator->other.store(&c, std::memory_order_release);
        c.other.store(creator, std::memory_order_release);
        SendText(c.fd, R"({"t":"joined"})");
        SendText(creator->fd, R"({"t":"player_entered"})");
    } else if (is(R"("t":"leave")")) {
        std::lock_guard<std::mutex> hold(roomsLock);
        Unlist(c);
        if (Connection* o = c.other.exchange(nullptr)) o->other.store(nullptr);
        SendText(c.fd, R"({"t":"left_room"})");
    }
}

// Works through what has arrived; false when the connection is to be closed.
bool Process(Connection& c) {
    std::size_t at = 0;
    if (!c.open) {
        std::size_t end = ws::RequestEnd(c.in);
        if (end == 0) return true;
        bool accepted = false;
        Send(c.fd, ws::AnswerUpgrade(std::string_view(c.in).substr(0, end), accepted));
        if (!accepted) return false;
        c.open = true;
        at = end;
    }
    for (;;) {
        ws::FrameHead head;
        std::string_view data(c.in.data() + at, c.in.size() - at);
        auto r = ws::ReadHead(data, head);
        if (r == ws::HeadResult::Bad) return false;
        if (r == ws::HeadResult::Incomplete || data.size() < head.headerBytes + head.payloadBytes)
            break;
        char* payload = c.in.data() + at + head.headerBytes;
        const auto n = static_cast<std::size_t>(head.payloadBytes);
        ws::Unmask(payload, n, head.mask, 0);
        at += head.headerBytes + n;
        if (head.opcode == ws::kClose) {
            // The goodbye answered, then this side closes first, as the server does.
            Send(c.fd, ws::Frame(ws::kClose, std::string_view(payload, n)));
            return false;
        }
        if (head.opcode == ws::kText) OnMessage(c, std::string_view(payload, n));
    }
    c.in.erase(0, at);
    return true;
}

void Serve(int listener) {
    int ep = epoll_create1(0);
    epoll_event lev{EPOLLIN | EPOLLEXCLUSIVE, {.ptr = nullptr}};
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &lev);
    std::vector<std::unique_ptr<Connection>> mine;
    epoll_event events[256];
    char buf[65536];
    for (;;) {
        int n = epoll_wait(ep, events, 256, -1);
        if (coalesceUs > 0) {
            usleep(static_cast<useconds_t>(coalesceUs));
            n = epoll_wait(ep, events, 256, 0);
        }
        for (int k = 0; k < n; ++k) {
            auto* c = static_cast<Connection*>(events[k].data.ptr);
            if (c == nullptr) {
                int fd = ::accept4(listener, nullptr, nullptr, 0);
                if (fd < 0) continue;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                mine.push_back(std::make_unique<Connection>());
                mine.back()->fd = fd;
                epoll_event ev{EPOLLIN, {.ptr = mine.back().get()}};
                epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
                continue;
            }
            ssize_t m = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (m > 0) c->in.append(buf, static_cast<std::size_t>(m));
            if (m <= 0 || !Process(*c)) {
                epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
                std::lock_guard<std::mutex> hold(roomsLock);
                Unlist(*c);
                if (c->other.load(std::memory_order_acquire) != nullptr) {
                    // Its partner may still write to it: the connection's memory stays.
                    ::shutdown(c->fd, SHUT_RDWR);
                } else {
                    // Alone (a churn session that left its room): gone for good.
                    ::close(c->fd);
                    std::erase_if(mine, [&](const auto& m) { return m.get() == c; });
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int threads = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--coalesce-us") == 0) coalesceUs = std::atoi(argv[++i]);
    }
    if (threads <= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        threads = std::max(1, CPU_COUNT(&set));
    }
    // Non-blocking: every loop may wake for one new connection that only one of them takes.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("bare_relay: listen");
        return 1;
    }
    std::printf("listening on ws://127.0.0.1:%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    std::vector<std::thread> loops;
    for (int t = 0; t < threads; ++t) loops.emplace_back(Serve, listener);
    for (auto& t : loops) t.join();
}
