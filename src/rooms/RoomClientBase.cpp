#include "rooms/RoomClientBase.h"

#include <algorithm>

namespace bv {

namespace {
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;
}  // namespace

bool RoomClientBase::Connect(const ServiceSettings& settings, const std::string& gameVersion) {
    if (state_ != ClientState::Disconnected || disconnectRequested_) return false;
    // The transport may send the hello from inside OpenTransport.
    settings_ = settings;
    gameVersion_ = gameVersion;
    state_ = ClientState::Connecting;
    if (!OpenTransport(settings)) {
        state_ = ClientState::Disconnected;
        return false;
    }
    return true;
}

void RoomClientBase::TransportOpened() {
    Transmit(msg::Hello{msg::kProtocolVersion, gameVersion_});
}

void RoomClientBase::Receive(msg::ServerMessage message) {
    inbox_.emplace_back(std::move(message));
}

void RoomClientBase::TransportClosed(DisconnectCause cause, const std::string& detail) {
    inbox_.emplace_back(Closed{cause, detail});
}

void RoomClientBase::Disconnect() {
    if (state_ == ClientState::Disconnected) return;
    disconnectRequested_ = true;
}

void RoomClientBase::FinishDisconnect() {
    disconnectRequested_ = false;
    if (room_) Transmit(msg::LeaveRoom{});
    CloseTransport();
    inbox_.clear();
    room_.reset();
    // Leaving on purpose gives the slot up, so there is nothing to rejoin.
    lastRoom_.clear();
    token_.clear();
    rejoinAfterConnect_ = false;
    state_ = ClientState::Disconnected;
    Notify([](RoomListener& l) { l.OnDisconnected(DisconnectCause::ClientDisconnect, ""); });
}

void RoomClientBase::Service() {
    if (servicing_) return;
    servicing_ = true;
    PollTransport();
    if (disconnectRequested_) FinishDisconnect();
    while (!inbox_.empty()) {
        Incoming in = std::move(inbox_.front());
        inbox_.pop_front();
        std::visit(Overload{[&](const msg::ServerMessage& m) { Apply(m); },
                            [&](const Closed& c) { ApplyClosed(c); }},
                   in);
        // A disconnect asked for inside a callback takes effect before anything else arrives.
        if (disconnectRequested_) FinishDisconnect();
    }
    servicing_ = false;
}

void RoomClientBase::ApplyClosed(const Closed& c) {
    if (state_ == ClientState::Disconnected) return;
    CloseTransport();
    room_.reset();
    rejoinAfterConnect_ = false;
    state_ = ClientState::Disconnected;
    Notify([&](RoomListener& l) { l.OnDisconnected(c.cause, c.detail); });
}

void RoomClientBase::Apply(const msg::ServerMessage& message) {
    std::visit(
        Overload{
            [&](const msg::Welcome& m) {
                if (state_ != ClientState::Connecting) return;
                state_ = ClientState::Ready;
                rejoinWindowSeconds_ = m.rejoinWindowSeconds;
                // The rejoin goes first, so a listener that starts matchmaking on this
                // callback is told no instead of taking the client elsewhere.
                if (rejoinAfterConnect_) {
                    rejoinAfterConnect_ = false;
                    RejoinRoom();
                }
                Notify([](RoomListener& l) { l.OnConnectedToMaster(); });
            },
            [&](const msg::Refused& m) {
                ApplyClosed(Closed{m.code == room_error::kVersion ? DisconnectCause::VersionRefused
                                                                  : DisconnectCause::ServerClosed,
                                   m.message});
            },
            [&](const msg::Joined& m) {
                if (state_ != ClientState::Joining) return;
                if (m.room.name != viewSeqRoom_) {
                    viewSeqRoom_ = m.room.name;
                    nextViewSeq_ = 1;
                }
                room_ = m.room;
                lastRoom_ = m.room.name;
                token_ = m.token;
                state_ = ClientState::InRoom;
                Notify([&](RoomListener& l) { l.OnJoinedRoom(m.rejoined); });
            },
            [&](const msg::JoinFailed& m) {
                if (state_ != ClientState::Joining) return;
                state_ = ClientState::Ready;
                Notify([&](RoomListener& l) {
                    switch (m.kind) {
                        case msg::JoinKind::Create:
                            l.OnCreateRoomFailed(m.code, m.message);
                            break;
                        case msg::JoinKind::Random:
                            l.OnJoinRandomFailed(m.code, m.message);
                            break;
                        case msg::JoinKind::Join:
                        case msg::JoinKind::Rejoin:
                            l.OnJoinRoomFailed(m.code, m.message);
                            break;
                    }
                });
            },
            // Only a service of several nodes sends these. Until the client follows them, the
            // join ends here rather than waiting for an answer that never comes.
            [&](const msg::Redirect& m) {
                Apply(msg::JoinFailed{m.kind, room_error::kRoomNotFound,
                                      "room \"" + m.room + "\" is on " + m.address});
            },
            [&](const msg::LeftRoom&) {
                if (state_ != ClientState::Leaving && state_ != ClientState::InRoom) return;
                room_.reset();
                state_ = ClientState::Ready;
                Notify([](RoomListener& l) { l.OnLeftRoom(); });
            },
            [&](const msg::PlayerEntered& m) {
                if (!room_) return;
                auto& ps = room_->players;
                auto at = std::find_if(ps.begin(), ps.end(), [&](const RoomPlayer& p) {
                    return p.actorNumber >= m.player.actorNumber;
                });
                if (at != ps.end() && at->actorNumber == m.player.actorNumber) return;
                ps.insert(at, m.player);
                Notify([&](RoomListener& l) { l.OnPlayerEnteredRoom(m.player); });
            },
            [&](const msg::PlayerLeft& m) {
                if (!room_) return;
                auto& ps = room_->players;
                auto at = std::find_if(ps.begin(), ps.end(), [&](const RoomPlayer& p) {
                    return p.actorNumber == m.actor;
                });
                if (at == ps.end()) return;
                RoomPlayer gone = *at;
                ps.erase(at);
                Notify([&](RoomListener& l) { l.OnPlayerLeftRoom(gone); });
            },
            [&](const msg::PlayerConnection& m) {
                if (!room_) return;
                for (RoomPlayer& p : room_->players) {
                    if (p.actorNumber != m.actor) continue;
                    p.inactive = m.inactive;
                    RoomPlayer copy = p;
                    Notify([&](RoomListener& l) {
                        l.OnPlayerConnectionChanged(copy, m.inactive ? m.rejoinSeconds : 0);
                    });
                    return;
                }
            },
            [&](const msg::PropertiesChanged& m) {
                if (!room_) return;
                for (RoomPlayer& p : room_->players) {
                    if (p.actorNumber != m.actor) continue;
                    // The local record already holds what this client set, maybe newer.
                    if (m.actor != room_->localActor) {
                        for (const auto& kv : m.changed) p.properties[kv.first] = kv.second;
                    }
                    RoomPlayer copy = p;
                    Notify([&](RoomListener& l) { l.OnPlayerPropertiesChanged(copy, m.changed); });
                    return;
                }
            },
            [&](const msg::MasterChanged& m) {
                if (!room_) return;
                room_->masterActor = m.actor;
                Notify([&](RoomListener& l) { l.OnMasterClientSwitched(m.actor); });
            },
            [&](const msg::Event& m) {
                if (!room_) return;
                Notify([&](RoomListener& l) { l.OnEvent(m.code, m.content, m.sender); });
            },
            [&](const msg::ObjectCreated& m) {
                if (!room_) return;
                auto& os = room_->objects;
                if (std::none_of(os.begin(), os.end(),
                                 [&](const RoomObject& o) { return o.viewId == m.object.viewId; }))
                    os.push_back(m.object);
                Notify([&](RoomListener& l) { l.OnRoomObjectCreated(m.object); });
            },
            [&](const msg::Call& m) {
                if (!room_) return;
                Notify(
                    [&](RoomListener& l) { l.OnRemoteCall(m.viewId, m.method, m.args, m.sender); });
            },
            [&](const msg::Error& m) {
                Notify([&](RoomListener& l) { l.OnError(m.code, m.message); });
            },
            [&](const msg::Pong&) {},
        },
        message);
}

bool RoomClientBase::CreateRoom(const std::string& name, const RoomOptions& options) {
    if (!ReadyForMatchmaking() || disconnectRequested_) return false;
    state_ = ClientState::Joining;
    Transmit(msg::CreateRoom{name, options});
    return true;
}

bool RoomClientBase::JoinRoom(const std::string& name) {
    if (!ReadyForMatchmaking() || disconnectRequested_) return false;
    state_ = ClientState::Joining;
    Transmit(msg::JoinRoom{name});
    return true;
}

bool RoomClientBase::JoinRandomRoom(const PropertyTable& filter, int maxPlayers) {
    if (!ReadyForMatchmaking() || disconnectRequested_) return false;
    state_ = ClientState::Joining;
    Transmit(msg::JoinRandom{filter, maxPlayers});
    return true;
}

bool RoomClientBase::RejoinRoom() {
    if (!ReadyForMatchmaking() || disconnectRequested_ || lastRoom_.empty()) return false;
    state_ = ClientState::Joining;
    Transmit(msg::Rejoin{lastRoom_, token_});
    return true;
}

bool RoomClientBase::ReconnectAndRejoin() {
    if (lastRoom_.empty() || disconnectRequested_) return false;
    switch (state_) {
        case ClientState::Ready:
            return RejoinRoom();
        case ClientState::Disconnected:
            if (!Connect(settings_, gameVersion_)) return false;
            rejoinAfterConnect_ = true;
            return true;
        case ClientState::Connecting:
            return rejoinAfterConnect_;
        case ClientState::Joining:
        case ClientState::InRoom:
        case ClientState::Leaving:
            return false;
    }
    return false;
}

bool RoomClientBase::LeaveRoom() {
    if (!room_ || disconnectRequested_) return false;
    Transmit(msg::LeaveRoom{});
    room_.reset();
    lastRoom_.clear();
    token_.clear();
    state_ = ClientState::Leaving;
    return true;
}

bool RoomClientBase::SetLocalPlayerProperties(const PropertyTable& properties) {
    if (!room_) return false;
    for (RoomPlayer& p : room_->players) {
        if (p.actorNumber != room_->localActor) continue;
        for (const auto& kv : properties) p.properties[kv.first] = kv.second;
    }
    Transmit(msg::SetProperties{properties});
    return true;
}

bool RoomClientBase::RaiseEvent(std::uint8_t code, const NetArray& content, Receivers receivers) {
    if (!room_) return false;
    Transmit(msg::RaiseEvent{code, content, receivers});
    return true;
}

int RoomClientBase::CreateRoomObject(const std::string& templateName, Vec3 position) {
    if (!room_) return 0;
    int viewId = 0;
    while (nextViewSeq_ < msg::kViewIdsPerActor) {
        int candidate = room_->localActor * msg::kViewIdsPerActor + nextViewSeq_++;
        if (std::none_of(room_->objects.begin(), room_->objects.end(),
                         [&](const RoomObject& o) { return o.viewId == candidate; })) {
            viewId = candidate;
            break;
        }
    }
    if (viewId == 0) return 0;
    room_->objects.push_back(RoomObject{viewId, templateName, position, room_->localActor});
    Transmit(msg::CreateObject{viewId, templateName, position});
    return viewId;
}

bool RoomClientBase::SendRemoteCall(int viewId, const std::string& method, const NetArray& args) {
    if (!room_) return false;
    if (std::none_of(room_->objects.begin(), room_->objects.end(),
                     [&](const RoomObject& o) { return o.viewId == viewId; }))
        return false;
    Transmit(msg::RemoteCall{viewId, method, args});
    return true;
}

}  // namespace bv
