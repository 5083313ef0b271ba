/*
 * Listens to one WebSocket through Emscripten's callbacks and turns what the browser reports into
 * calls on RoomClientBase. The callbacks only compare the socket number and append to events_;
 * PollTransport later drains that queue, decodes text into messages, then checks the connect
 * timeout or beats the heartbeat. socket_ says which connection counts, and open_ turns true only
 * when the poll reaches the Opened event, so Transmit drops messages until then. Every ending
 * found while polling goes through End, which closes the socket before it reports the cause.
 */
#include "rooms/web/WebRoomClient.h"

#include <emscripten/websocket.h>

#include "rooms/MessageCodec.h"

namespace bv {

namespace {

constexpr unsigned short kPolicyViolation = 1008;  // the service closes a misbehaving client so

EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent* e, void* client) {
    static_cast<WebRoomClient*>(client)->SocketOpened(e->socket);
    return EM_TRUE;
}

EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* client) {
    // Text arrives with a terminating zero counted in numBytes; binary is not the protocol.
    std::string text;
    // The zero is left out of the text: "hi" arrives with numBytes 3 and 2 bytes are kept. A count
    // of 0 would wrap around in the subtraction, so it takes the other branch.
    if (e->isText && e->numBytes > 0)
        text.assign(reinterpret_cast<const char*>(e->data), e->numBytes - 1);
    else
        text = "\x01";  // undecodable, so the message is refused as bad
    static_cast<WebRoomClient*>(client)->SocketText(e->socket, std::move(text));
    return EM_TRUE;
}

EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* client) {
    static_cast<WebRoomClient*>(client)->SocketClosed(e->socket, e->wasClean, e->code, e->reason);
    return EM_TRUE;
}

// An error is always followed by a close, which carries what there is to know.
EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void*) { return EM_TRUE; }

void Forget(int socket) {
    // Unhooks the callbacks and frees the browser's object; what was sent before still goes
    // out, and the browser closes the connection.
    emscripten_websocket_close(socket, 1000, "");
    emscripten_websocket_delete(socket);
}

}  // namespace

// steady_ is declared before clock_ in the class, so it already exists when clock_ binds to it. A
// clock passed in is held by reference and must outlive this client.
WebRoomClient::WebRoomClient(const Clock* clock) : clock_(clock ? *clock : steady_) {}

WebRoomClient::~WebRoomClient() {
    CloseTransport();
    CloseSetAside();
}

bool WebRoomClient::OpenTransport(const ServiceSettings& settings) {
    const std::string& url = settings.address;
    if (!(url.rfind("ws://", 0) == 0 || url.rfind("wss://", 0) == 0) ||
        settings.heartbeatSeconds <= 0 || settings.timeoutSeconds <= 0)
        return false;
    // The settings are checked before this, so a refused address leaves the present connection
    // alone; from here on the old one is gone even if the new socket cannot be made.
    CloseTransport();
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.protocols = nullptr;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) return false;
    emscripten_websocket_set_onopen_callback(socket, this, OnOpen);
    emscripten_websocket_set_onmessage_callback(socket, this, OnMessage);
    emscripten_websocket_set_onclose_callback(socket, this, OnClose);
    emscripten_websocket_set_onerror_callback(socket, this, OnError);
    socket_ = socket;
    open_ = false;
    settings_ = settings;
    openedAt_ = clock_.NowSeconds();
    events_.clear();
    return true;
}

void WebRoomClient::CloseTransport() {
    if (!socket_) return;
    Forget(socket_);
    socket_ = 0;
    open_ = false;
    events_.clear();
}

// Keeps the connection open under aside_, so that OpenTransport can make another without closing
// it. Only one can wait there: an earlier one is closed first.
void WebRoomClient::SetTransportAside() {
    CloseSetAside();
    // Its events are no longer this client's: they name another socket than socket_.
    aside_ = socket_;
    socket_ = 0;
    open_ = false;
    events_.clear();
}

void WebRoomClient::CloseSetAside() {
    if (!aside_) return;
    Forget(aside_);
    aside_ = 0;
}

void WebRoomClient::Transmit(const msg::ClientMessage& message) {
    if (!socket_ || !open_) return;
    emscripten_websocket_send_utf8_text(socket_, codec::Encode(message).c_str());
    heartbeat_.Sent(clock_.NowSeconds());
}

void WebRoomClient::SocketOpened(int socket) {
    if (socket == socket_) events_.push_back({Event::Kind::Opened, {}});
}

void WebRoomClient::SocketText(int socket, std::string text) {
    if (socket == socket_) events_.push_back({Event::Kind::Text, std::move(text)});
}

// Picks the cause when the browser reports the close, and queues it behind the events still
// waiting. Once open, a clean close with code 1008 gives Kicked, a clean 1000 gives ServerClosed,
// and an unclean 1006 gives ConnectionLost.
void WebRoomClient::SocketClosed(int socket, bool clean, unsigned short code,
                                 const std::string& reason) {
    if (socket != socket_) return;
    Event e{Event::Kind::Closed, {}};
    // What the native client says for the same endings.
    if (!open_ && !clean) {
        e.cause = DisconnectCause::ConnectFailed;
        e.text = "connect: the connection could not be made";
    } else if (clean) {
        e.cause =
            code == kPolicyViolation ? DisconnectCause::Kicked : DisconnectCause::ServerClosed;
        e.text = "closed by the service" + (reason.empty() ? std::string() : ": " + reason);
    } else {
        e.cause = DisconnectCause::ConnectionLost;
        e.text = "read: the connection was lost (code " + std::to_string(code) + ")";
    }
    events_.push_back(std::move(e));
}

void WebRoomClient::End(DisconnectCause cause, const std::string& detail) {
    CloseTransport();
    TransportClosed(cause, detail);
}

void WebRoomClient::PollTransport() {
    while (socket_ && !events_.empty()) {
        // Moved out of the queue first, since a handler that closes the transport clears events_
        // while e.text is still in use.
        Event e = std::move(events_.front());
        events_.pop_front();
        switch (e.kind) {
            case Event::Kind::Opened:
                // Set before TransportOpened, so that a message sent from there passes the check
                // in Transmit.
                open_ = true;
                heartbeat_.Start(clock_.NowSeconds());
                TransportOpened();
                break;
            case Event::Kind::Text: {
                heartbeat_.Heard(clock_.NowSeconds());
                auto decoded = codec::DecodeServer(e.text);
                if (!decoded.message)
                    return End(DisconnectCause::ConnectionLost,
                               "the service sent a bad message: " + decoded.error);
                Receive(std::move(*decoded.message));
                break;
            }
            case Event::Kind::Closed:
                return End(e.cause, e.text);
        }
    }
    // The handlers above may have closed the transport, and then there is nothing left to time.
    if (!socket_) return;
    const double now = clock_.NowSeconds();
    if (!open_) {
        if (now - openedAt_ >= settings_.connectTimeoutSeconds)
            End(DisconnectCause::ConnectFailed, "connect: timed out");
        return;
    }
    heartbeat_.Beat(
        now, settings_, [this] { Transmit(msg::Ping{}); },
        [this](const std::string& detail) { End(DisconnectCause::ServerTimeout, detail); });
}

}  // namespace bv
