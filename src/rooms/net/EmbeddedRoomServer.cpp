/*
 * Starts a RoomServer on a loopback address and runs it on one thread until Stop. A failed start
 * counts as already served when the address is in use, and is logged otherwise. A second start
 * while running changes nothing.
 */
#include "rooms/net/EmbeddedRoomServer.h"

#include "rooms/net/RoomServer.h"
#include "rooms/net/ServiceAddress.h"

namespace bv {

EmbeddedRoomServer::~EmbeddedRoomServer() { Stop(); }

EmbeddedRoomServer::Result EmbeddedRoomServer::StartIfNeeded(const std::string& address,
                                                             const RoomSettings& base, LogFn log) {
    if (server_) return Result::Started;
    auto a = ServiceAddress::Parse(address);
    // A wss:// address needs a certificate the game does not have.
    if (!a || a->tls || !a->IsLoopback()) return Result::NotLocal;
    RoomSettings s = base;
    s.host = a->host == "localhost" ? "127.0.0.1" : a->host;
    s.port = std::stoi(a->port);
    s.tlsCertificate.clear();
    s.tlsKey.clear();
    auto server = std::make_unique<RoomServer>(s, log);
    std::string error;
    if (!server->Start(error)) {
        if (server->AddressInUse()) return Result::AlreadyServed;
        if (log) log("embedded room server: " + error);
        return Result::Failed;
    }
    server_ = std::move(server);
    // The thread holds a plain pointer, so server_ must outlive it: Stop ends the run and joins
    // before it frees the server.
    thread_ = std::thread([srv = server_.get()] { srv->Run(); });
    return Result::Started;
}

void EmbeddedRoomServer::Stop() {
    if (!server_) return;
    server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

}  // namespace bv
