#include "rooms/RoomClientBase.h"

#include <algorithm>

namespace bv {

namespace {
// Joins several lambdas into one visitor for std::visit. A variant alternative that no lambda
// takes fails to compile, so a new server message has to be handled in Apply.
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

bool IsTls(const std::string& address) { return address.rfind("wss://", 0) == 0; }

// The answer to a join whose room's node could not be reached, as the first node would
// answer a join it cannot place.
std::int16_t UnreachableCode(msg::JoinKind kind) {
    switch (kind) {
        case msg::JoinKind::Join:
        case msg::JoinKind::Watch:
            return room_error::kRoomNotFound;
        case msg::JoinKind::Rejoin:
            return room_error::kRejoinRefused;
        case msg::JoinKind::Create:
        case msg::JoinKind::Random:
            break;
    }
    return room_error::kNoMatch;
}
}  // namespace

bool RoomClientBase::Connect(const ServiceSettings& settings, const std::string& gameVersion) {
    // A pending disconnect would close the new connection on the next Service, so Connect is
    // refused until it is done.
    if (state_ != ClientState::Disconnected || disconnectRequested_) return false;
    settings_ = settings;
    gameVersion_ = gameVersion;
    return Open(settings.address);
}

bool RoomClientBase::Open(const std::string& address) {
    // The transport may send the hello from inside OpenTransport.
    state_ = ClientState::Connecting;
    if (!OpenTransportAt(address)) {
        state_ = ClientState::Disconnected;
        return false;
    }
    return true;
}

// Changes the address in a copy only: settings_.address stays the first node, which a failed
// redirect goes back to, and address_ tells where the connection goes now.
bool RoomClientBase::OpenTransportAt(const std::string& address) {
    ServiceSettings s = settings_;
    s.address = address;
    address_ = address;
    return OpenTransport(s);
}

std::vector<std::string> RoomClientBase::ReconnectRoute() const {
    std::vector<std::string> route;
    auto add = [&](const std::string& a) {
        if (!a.empty() && std::find(route.begin(), route.end(), a) == route.end())
            route.push_back(a);
    };
    add(roomAddress_);
    add(settings_.address);
    // Only nodes the service listed itself, and never from wss to ws or back: the rejoin
    // token goes nowhere a redirect could not send it.
    for (const std::string& node : nodes_) {
        if (IsTls(node) == IsTls(settings_.address)) add(node);
    }
    return route;
}

bool RoomClientBase::OpenNextInRoute() {
    while (!route_.empty()) {
        const std::string next = route_.front();
        route_.pop_front();
        if (Open(next)) return true;
    }
    return false;
}

void RoomClientBase::TransportOpened() {
    Transmit(msg::Hello{msg::kProtocolVersion, gameVersion_});
    // A join sent on to the room's node goes right behind the hello, without waiting for the
    // welcome: the node answers both in one go, a round trip sooner.
    if (redirect_ && !redirect_->returning) SendRedirectedJoin();
}

void RoomClientBase::Receive(msg::ServerMessage message) {
    inbox_.emplace_back(std::move(message));
}

// Queued behind the messages that came before it, so those are still applied. inbox_ has no lock
// here, so this and Receive must not run at the same time as Service.
void RoomClientBase::TransportClosed(DisconnectCause cause, const std::string& detail) {
    inbox_.emplace_back(Closed{cause, detail});
}

void RoomClientBase::Disconnect() {
    if (state_ == ClientState::Disconnected) return;
    // Only sets a flag, so room_ is not torn down under a callback that is still using it. Service
    // does the rest.
    disconnectRequested_ = true;
}

void RoomClientBase::FinishDisconnect() {
    disconnectRequested_ = false;
    if (room_) Transmit(msg::LeaveRoom{});
    CloseTransport();
    CloseSetAside();
    inbox_.clear();
    room_.reset();
    redirect_.reset();
    // Leaving on purpose gives the slot up, so there is nothing to rejoin.
    lastRoom_.clear();
    token_.clear();
    roomAddress_.clear();
    route_.clear();
    ForgetRoomTraffic();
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
                            [&](const Closed& c) { ApplyClosed(c); },
                            [&](const OwnCall& c) { ApplyOwnCall(c.call); }},
                   in);
        // A disconnect asked for inside a callback takes effect before anything else arrives.
        if (disconnectRequested_) FinishDisconnect();
    }
    servicing_ = false;
}

void RoomClientBase::ApplyClosed(const Closed& c) {
    if (state_ == ClientState::Disconnected) return;
    CloseTransport();
    movingProperties_.clear();
    // The room's node was not reached: the seat held there was not taken.
    CloseSetAside();
    if (redirect_ && !redirect_->returning && redirect_->kind != msg::JoinKind::Rejoin) {
        // The room's node is out of reach. Back at the first node the join fails as one the
        // service could not place, so the game can search again; a rejoin instead waits for
        // the game's next reconnect.
        redirect_->returning = true;
        if (OpenTransportAt(settings_.address)) return;
    }
    // A reconnect whose node does not answer tries the next one it knows; the listeners hear
    // of it only once none answered.
    if (rejoinAfterConnect_ && !redirect_ && c.cause == DisconnectCause::ConnectFailed &&
        OpenNextInRoute())
        return;
    route_.clear();
    redirect_.reset();
    if (room_) away_ = true;
    room_.reset();
    rejoinAfterConnect_ = false;
    state_ = ClientState::Disconnected;
    Notify([&](RoomListener& l) { l.OnDisconnected(c.cause, c.detail); });
}

void RoomClientBase::Apply(const msg::ServerMessage& message) {
    std::visit(
        Overload{
            [&](const msg::Welcome& m) {
                nodes_ = m.nodes;
                serviceName_ = m.service;
                serviceProtocol_ = m.protocol;
                if (state_ == ClientState::Joining && redirect_) {
                    TakeWindows(m);
                    GoOnAfterRedirect();
                    return;
                }
                if (state_ != ClientState::Connecting) return;
                route_.clear();  // this node answered
                state_ = ClientState::Ready;
                TakeWindows(m);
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
                // The room's replay follows, and the calls sent again are heard as the service
                // sends them back.
                unconfirmed_.clear();
                // A watcher holds no seat, so there is nothing to take back after a drop.
                lastRoom_ = m.room.watching ? "" : m.room.name;
                token_ = m.token;
                roomAddress_ = m.room.watching ? "" : address_;
                redirect_.reset();
                CloseSetAside();
                state_ = ClientState::InRoom;
                if (m.rejoined)
                    SendAgain(m.received);
                else
                    ForgetRoomTraffic();
                away_ = false;
                if (!movingProperties_.empty() && m.rejoined)
                    SetLocalPlayerProperties(movingProperties_);
                movingProperties_.clear();
                Notify([&](RoomListener& l) { l.OnJoinedRoom(m.rejoined); });
            },
            [&](const msg::JoinFailed& m) {
                if (state_ != ClientState::Joining) return;
                if (Moving()) {
                    // The room's new node does not have it (yet): for the game this is a lost
                    // connection, whose reconnect asks the first node where the room is.
                    redirect_.reset();
                    roomAddress_.clear();
                    CloseTransport();
                    inbox_.clear();
                    ApplyClosed(Closed{DisconnectCause::ConnectionLost, m.message});
                    return;
                }
                // A redirected join fails as what the game asked for in the first place.
                const msg::JoinKind kind = redirect_ ? redirect_->kind : m.kind;
                redirect_.reset();
                CloseSetAside();
                // A refused rejoin leaves nothing to wait for, unless only the shared
                // directory was out of reach for a while.
                if (kind == msg::JoinKind::Rejoin && m.code != room_error::kDirectoryUnavailable)
                    away_ = false;
                NotifyJoinFailed(kind, m.code, m.message);
            },
            [&](const msg::Redirect& m) { FollowRedirect(m); },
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
                ++eventsReceived_;
                if (inboundCheck_ && m.sender != room_->localActor &&
                    !inboundCheck_->AdmitEvent(m.code, m.content, m.sender))
                    return;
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
                // The service's copy of a call the listeners heard when it was sent.
                if (m.sender == room_->localActor && !unconfirmed_.empty()) {
                    unconfirmed_.pop_front();
                    return;
                }
                if (inboundCheck_ && m.sender != room_->localActor &&
                    !inboundCheck_->AdmitRemoteCall(m.viewId, m.method, m.args, m.sender))
                    return;
                Notify(
                    [&](RoomListener& l) { l.OnRemoteCall(m.viewId, m.method, m.args, m.sender); });
            },
            [&](const msg::Error& m) {
                if (m.call && room_ && !unconfirmed_.empty()) {
                    RefusedOwnCall(m);
                    return;
                }
                Notify([&](RoomListener& l) { l.OnError(m.code, m.message); });
            },
            [&](const msg::Pong&) {},
            [&](const msg::Watchers& m) {
                if (!room_) return;
                room_->watchers = m.count;
                Notify([&](RoomListener& l) { l.OnWatchersChanged(m.count); });
            },
        },
        message);
}

void RoomClientBase::ApplyOwnCall(const msg::Call& call) {
    // Gone from the room meanwhile: it was kept to be sent again on the rejoin, and is heard
    // when the service sends it back.
    if (!room_ || state_ != ClientState::InRoom) return;
    unconfirmed_.push_back(call);
    Notify(
        [&](RoomListener& l) { l.OnRemoteCall(call.viewId, call.method, call.args, call.sender); });
}

void RoomClientBase::RefusedOwnCall(const msg::Error& m) {
    // The service answers a client's messages in order, so this is the answer to the oldest
    // call awaiting one. What came after it from the service is of no use now.
    inbox_.clear();
    CloseTransport();
    CloseSetAside();
    room_.reset();
    redirect_.reset();
    route_.clear();
    rejoinAfterConnect_ = false;
    movingProperties_.clear();
    // Nothing more goes out for the room until the game takes the seat back.
    away_ = false;
    state_ = ClientState::Disconnected;
    Notify([&](RoomListener& l) { l.OnOwnCallRefused(m.code, m.message); });
}

void RoomClientBase::TakeWindows(const msg::Welcome& m) {
    rejoinWindowSeconds_ = m.rejoinWindowSeconds;
    idleTimeoutSeconds_ =
        m.idleTimeoutSeconds > 0 ? m.idleTimeoutSeconds : kAssumedIdleTimeoutSeconds;
}

void RoomClientBase::NotifyJoinFailed(msg::JoinKind kind, std::int16_t code,
                                      const std::string& message) {
    state_ = ClientState::Ready;
    Notify([&](RoomListener& l) {
        switch (kind) {
            case msg::JoinKind::Create:
                l.OnCreateRoomFailed(code, message);
                break;
            case msg::JoinKind::Random:
                l.OnJoinRandomFailed(code, message);
                break;
            case msg::JoinKind::Join:
            case msg::JoinKind::Rejoin:
            case msg::JoinKind::Watch:
                l.OnJoinRoomFailed(code, message);
                break;
        }
    });
}

const char* RoomClientBase::RedirectRefusal(const msg::Redirect& m, int hops) const {
    const bool address = m.address.rfind("ws://", 0) == 0 || IsTls(m.address);
    // Only to a node of the service the client chose, as its node listed them, and by the same
    // scheme: a node cannot send the client, its token or its match anywhere else, and a wss
    // connection never goes on over plain ws.
    const bool listed = std::find(nodes_.begin(), nodes_.end(), m.address) != nodes_.end();
    const bool sameScheme = IsTls(address_) == IsTls(m.address);
    if (hops > kMaxRedirects) return "sent on too many times";
    if (!address) return "sent to a bad address";
    if (!listed) return "sent to a node the service does not list";
    if (!sameScheme) return "sent to a node of another scheme";
    if (m.room.empty()) return "sent to no room";
    return nullptr;
}

void RoomClientBase::MoveRoom(const msg::Redirect& m) {
    inbox_.clear();
    CloseTransport();
    if (const char* why = RedirectRefusal(m, 1)) {
        // The old node lets the room go either way: this is a lost connection, which the
        // game's reconnect mends by way of the first address, not of the old node.
        roomAddress_.clear();
        ApplyClosed(Closed{DisconnectCause::ConnectionLost, why});
        return;
    }
    redirect_ =
        Redirected{m.kind, m.kind == msg::JoinKind::Rejoin ? lastRoom_ : m.room, "", 1, false};
    if (m.kind == msg::JoinKind::Rejoin) {
        roomAddress_ = m.address;
    } else {
        // A watcher watches again there, from the room's replay on.
        room_.reset();
    }
    state_ = ClientState::Joining;
    if (!OpenTransportAt(m.address))
        TransportClosed(DisconnectCause::ConnectFailed, "the room's new node could not be reached");
}

void RoomClientBase::FollowRedirect(const msg::Redirect& m) {
    if (state_ == ClientState::InRoom && room_ &&
        ((m.kind == msg::JoinKind::Rejoin && !room_->watching && m.room == lastRoom_) ||
         (m.kind == msg::JoinKind::Watch && room_->watching && m.room == room_->name))) {
        MoveRoom(m);
        return;
    }
    if (state_ != ClientState::Joining) return;
    const int hops = redirect_ ? redirect_->hops + 1 : 1;
    if (const char* why = RedirectRefusal(m, hops)) {
        const msg::JoinKind kind = redirect_ ? redirect_->kind : m.kind;
        redirect_.reset();
        CloseSetAside();
        NotifyJoinFailed(kind, UnreachableCode(kind), why);
        return;
    }
    // Whatever else this node sent is of no use any more.
    inbox_.clear();
    SetTransportAside();
    redirect_ = Redirected{m.kind, m.kind == msg::JoinKind::Rejoin ? lastRoom_ : m.room,
                           m.reservation, hops, false};
    if (!OpenTransportAt(m.address))
        TransportClosed(DisconnectCause::ConnectFailed, "the room's node could not be reached");
}

void RoomClientBase::GoOnAfterRedirect() {
    // Otherwise the join went out with the hello.
    if (!redirect_->returning) return;
    const msg::JoinKind kind = redirect_->kind;
    redirect_.reset();
    NotifyJoinFailed(kind, UnreachableCode(kind), "the room's node could not be reached");
}

void RoomClientBase::SendRedirectedJoin() {
    // A rejoin's proof is its token, which goes only with the room it was given for.
    if (redirect_->kind == msg::JoinKind::Rejoin)
        Transmit(msg::Rejoin{lastRoom_, token_, eventsReceived_});
    else if (redirect_->kind == msg::JoinKind::Watch)
        Transmit(msg::Watch{redirect_->room});
    else
        Transmit(msg::JoinRoom{redirect_->room, redirect_->reservation});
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

bool RoomClientBase::WatchRoom(const std::string& name) {
    if (!ReadyForMatchmaking() || disconnectRequested_) return false;
    state_ = ClientState::Joining;
    Transmit(msg::Watch{name});
    return true;
}

bool RoomClientBase::RejoinRoom() {
    if (!ReadyForMatchmaking() || disconnectRequested_ || lastRoom_.empty()) return false;
    state_ = ClientState::Joining;
    Transmit(msg::Rejoin{lastRoom_, token_, eventsReceived_});
    return true;
}

bool RoomClientBase::ReconnectAndRejoin() {
    if (lastRoom_.empty() || disconnectRequested_) return false;
    switch (state_) {
        case ClientState::Ready:
            return RejoinRoom();
        case ClientState::Disconnected: {
            const std::vector<std::string> route = ReconnectRoute();
            route_.assign(route.begin(), route.end());
            if (!OpenNextInRoute()) return false;
            rejoinAfterConnect_ = true;
            return true;
        }
        case ClientState::Connecting:
            return rejoinAfterConnect_;
        case ClientState::Joining:
        case ClientState::InRoom:
        case ClientState::Leaving:
            return false;
    }
    return false;
}

bool RoomClientBase::ResumeSlot(const ServiceSettings& settings, const std::string& gameVersion,
                                const std::string& room, const std::string& token, int events,
                                const std::string& roomNode,
                                const std::vector<std::string>& nodes) {
    if (state_ != ClientState::Disconnected || disconnectRequested_ || room.empty() ||
        token.empty())
        return false;
    settings_ = settings;
    gameVersion_ = gameVersion;
    lastRoom_ = room;
    token_ = token;
    // Any node can tell where the room is now; the one that held it is asked first, then the
    // first address, then the others (ReconnectRoute), so that a dead first node leaves the
    // rest of the service within reach. The room's node counts only as one of the nodes the
    // service listed, of the first address's scheme; the next welcome lists them afresh.
    nodes_ = nodes;
    roomAddress_.clear();
    if (std::find(nodes.begin(), nodes.end(), roomNode) != nodes.end() &&
        IsTls(roomNode) == IsTls(settings.address))
        roomAddress_ = roomNode;
    ForgetRoomTraffic();
    eventsReceived_ = std::max(0, events);
    away_ = true;
    return true;
}

bool RoomClientBase::LeaveRoom() {
    if (!room_ || disconnectRequested_) return false;
    Transmit(msg::LeaveRoom{});
    room_.reset();
    lastRoom_.clear();
    token_.clear();
    roomAddress_.clear();
    ForgetRoomTraffic();
    state_ = ClientState::Leaving;
    return true;
}

bool RoomClientBase::SetLocalPlayerProperties(const PropertyTable& properties) {
    if (!room_) return false;
    for (RoomPlayer& p : room_->players) {
        if (p.actorNumber != room_->localActor) continue;
        for (const auto& kv : properties) p.properties[kv.first] = kv.second;
    }
    if (Moving()) {
        for (const auto& kv : properties) movingProperties_[kv.first] = kv.second;
        return true;
    }
    Transmit(msg::SetProperties{properties});
    return true;
}

bool RoomClientBase::RaiseEvent(std::uint8_t code, const NetArray& content, Receivers receivers) {
    if (!room_ && !away_) return false;
    SendInRoom(msg::RaiseEvent{code, content, receivers}, !room_);
    return true;
}

void RoomClientBase::SendInRoom(msg::ClientMessage message, bool away) {
    // On the way to the room's new node it is sent there after the rejoin, with the rest
    // that the room had not received.
    if (!away && !Moving()) Transmit(message);
    ++sentCount_;
    sent_.push_back(std::move(message));
    if (sent_.size() > kKeptForRejoin) sent_.pop_front();
}

void RoomClientBase::SendAgain(int received) {
    if (received < 0) return;
    if (received > sentCount_) {
        // A seat taken back from an earlier run of the game: that run sent these, and this
        // client counts on from them so that a later rejoin sends again only its own.
        sentCount_ = received;
        sent_.clear();
        return;
    }
    const int first = sentCount_ - static_cast<int>(sent_.size());
    for (int i = std::max(received, first); i < sentCount_; ++i)
        Transmit(sent_[static_cast<std::size_t>(i - first)]);
}

void RoomClientBase::ForgetRoomTraffic() {
    away_ = false;
    unconfirmed_.clear();
    eventsReceived_ = 0;
    sentCount_ = 0;
    sent_.clear();
}

int RoomClientBase::CreateRoomObject(const std::string& templateName, Vec3 position) {
    if (!room_ || Moving()) return 0;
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
    SendInRoom(msg::RemoteCall{viewId, method, args}, false);
    // A watcher's calls are refused, and its board follows the players' only.
    if (RunsOwnCallsAtOnce() && !room_->watching)
        inbox_.emplace_back(OwnCall{msg::Call{viewId, method, args, room_->localActor}});
    return true;
}

}  // namespace bv
