// A raw TCP client for the tests of the simulated peers' servers: it sends
// bytes as given and reads with a deadline, knowing nothing of what the
// bytes mean.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::support {

using Deadline = std::chrono::steady_clock::time_point;

// The moment ms from now.
inline Deadline In(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

class TcpClient {
public:
    // Connects to port on the loopback; false when nothing takes it.
    bool connect(std::uint16_t port) {
        return connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    // Connects to a server's address as the servers give it, "tcp:127.0.0.1:40123"; false when nothing takes it.
    bool connect(const std::string& address) {
        const auto colon = address.rfind(':');
        return connect(asio::ip::tcp::endpoint(asio::ip::make_address(address.substr(4, colon - 4)),
                                               static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)))));
    }
    void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void close() { socket_.close(); }

    // Reads until `count` bytes came, the peer closed (closed set) or the deadline passed; never more than count.
    std::string read(std::size_t count, Deadline deadline, bool* closed = nullptr) {
        std::string got;
        bool ended = false;
        while (got.size() < count && !ended && std::chrono::steady_clock::now() < deadline) {
            std::vector<char> buffer(count - got.size());
            bool done = false;
            socket_.async_read_some(asio::buffer(buffer), [&](const asio::error_code& error, std::size_t n) {
                done = true;
                got.append(buffer.data(), n);
                if (error) ended = true;
            });
            io_.restart();
            io_.run_until(deadline);
            if (!done) {
                socket_.cancel();
                io_.restart();
                io_.run();
            }
        }
        if (closed) *closed = ended;
        return got;
    }

private:
    bool connect(const asio::ip::tcp::endpoint& at) {
        asio::error_code error;
        socket_.connect(at, error);
        return !error;
    }

    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
};

}  // namespace orvane::support
