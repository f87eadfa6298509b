// Serves a simulated VXI-11 gateway over TCP on a background thread: the
// port mapper on the port asked for, the core channel and the abort channel
// each on a free port of the same host.
//
// The gateway, and the bus and devices behind it, belong to whoever builds
// the server. The server makes every call into them on its own thread under
// one mutex; withBus() lets a test look at them under that mutex while the
// server runs.
//
// Each channel serves one connection at a time; another waits in the listen
// queue until the one before ends. A connection whose record goes over the
// record cap, or whose fault drops it, is closed and the next one served; so
// is one whose client closes it while a late reply is held back, and one on
// the port mapper or the core channel that sends no call within the
// first-call limit of its start, as it would otherwise keep every client
// after it waiting for good. (A client keeps its abort channel open, idle,
// for as long as its link.)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sim/vxi11/SimGateway.h"

namespace orvane::sim::vxi11 {

// Where to serve a gateway: the text "vxi11:tcp:HOST:PORT" (HOST a name, an
// IPv4 address or an IPv6 address in brackets; PORT 0 to 65535, 0 for a
// free one), PORT the port mapper's.
struct GatewayTarget {
    std::string host;  // without brackets
    std::uint16_t port = 0;

    bool operator==(const GatewayTarget&) const = default;
};

// Reads a gateway target; nullopt when the text is not of its form, with why in why when that is given.
std::optional<GatewayTarget> ParseGatewayTarget(std::string_view text, std::string* why = nullptr);

class GatewayServer {
public:
    // How long a new connection may take to send its first whole call.
    static constexpr std::chrono::milliseconds kFirstCallLimit{5000};

    // Listens on host and port (0: a free one) for the port mapper; throws std::system_error when it cannot.
    static std::unique_ptr<GatewayServer> tcp(SimGateway& gateway, const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds firstCallLimit = kFirstCallLimit);

    virtual ~GatewayServer() = default;
    GatewayServer(const GatewayServer&) = delete;
    GatewayServer& operator=(const GatewayServer&) = delete;

    // Where the port mapper serves: "tcp:127.0.0.1:40123" or "tcp:[::1]:40123".
    virtual std::string address() const = 0;
    // Where the core channel serves, in the same form.
    virtual std::string coreAddress() const = 0;
    // Where the abort channel serves, in the same form.
    virtual std::string abortAddress() const = 0;

    // Ends the serving thread and closes what it listens on; waits for a call under way. Idempotent.
    virtual void stop() = 0;

    // Runs f under the mutex of the gateway and the bus; returns what f returns.
    template <typename F>
    decltype(auto) withBus(F&& f) {
        std::lock_guard lock(busMutex_);
        return std::forward<F>(f)();
    }

protected:
    GatewayServer() = default;

    std::mutex busMutex_;
};

}  // namespace orvane::sim::vxi11
