// Serves a simulated adapter to one host at a time on a background thread:
// on a TCP port (the tests use loopback), as the Ethernet adapter does, or
// (not on Windows) on a pseudo-terminal, as the USB adapter's virtual serial
// port.
//
// The adapter, and the bus and devices behind it, belong to whoever builds
// the server. The server makes every call into them on its own thread under
// one mutex; withBus() lets a test look at them under that mutex while the
// server runs.
//
// TCP: one connection at a time; a second one waits in the listen queue
// until the first ends, and is then served. A dropped connection is closed
// and the server waits for the next. The lines a host sent are served one at
// a time, and a host that has closed its end is served no longer: the rest
// of what it sent still reaches the bus, at once, and the next is served.
//
// Pseudo-terminal: the server keeps a descriptor of the slave side open
// itself, so clients may come and go without the master seeing a hang-up.
// A dropped connection closes the pseudo-terminal, as a pulled USB cable
// takes the port away, and the server opens a new one, at a new path.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/adapter/AdapterTarget.h"
#include "sim/adapter/SimAdapter.h"

namespace orvane::sim {

// Where to serve an adapter, and which: the text "[prologix:|ar488:]tcp:HOST:PORT"
// (HOST a name, an IPv4 address or an IPv6 address in brackets; PORT 0 to
// 65535, 0 for a free one) or "[prologix:|ar488:]pty"; prologix when unnamed.
struct ServeTarget {
    enum class Transport { Tcp, Pty };

    driver::AdapterKind kind = driver::AdapterKind::Prologix;
    Transport transport = Transport::Tcp;
    std::string host;  // Tcp: without brackets
    std::uint16_t port = 0;

    bool operator==(const ServeTarget&) const = default;
};

// Reads a serve target; nullopt when the text is none of its forms on this
// platform (no pty on Windows), with why in why when that is given.
std::optional<ServeTarget> ParseServeTarget(std::string_view text, std::string* why = nullptr);

class AdapterServer {
public:
    // Listens on host (a name or an address) and port, 0 for a free one; throws std::system_error when it cannot.
    static std::unique_ptr<AdapterServer> tcp(SimAdapter& adapter, const std::string& host, std::uint16_t port);
    // Serves at the target's transport (its kind is the adapter's business); throws std::system_error.
    static std::unique_ptr<AdapterServer> serve(SimAdapter& adapter, const ServeTarget& target);
#ifndef _WIN32
    // Opens a pseudo-terminal and serves its slave side; throws std::system_error when it cannot.
    static std::unique_ptr<AdapterServer> pty(SimAdapter& adapter);
#endif

    virtual ~AdapterServer() = default;
    AdapterServer(const AdapterServer&) = delete;
    AdapterServer& operator=(const AdapterServer&) = delete;

    // Where it serves now: "tcp:127.0.0.1:40123", "tcp:[::1]:40123", or the slave's path "/dev/pts/5".
    virtual std::string address() const = 0;

    // Ends the serving thread and closes what it listens on; waits for a command under way. Idempotent.
    virtual void stop() = 0;

    // Runs f under the mutex of the adapter and the bus; returns what f returns.
    template <typename F>
    decltype(auto) withBus(F&& f) {
        std::lock_guard lock(busMutex_);
        return std::forward<F>(f)();
    }

protected:
    explicit AdapterServer(SimAdapter& adapter) : adapter_(adapter) {}

    // The adapter's answer to bytes from the host, under the mutex; dropped: the connection is to end after it.
    std::string answerHost(std::string_view bytes, bool& dropped);
    // A new host connection, under the mutex.
    void connected();
    // The host closed its end, under the mutex.
    void hostGone();

private:
    SimAdapter& adapter_;
    std::mutex busMutex_;
};

}  // namespace orvane::sim
