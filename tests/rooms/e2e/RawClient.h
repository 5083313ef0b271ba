#pragma once
// A WebSocket client of the tests that sends and reads the room messages as raw JSON texts,
// including what the network client never sends.

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <string>

namespace bv {

struct RawClient {
    using tcp = boost::asio::ip::tcp;

    boost::asio::io_context ioc;
    boost::beast::websocket::stream<tcp::socket> ws{ioc};
    explicit RawClient(int port, int receiveBuffer = 0, const char* source = nullptr) {
        tcp::socket& sock = ws.next_layer();
        sock.open(tcp::v4());
        // Another address of the loopback range: another client as far as the server knows.
        if (source) sock.bind({boost::asio::ip::make_address(source), 0});
        if (receiveBuffer > 0)
            sock.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        timeval tv{10, 0};
        setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sock.connect(
            {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        sock.set_option(tcp::no_delay(true));
        ws.handshake("127.0.0.1", "/");
        ws.text(true);
    }
    void Send(const std::string& text) { ws.write(boost::asio::buffer(text)); }
    // The next message, or "" when the connection has ended.
    std::string Read() {
        boost::beast::flat_buffer b;
        boost::beast::error_code ec;
        ws.read(b, ec);
        return ec ? "" : boost::beast::buffers_to_string(b.data());
    }
};

}  // namespace bv
