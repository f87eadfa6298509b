#include "sim/adapter/AdapterServer.h"

#include "driver/adapter/AdapterTarget.h"
#include "driver/stream/TcpEndpoint.h"

#include <array>
#include <asio.hpp>
#include <system_error>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orvane::sim {

std::optional<ServeTarget> ParseServeTarget(std::string_view text, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<ServeTarget> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    ServeTarget target;
    const auto colon = text.find(':');
    const auto kind = colon == std::string_view::npos ? std::nullopt : driver::AdapterKindNamed(text.substr(0, colon));
    if (kind) {
        target.kind = *kind;
        text.remove_prefix(colon + 1);
    }
    if (text == "pty") {
#ifdef _WIN32
        return refuse("no pseudo-terminal on Windows; serve on tcp:HOST:PORT");
#else
        target.transport = ServeTarget::Transport::Pty;
        return target;
#endif
    }
    constexpr std::string_view tcp = "tcp:";
    if (text.substr(0, tcp.size()) != tcp) {
        if (!kind && colon != std::string_view::npos && text.substr(colon + 1, tcp.size()) == tcp) {
            return refuse(driver::UnknownAdapterKind(text.substr(0, colon)));
        }
        return refuse("not [prologix:|ar488:]tcp:HOST:PORT or [prologix:|ar488:]pty");
    }
    std::string wrong;
    const auto endpoint = driver::ParseTcpEndpoint(
        text.substr(tcp.size()), {0, std::nullopt, "no port: tcp:HOST:PORT, PORT 0 for a free one"}, wrong);
    if (!endpoint) return refuse(std::move(wrong));
    target.transport = ServeTarget::Transport::Tcp;
    target.host = endpoint->host;
    target.port = endpoint->port;
    return target;
}

std::string AdapterServer::answerHost(std::string_view bytes, bool& dropped) {
    std::lock_guard lock(busMutex_);
    std::string out = adapter_.take(bytes);
    dropped = adapter_.dropped();
    return out;
}

void AdapterServer::connected() {
    std::lock_guard lock(busMutex_);
    adapter_.connected();
}

void AdapterServer::hostGone() {
    std::lock_guard lock(busMutex_);
    adapter_.hostGone();
}

namespace {

constexpr std::size_t kChunk = 4096;

class TcpServer final : public AdapterServer {
public:
    TcpServer(SimAdapter& adapter, const std::string& host, std::uint16_t port)
        : AdapterServer(adapter), acceptor_(io_), socket_(io_) {
        asio::ip::tcp::resolver resolver(io_);
        const auto endpoints = resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service);
        const asio::ip::tcp::endpoint wanted = *endpoints.begin();
        acceptor_.open(wanted.protocol());
#ifndef _WIN32
        // A port left in TIME_WAIT by an earlier run may be taken again; on
        // Windows the same option would let two servers share one port.
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
        acceptor_.bind(wanted);
        acceptor_.listen();
        const auto local = acceptor_.local_endpoint();
        const auto ip = local.address();
        address_ =
            "tcp:" + (ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()) + ":" + std::to_string(local.port());
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~TcpServer() override { stop(); }

    std::string address() const override { return address_; }

    void stop() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
        asio::error_code ignored;
        socket_.close(ignored);
        acceptor_.close(ignored);
    }

private:
    void accept() {
        acceptor_.async_accept(socket_, [this](const asio::error_code& error) {
            if (error) return;
            connected();
            read();
        });
    }

    void read() {
        socket_.async_read_some(asio::buffer(in_), [this](const asio::error_code& error, std::size_t n) {
            if (error) return closeAndAccept();
            pending_.append(in_.data(), n);
            serveNext();
        });
    }

    // Serves what came up to its next line end, one piece at a time, then
    // reads on: a read waits on the bus, and a host that closed while it
    // waited must not keep the next one waiting behind every read it asked for.
    void serveNext() {
        if (pending_.empty()) return read();
        if (hostClosed()) {
            // What it sent still reaches the bus, without waiting for answers nobody takes.
            hostGone();
            bool dropped = false;
            answerHost(std::exchange(pending_, {}), dropped);
            return closeAndAccept();
        }
        const auto end = pending_.find('\n');
        const std::size_t size = end == std::string::npos ? pending_.size() : end + 1;
        const std::string piece = pending_.substr(0, size);
        pending_.erase(0, size);
        bool dropped = false;
        out_ = answerHost(piece, dropped);
        if (out_.empty()) return dropped ? closeAndAccept() : serveNext();
        asio::async_write(socket_, asio::buffer(out_), [this, dropped](const asio::error_code& e, std::size_t) {
            if (e || dropped) return closeAndAccept();
            serveNext();
        });
    }

    // Whether the host has closed its end; what it sent meanwhile is added to pending_.
    bool hostClosed() {
        asio::error_code error;
        socket_.non_blocking(true, error);
        while (!error) {
            const std::size_t n = socket_.read_some(asio::buffer(in_), error);
            pending_.append(in_.data(), n);
        }
        return error != asio::error::would_block && error != asio::error::try_again;
    }

    void closeAndAccept() {
        pending_.clear();
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        accept();
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    std::array<char, kChunk> in_{};
    std::string pending_;  // bytes from the host not served yet
    std::string out_;
    std::string address_;
    std::thread thread_;
};

#ifndef _WIN32

std::system_error Failure(const char* what) { return std::system_error(errno, std::generic_category(), what); }

class PtyServer final : public AdapterServer {
public:
    explicit PtyServer(SimAdapter& adapter) : AdapterServer(adapter) {
        if (pipe(stop_) != 0) throw Failure("pipe");
        try {
            std::lock_guard lock(pathMutex_);
            open();
        } catch (...) {
            closeStopPipe();
            throw;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~PtyServer() override { stop(); }

    std::string address() const override {
        std::lock_guard lock(pathMutex_);
        return path_;
    }

    void stop() override {
        if (thread_.joinable()) {
            const char wake = 0;
            (void)!write(stop_[1], &wake, 1);
            thread_.join();
        }
        closePty();
        closeStopPipe();
    }

private:
    // Opens a new pseudo-terminal; called with pathMutex_ held.
    void open() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0) throw Failure("posix_openpt");
        std::array<char, 128> name{};
        if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name.data(), name.size()) != 0) {
            const auto failure = Failure("pseudo-terminal");
            closePty();
            throw failure;
        }
        // The server's own hold on the slave side: without it the master
        // would see a hang-up whenever no client has the port open.
        slave_ = ::open(name.data(), O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            const auto failure = Failure(name.data());
            closePty();
            throw failure;
        }
        // Bytes pass as they are: no echo, no line editing, no CR LF mapping.
        termios raw{};
        if (tcgetattr(slave_, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(slave_, TCSANOW, &raw);
        }
        path_ = name.data();
    }

    void closePty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
    }

    void closeStopPipe() {
        for (int& fd : stop_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    // Replaces the pseudo-terminal by a new one: the old port is gone for its client.
    bool reopen() {
        {
            // Whoever asks for the address meanwhile gets the new one.
            std::lock_guard lock(pathMutex_);
            closePty();
            try {
                open();
            } catch (const std::system_error&) {
                return false;
            }
        }
        connected();
        return true;
    }

    void run() {
        std::array<char, kChunk> in{};
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{master_, POLLIN, 0}, pollfd{stop_[0], POLLIN, 0}};
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                if (!reopen()) return;
                continue;
            }
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(master_, in.data(), in.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (!reopen()) return;
                continue;
            }
            bool dropped = false;
            const std::string out = answerHost(std::string_view(in.data(), static_cast<std::size_t>(n)), dropped);
            writeAll(out);
            if (dropped) {
                // Let the client read what went before the drop, then pull the port.
                if (!out.empty()) awaitTaken();
                if (!reopen()) return;
            }
        }
    }

    // Waits, for a while at most, until the client has read what was written
    // for it: the bytes reach the slave side a moment after the write, and
    // leave it as the client reads them.
    void awaitTaken() {
        constexpr int kArriveMs = 100;
        constexpr int kTakeMs = 2000;
        bool arrived = false;
        for (int waited = 0; waited < (arrived ? kTakeMs : kArriveMs); ++waited) {
            int pending = 0;
            if (ioctl(slave_, FIONREAD, &pending) != 0) return;
            if (pending > 0) {
                arrived = true;
            } else if (arrived) {
                return;
            }
            poll(nullptr, 0, 1);
        }
    }

    void writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex pathMutex_;
    std::string path_;
    std::thread thread_;
};

#endif

}  // namespace

std::unique_ptr<AdapterServer> AdapterServer::tcp(SimAdapter& adapter, const std::string& host, std::uint16_t port) {
    return std::make_unique<TcpServer>(adapter, host, port);
}

std::unique_ptr<AdapterServer> AdapterServer::serve(SimAdapter& adapter, const ServeTarget& target) {
#ifndef _WIN32
    if (target.transport == ServeTarget::Transport::Pty) return pty(adapter);
#endif
    return tcp(adapter, target.host, target.port);
}

#ifndef _WIN32
std::unique_ptr<AdapterServer> AdapterServer::pty(SimAdapter& adapter) { return std::make_unique<PtyServer>(adapter); }
#endif

}  // namespace orvane::sim
