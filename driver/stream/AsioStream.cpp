#include "driver/stream/AsioStream.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <asio.hpp>

namespace orvane::driver {

namespace {

using std::chrono::milliseconds;

// How long a cancelled operation may take to hand its handler back.
constexpr milliseconds kCancelWait{1000};

StreamResult Lost(std::string message) { return {StreamStatus::Lost, std::move(message)}; }

// One serial port or TCP socket with the I/O context that runs its operations.
template <typename Object>
class AsioStream final : public ByteStream {
public:
    AsioStream(std::unique_ptr<asio::io_context> io, Object object) : io_(std::move(io)), object_(std::move(object)) {}

    StreamResult write(std::string_view data, milliseconds timeout) override {
        return run(
            timeout, [&](auto handler) { asio::async_write(object_, asio::buffer(data), handler); },
            [](std::size_t) {});
    }

    StreamResult read(std::string& in, milliseconds timeout) override {
        return run(
            timeout, [&](auto handler) { object_.async_read_some(asio::buffer(chunk_), handler); },
            [&](std::size_t n) { in.append(chunk_.data(), n); });
    }

private:
    // Starts one operation, runs it until it completes or timeout passes, and cancels it there.
    template <typename Start, typename Take>
    StreamResult run(milliseconds timeout, Start start, Take take) {
        if (dead_) return Lost(dead_message_);
        bool done = false;
        asio::error_code result;
        std::size_t bytes = 0;
        start([&](const asio::error_code& ec, std::size_t n) {
            done = true;
            result = ec;
            bytes = n;
        });
        io_->restart();
        io_->run_for(timeout < milliseconds::zero() ? milliseconds::zero() : timeout);
        bool cancelled = false;
        if (!done) {
            cancelled = true;
            asio::error_code ignored;
            object_.cancel(ignored);
            io_->restart();
            io_->run_for(kCancelWait);
            if (!done) {
                // The handler still refers to this call's locals: the context must never run again.
                return die("the operation could not be cancelled");
            }
        }
        take(bytes);
        if (!result) return {};
        // A cancel of our own is the time-out; an abort nobody asked for (a device that went away) is not.
        if (result == asio::error::operation_aborted && cancelled) return {StreamStatus::TimedOut, {}};
        if (result == asio::error::eof) return die(std::string(kPeerClosed));
        return die(result.message());
    }

    StreamResult die(std::string message) {
        dead_ = true;
        dead_message_ = std::move(message);
        asio::error_code ignored;
        object_.close(ignored);
        return Lost(dead_message_);
    }

    std::unique_ptr<asio::io_context> io_;  // first: the object is made on it and goes before it
    Object object_;
    std::array<char, 4096> chunk_{};
    bool dead_ = false;
    std::string dead_message_;
};

}  // namespace

StreamOpening OpenSerialStream(const std::string& port) {
    auto io = std::make_unique<asio::io_context>();
    asio::serial_port serial(*io);
#ifdef _WIN32
    // The device namespace: the short form reaches COM1 to COM9 only.
    const std::string path = "\\\\.\\" + port;
#else
    const std::string& path = port;
#endif
    asio::error_code ec;
    // Asio opens the port raw: no echo, no line editing, no translation of CR or LF.
    serial.open(path, ec);
    if (!ec) serial.set_option(asio::serial_port_base::baud_rate(115200), ec);
    if (!ec) serial.set_option(asio::serial_port_base::character_size(8), ec);
    if (!ec) serial.set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none), ec);
    if (!ec) serial.set_option(asio::serial_port_base::stop_bits(asio::serial_port_base::stop_bits::one), ec);
    if (!ec) serial.set_option(asio::serial_port_base::flow_control(asio::serial_port_base::flow_control::none), ec);
    if (ec) return {nullptr, ec.message()};
    return {std::make_unique<AsioStream<asio::serial_port>>(std::move(io), std::move(serial)), {}};
}

StreamOpening OpenTcpStream(const std::string& host, std::uint16_t port, milliseconds timeout) {
    using asio::ip::tcp;
    auto io = std::make_unique<asio::io_context>();
    tcp::resolver resolver(*io);
    tcp::socket socket(*io);
    std::optional<asio::error_code> outcome;
    resolver.async_resolve(
        host, std::to_string(port), [&](const asio::error_code& ec, tcp::resolver::results_type found) {
            if (ec) {
                outcome = ec;
                return;
            }
            asio::async_connect(socket, found,
                                [&](const asio::error_code& connected, const tcp::endpoint&) { outcome = connected; });
        });
    io->run_for(timeout);
    if (!outcome) {
        resolver.cancel();
        asio::error_code ignored;
        socket.close(ignored);
        io->restart();
        io->run_for(kCancelWait);
        return {nullptr, "no connection within " + std::to_string(timeout.count()) + " ms"};
    }
    asio::error_code ec = *outcome;
    if (!ec) socket.set_option(tcp::no_delay(true), ec);
    if (ec) return {nullptr, ec.message()};
    return {std::make_unique<AsioStream<tcp::socket>>(std::move(io), std::move(socket)), {}};
}

}  // namespace orvane::driver
