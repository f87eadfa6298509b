// The simulated adapter served to a raw client over loopback TCP and over a
// pseudo-terminal: what the client writes reaches the adapter and its
// answers come back, clients follow one another, a drop ends the connection,
// and stop() ends the serving.
#include "sim/adapter/AdapterServer.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "driver/adapter/AdapterTarget.h"
#include "sim/Clock.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TcpClient.h"
#include "sim/SimBus.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using support::Deadline;
using support::In;
using support::TcpClient;

constexpr char kEot = 4;
const std::string kVersion = sim::VersionLine(orvane::driver::AdapterKind::Prologix) + "\r\n";
// The driver's set-up, then a query to the device at 7 and its read.
const std::string kExchange =
    "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 4\n++addr 7\n"
    "MotionAll?\x1b\r\x1b\n\n++read eoi\n";

class AdapterServerTest : public testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::ScriptedDevice device;
    std::optional<sim::SimAdapter> adapter;

    void SetUp() override {
        bus.attach(7, device);
        adapter.emplace(bus, orvane::driver::AdapterKind::Prologix,
                        [this](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); });
    }
};

TEST(ServeTargetTest, ReadsTheFormsAndRefusesTheRest) {
    using Firmware = orvane::driver::AdapterKind;
    using Tcp = sim::ServeTarget;
    const auto tcp = [](Firmware f, std::string host, std::uint16_t port) {
        return sim::ServeTarget{f, Tcp::Transport::Tcp, std::move(host), port};
    };
    struct Case {
        const char* text;
        std::optional<sim::ServeTarget> target;
    };
    const std::vector<Case> cases{
        {"tcp:127.0.0.1:0", tcp(Firmware::Prologix, "127.0.0.1", 0)},
        {"prologix:tcp:localhost:1234", tcp(Firmware::Prologix, "localhost", 1234)},
        {"ar488:tcp:[::1]:65535", tcp(Firmware::Ar488, "::1", 65535)},
        {"tcp:127.0.0.1:65536", std::nullopt},
        {"tcp:127.0.0.1:", std::nullopt},
        {"tcp:127.0.0.1", std::nullopt},
        {"tcp::1234", std::nullopt},
        {"tcp:::1:1234", std::nullopt},
        {"tcp:127.0.0.1:+1", std::nullopt},
        {"tcp:a b:1", std::nullopt},
        {"ar488:prologix:tcp:h:1", std::nullopt},
        {"udp:127.0.0.1:1", std::nullopt},
        {"", std::nullopt},
#ifdef _WIN32
        {"pty", std::nullopt},
#else
        {"pty", sim::ServeTarget{Firmware::Prologix, Tcp::Transport::Pty, "", 0}},
        {"ar488:pty", sim::ServeTarget{Firmware::Ar488, Tcp::Transport::Pty, "", 0}},
        {"pty:", std::nullopt},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sim::ParseServeTarget(c.text), c.target);
    }
}

// The two programs read the host of a tcp: target with one reader: a host
// that one of them refuses, the other refuses for the same reason.
TEST(ServeTargetTest, RefusesAHostForTheReasonTheControlProgramGives) {
    for (const char* rest : {":1", "-host:1", "ho_st:1", "a b:1", "::1:1", "[::1", "[::1]x", "[host]:1", "[::1]:"}) {
        SCOPED_TRACE(rest);
        std::string served, driven;
        EXPECT_EQ(sim::ParseServeTarget(std::string("ar488:tcp:") + rest, &served), std::nullopt);
        EXPECT_EQ(driver::ParseAdapterTarget(std::string("ar488:tcp:") + rest, &driven), std::nullopt);
        EXPECT_EQ(served, driven);
        EXPECT_FALSE(served.empty());
    }
}

// A host that asks for 200 reads and closes before their answers: what it
// sent still reaches the bus, but no read waits out its time-out for it, and
// the next host is served at once. The bus's clock tells how long the reads
// waited; the server takes the first host only once it has gone.
TEST_F(AdapterServerTest, AHostThatHasGoneIsServedNoLonger) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    std::string lines = "++mode 1\n++read_tmo_ms 500\n++addr 7\nStop\n++addr 9\n";
    for (int i = 0; i < 200; ++i) lines += "++read eoi\n";
    std::int64_t closedAt = 0;
    {
        TcpClient gone;
        server->withBus([&] {
            ASSERT_TRUE(gone.connect(server->address()));
            gone.send(lines);
            gone.close();
            closedAt = clock.nowUs();
        });
    }
    TcpClient next;
    ASSERT_TRUE(next.connect(server->address()));
    next.send("++ver\n");
    EXPECT_EQ(next.read(kVersion.size(), In(5s)), kVersion);
    // 200 reads of 500 ms each would be 100 s on the bus.
    EXPECT_LT(server->withBus([&] { return clock.nowUs(); }) - closedAt, 500'000);
    EXPECT_EQ(server->withBus([&] { return device.messages(); }), std::vector<std::string>{"Stop\r\n"});
    // The next host's reads wait as the adapter's time-out says again.
    server->withBus([&] { EXPECT_EQ(bus.receiveTimeoutMs(), 500u); });
}

TEST_F(AdapterServerTest, TcpServesAFreePortOnLoopback) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    const std::string address = server->address();
    ASSERT_EQ(address.rfind("tcp:127.0.0.1:", 0), 0u) << address;
    EXPECT_NE(address, "tcp:127.0.0.1:0");

    TcpClient client;
    ASSERT_TRUE(client.connect(address));
    server->withBus([&] { device.queueReply("0\r\n"); });
    client.send("++ver\n" + kExchange);
    const std::string expected = kVersion + "0\r\n" + kEot;
    EXPECT_EQ(client.read(expected.size(), In(5s)), expected);
    EXPECT_EQ(server->withBus([&] { return device.messages(); }), std::vector<std::string>{"MotionAll?\r\n"});
}

TEST_F(AdapterServerTest, TcpSecondClientWaitsUntilTheFirstLeaves) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    TcpClient first, second;
    ASSERT_TRUE(first.connect(server->address()));
    first.send("++ver\n");
    EXPECT_EQ(first.read(kVersion.size(), In(5s)), kVersion);

    ASSERT_TRUE(second.connect(server->address()));
    second.send("++ver\n");
    EXPECT_EQ(second.read(1, In(200ms)), "");
    first.close();
    EXPECT_EQ(second.read(kVersion.size(), In(5s)), kVersion);
}

TEST_F(AdapterServerTest, TcpDropEndsTheConnectionAfterPartOfTheReplyAndTheNextIsServed) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    server->withBus([&] { adapter->injectFault(sim::FaultOn::Read, 1, sim::AdapterFault::drop(3)); });
    TcpClient client;
    ASSERT_TRUE(client.connect(server->address()));
    server->withBus([&] { device.queueReply("12345\r\n"); });
    // A line cut off by the drop is forgotten with the connection.
    client.send(kExchange + "++v");
    bool closed = false;
    EXPECT_EQ(client.read(100, In(5s), &closed), "123");
    EXPECT_TRUE(closed);

    TcpClient next;
    ASSERT_TRUE(next.connect(server->address()));
    next.send("er\n++ver\n");
    EXPECT_EQ(next.read(kVersion.size(), In(5s)), kVersion);
    EXPECT_EQ(server->withBus([&] { return device.messages().back(); }), "er");
}

TEST_F(AdapterServerTest, StopEndsTheServingWithAClientConnected) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    const std::string address = server->address();
    TcpClient client;
    ASSERT_TRUE(client.connect(address));
    client.send("++ver\n");
    EXPECT_EQ(client.read(kVersion.size(), In(5s)), kVersion);
    server->stop();
    bool closed = false;
    client.read(1, In(5s), &closed);
    EXPECT_TRUE(closed);
    TcpClient late;
    EXPECT_FALSE(late.connect(address));
    server->stop();
}

TEST_F(AdapterServerTest, TcpRefusesAPortInUse) {
    auto server = sim::AdapterServer::tcp(*adapter, "127.0.0.1", 0);
    const std::string address = server->address();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    EXPECT_THROW(sim::AdapterServer::tcp(*adapter, "127.0.0.1", port), std::system_error);
}

#ifndef _WIN32

// A raw client of the pseudo-terminal's slave side.
class PtyClient {
public:
    explicit PtyClient(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~PtyClient() { close(); }
    bool opened() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `count` bytes came, the port went away (gone set) or the deadline passed.
    std::string read(std::size_t count, Deadline deadline, bool* gone = nullptr) {
        std::string got;
        bool ended = false;
        while (got.size() < count && !ended) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ended = true;
            }
        }
        if (gone) *gone = ended;
        return got;
    }

private:
    int fd_;
};

TEST_F(AdapterServerTest, PtyServesTheSlaveSideToClientsInTurn) {
    auto server = sim::AdapterServer::pty(*adapter);
    const std::string path = server->address();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    {
        PtyClient client(path);
        ASSERT_TRUE(client.opened());
        server->withBus([&] { device.queueReply("0\r\n"); });
        client.send(kExchange);
        const std::string expected = std::string("0\r\n") + kEot;
        EXPECT_EQ(client.read(expected.size(), In(5s)), expected);
    }
    PtyClient next(path);
    ASSERT_TRUE(next.opened());
    next.send("++ver\r\n");
    EXPECT_EQ(next.read(kVersion.size(), In(5s)), kVersion);
    EXPECT_EQ(server->address(), path);
}

TEST_F(AdapterServerTest, PtyDropTakesThePortAwayAndANewOneServes) {
    auto server = sim::AdapterServer::pty(*adapter);
    const std::string path = server->address();
    server->withBus([&] { adapter->injectFault(sim::FaultOn::AnyCommand, 2, sim::AdapterFault::drop(4)); });
    PtyClient client(path);
    ASSERT_TRUE(client.opened());
    client.send("++ver\n++ver\n");
    bool gone = false;
    EXPECT_EQ(client.read(1000, In(5s), &gone), kVersion + "Prol");
    EXPECT_TRUE(gone);

    PtyClient next(server->address());
    ASSERT_TRUE(next.opened());
    next.send("++ver\n");
    EXPECT_EQ(next.read(kVersion.size(), In(5s)), kVersion);
}

TEST_F(AdapterServerTest, PtyStopClosesThePort) {
    auto server = sim::AdapterServer::pty(*adapter);
    PtyClient client(server->address());
    ASSERT_TRUE(client.opened());
    server->stop();
    bool gone = false;
    client.read(1, In(5s), &gone);
    EXPECT_TRUE(gone);
}

#endif

}  // namespace
