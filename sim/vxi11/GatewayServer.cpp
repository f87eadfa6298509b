#include "sim/vxi11/GatewayServer.h"

#include <array>
#include <asio.hpp>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "driver/stream/TcpEndpoint.h"
#include "sim/vxi11/PortMapper.h"

namespace orvane::sim::vxi11 {

namespace {

constexpr std::size_t kChunk = 4096;

std::string AddressText(const asio::ip::tcp::endpoint& local) {
    const auto ip = local.address();
    return "tcp:" + (ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()) + ":" + std::to_string(local.port());
}

// One RPC channel: an acceptor and the one connection it serves, record by record.
class Channel {
public:
    using Answerer = std::function<RpcAnswer(std::string_view record)>;

    Channel(asio::io_context& io, const asio::ip::tcp::endpoint& at, Answerer answer, std::function<void()> connected,
            std::optional<std::chrono::milliseconds> firstCallLimit)
        : acceptor_(io),
          socket_(io),
          timer_(io),
          firstCall_(io),
          answer_(std::move(answer)),
          connected_(std::move(connected)),
          firstCallLimit_(firstCallLimit) {
        acceptor_.open(at.protocol());
#ifndef _WIN32
        // A port left in TIME_WAIT by an earlier run may be taken again; on
        // Windows the same option would let two servers share one port.
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
        acceptor_.bind(at);
        acceptor_.listen();
        address_ = AddressText(acceptor_.local_endpoint());
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    const std::string& address() const { return address_; }

    void accept() {
        acceptor_.async_accept(socket_, [this](const asio::error_code& error) {
            if (error) return;
            records_ = RecordReader();
            if (connected_) connected_();
            // Counted per connection: a handler already due when the timer is cancelled must not close the next one.
            const std::uint64_t connection = ++connection_;
            called_ = false;
            if (firstCallLimit_) {
                firstCall_.expires_after(*firstCallLimit_);
                firstCall_.async_wait([this, connection](const asio::error_code& error) {
                    if (error || connection != connection_ || called_) return;
                    closeAndAccept();
                });
            }
            serveNext();
        });
    }

    void close() {
        asio::error_code ignored;
        timer_.cancel();
        firstCall_.cancel();
        socket_.close(ignored);
        acceptor_.close(ignored);
    }

private:
    // Answers the records already in, one after the other, then reads on.
    void serveNext() {
        auto record = records_.next();
        if (!record) return read();
        called_ = true;
        firstCall_.cancel();
        RpcAnswer answer = answer_(*record);
        if (!answer.bytes) return serveNext();
        out_ = std::move(*answer.bytes);
        if (answer.drop) out_.resize(answer.partial);
        const bool drop = answer.drop;
        if (answer.delayMs == 0) return send(drop);
        delaying_ = true;
        timer_.expires_after(std::chrono::milliseconds(answer.delayMs));
        timer_.async_wait([this, drop, connection = connection_](const asio::error_code& error) {
            if (error || connection != connection_) return;
            delaying_ = false;
            asio::error_code ignored;
            socket_.cancel(ignored);  // the watch for the client's end
            send(drop);
        });
        watchWhileDelaying();
    }

    // While a reply is held back, a client that gives up and closes ends
    // the connection at once: the next one, often the same client again,
    // is served without waiting for a reply nobody reads.
    void watchWhileDelaying() {
        socket_.async_read_some(asio::buffer(in_),
                                [this, connection = connection_](const asio::error_code& error, std::size_t n) {
                                    if (connection != connection_) return;
                                    // Calls sent meanwhile are kept for their turn, even those that came as the delay ended.
                                    if (!error && !records_.take(std::string_view(in_.data(), n)))
                                        return closeAndAccept();
                                    if (!delaying_) return;
                                    if (error) return closeAndAccept();
                                    watchWhileDelaying();
                                });
    }

    void send(bool drop) {
        asio::async_write(socket_, asio::buffer(out_),
                          [this, drop, connection = connection_](const asio::error_code& error, std::size_t) {
                              if (connection != connection_) return;
                              if (error || drop) return closeAndAccept();
                              serveNext();
                          });
    }

    void read() {
        // A read the first-call limit cut short belongs to a connection already ended.
        socket_.async_read_some(asio::buffer(in_),
                                [this, connection = connection_](const asio::error_code& error, std::size_t n) {
                                    if (connection != connection_) return;
                                    if (error) return closeAndAccept();
                                    if (!records_.take(std::string_view(in_.data(), n))) return closeAndAccept();
                                    serveNext();
                                });
    }

    void closeAndAccept() {
        ++connection_;
        delaying_ = false;
        timer_.cancel();
        firstCall_.cancel();
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        accept();
    }

    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer firstCall_;  // ends a connection that sends no call
    Answerer answer_;
    std::function<void()> connected_;
    std::optional<std::chrono::milliseconds> firstCallLimit_;  // none: the connection may wait for its first call
    std::uint64_t connection_ = 0;                             // counts the connections begun and ended
    bool called_ = false;                                      // it sent a whole call
    bool delaying_ = false;                                    // a reply is held back by a Delay fault
    RecordReader records_;
    std::array<char, kChunk> in_{};
    std::string out_;
    std::string address_;
};

class TcpGatewayServer final : public GatewayServer {
public:
    TcpGatewayServer(SimGateway& gateway, const std::string& host, std::uint16_t port,
                     std::chrono::milliseconds firstCallLimit) {
        asio::ip::tcp::resolver resolver(io_);
        const auto endpoints = resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service);
        const asio::ip::tcp::endpoint wanted = *endpoints.begin();
        const asio::ip::tcp::endpoint anyPort(wanted.address(), 0);
        // The port mapper's own port first: it is the one asked for, and the one that may be taken.
        mapperChannel_.emplace(
            io_, wanted, [this](std::string_view record) { return answerLocked(mapper_, record); }, nullptr,
            firstCallLimit);
        core_.emplace(
            io_, anyPort,
            [this, &gateway](std::string_view record) {
                std::lock_guard lock(busMutex_);
                return gateway.answer(record);
            },
            [this, &gateway] {
                std::lock_guard lock(busMutex_);
                gateway.connected();
            },
            firstCallLimit);
        abort_.emplace(
            io_, anyPort,
            [this, &gateway](std::string_view record) {
                std::lock_guard lock(busMutex_);
                return gateway.answerAbort(record);
            },
            // A client opens the abort channel with its link and calls on it only to abort, maybe never.
            nullptr, std::nullopt);
        mapper_.emplace(core_->port());
        {
            std::lock_guard lock(busMutex_);
            gateway.setAbortPort(abort_->port());
        }
        mapperChannel_->accept();
        core_->accept();
        abort_->accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~TcpGatewayServer() override { stop(); }

    std::string address() const override { return mapperChannel_->address(); }
    std::string coreAddress() const override { return core_->address(); }
    std::string abortAddress() const override { return abort_->address(); }

    void stop() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
        for (auto* channel : {&mapperChannel_, &core_, &abort_}) {
            if (*channel) (*channel)->close();
        }
    }

private:
    RpcAnswer answerLocked(std::optional<PortMapper>& mapper, std::string_view record) {
        std::lock_guard lock(busMutex_);
        return AnswerRecord(record, {&*mapper});
    }

    asio::io_context io_;
    std::optional<PortMapper> mapper_;
    std::optional<Channel> mapperChannel_;
    std::optional<Channel> core_;
    std::optional<Channel> abort_;
    std::thread thread_;
};

}  // namespace

std::optional<GatewayTarget> ParseGatewayTarget(std::string_view text, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<GatewayTarget> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    constexpr std::string_view tcp = "vxi11:tcp:";
    if (text.substr(0, tcp.size()) != tcp) return refuse("not vxi11:tcp:HOST:PORT");
    std::string wrong;
    const auto endpoint = driver::ParseTcpEndpoint(
        text.substr(tcp.size()), {0, std::nullopt, "no port: vxi11:tcp:HOST:PORT, PORT 0 for a free one"}, wrong);
    if (!endpoint) return refuse(std::move(wrong));
    return GatewayTarget{endpoint->host, endpoint->port};
}

std::unique_ptr<GatewayServer> GatewayServer::tcp(SimGateway& gateway, const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds firstCallLimit) {
    return std::make_unique<TcpGatewayServer>(gateway, host, port, firstCallLimit);
}

}  // namespace orvane::sim::vxi11
