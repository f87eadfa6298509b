// The VXI-11 driver on the simulated gateway, over real loopback TCP, with
// the simulated bus and its devices behind it: the link's exchanges reach
// the devices as they do on the simulated bus itself, and the gateway's
// faults come out as failed transfers in bounded time, with the reason
// reported, never as a hang or a wrong answer. The two sides share no code
// of the protocol: each reads the other's bytes with its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/stream/AsioStream.h"
#include "driver/vxi11/Vxi11Driver.h"
#include "driver/vxi11/Vxi11Target.h"
#include "link/GpibLink.h"
#include "sim/vxi11/GatewayServer.h"
#include "sim/vxi11/SimGateway.h"
#include "sim/vxi11/Vxi11.h"
#include "tests/support/LinkSession.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using sim::vxi11::GatewayFault;
using support::Exchange;
using support::Open;
using support::PausesOnClock;
using support::Session;
using support::Since;
using support::Stand;

// Short waits, so that a fault costs a test a fraction of a second.
driver::Vxi11Timeouts Short() {
    driver::Vxi11Timeouts t;
    t.io = 200ms;
    t.grace = 300ms;
    t.connect = 2000ms;
    return t;
}
// What a failing call may take at most with those waits: the gateway's
// time-out and the grace, and room for a loaded machine.
constexpr auto kFailBound = 200ms + 300ms + 1000ms;

// Which clock the driver reads: the machine's, with short waits, or the
// stand's own, with the bench's waits, which pass there only as the bus
// spends them.
enum class DriverClock { Steady, Stand };

// A stand behind a simulated gateway, served, and the driver that reaches it.
class Gateway {
public:
    explicit Gateway(std::string interfaceName = "gpib0", DriverClock clock = DriverClock::Steady)
        : gateway_(stand.bus, [this](std::uint32_t ms) { stand.bus.setReceiveTimeoutMs(ms); }) {
        stand.bus.clearCalls();  // before the serving thread starts: from then on the bus is its
        server_ = sim::vxi11::GatewayServer::tcp(gateway_, "127.0.0.1", 0);
        const std::string address = server_->address();  // "tcp:127.0.0.1:PORT"
        const auto target = driver::ParseVxi11Target("vxi11:" + address.substr(4) + "/" + interfaceName);
        if (!target) ADD_FAILURE() << "the server's address is no gateway text: " << address;
        const auto report = [this](std::string_view line) { reports.emplace_back(line); };
        if (clock == DriverClock::Steady) {
            driver = std::make_unique<driver::Vxi11Driver>(target.value_or(driver::Vxi11Target{}), Short(), report);
            return;
        }
        driver = std::make_unique<driver::Vxi11Driver>(
            target.value_or(driver::Vxi11Target{}), driver::Vxi11Timeouts{}, report,
            [](const std::string& host, std::uint16_t port) { return driver::OpenTcpStream(host, port, 2000ms); },
            [this] { return std::chrono::milliseconds(stand.clock.nowUs() / 1000); });
    }
    ~Gateway() {
        driver.reset();
        server_->stop();
    }

    std::string address() const { return server_->address(); }

    // Runs f on the gateway and the stand while nothing is served.
    template <typename F>
    decltype(auto) withBus(F&& f) {
        return server_->withBus([&]() -> decltype(auto) { return f(gateway_, stand); });
    }
    // The nth later call of the procedure meets the fault.
    void inject(std::uint32_t procedure, int nth, GatewayFault fault) {
        withBus([&](sim::vxi11::SimGateway& g, Stand&) { g.injectFault(procedure, nth, fault); });
    }

    Stand stand;
    std::unique_ptr<driver::Vxi11Driver> driver;
    std::vector<std::string> reports;

private:
    sim::vxi11::SimGateway gateway_;
    std::unique_ptr<sim::vxi11::GatewayServer> server_;
};

// Start-up with listeners 3, 7 and 9, refresh queries, a jog and its Stop,
// a step and its motion polls, and a device whose reply holds bytes of
// every kind: the link gives what it gives on the bus itself, and the
// devices see the same transfers.
TEST(Vxi11OnSimGateway, TheDevicesSeeWhatTheySeeOnTheSimulatedBus) {
    const std::vector<Exchange> exchanges = {
        {7, "Axis1:SB3?", true},
        {7, "Axis1:Position?", true},
        {3, "Axis2:Position?", true},
        {7, "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW", false},
        {7, "MotionAll?", true},
        {7, "Stop", false},
        {3, "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 50:Go CW", false},
        {3, "MotionAll?", true},
        {9, "Odd?", true},
        {3, "Axis2:Position?", true},
    };
    const std::string odd = std::string("\0\x01+\x1b\r\n\xff", 7) + "\r\n";

    Stand direct;
    direct.at9.queueReply(odd);
    link::GpibLink directLink(direct.bus);
    const auto expected = support::Session(directLink, exchanges);

    Gateway gateway;
    gateway.withBus([&](sim::vxi11::SimGateway&, Stand& stand) { stand.at9.queueReply(odd); });
    PausesOnClock paused(*gateway.driver, gateway.stand.clock);
    link::GpibLink link(paused);
    const auto said = Session(link, exchanges);

    EXPECT_EQ(said, expected);
    EXPECT_EQ(said.front(), "open 0 3 7 9");
    gateway.withBus([&](sim::vxi11::SimGateway& g, Stand& stand) {
        EXPECT_EQ(stand.transfers(), direct.transfers());
        // The close destroyed every link it made.
        EXPECT_EQ(g.links(), 0u);
    });
    EXPECT_TRUE(gateway.reports.empty());
}

// A reply longer than the count the caller asked for comes in parts, END on the last.
TEST(Vxi11OnSimGateway, AReplyLongerThanTheCountIsHandedOutInParts) {
    Gateway gateway;
    link::GpibLink link(*gateway.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    gateway.withBus([](sim::vxi11::SimGateway&, Stand& stand) { stand.at9.queueReply("123456789\r\n"); });
    ASSERT_EQ(link.CommandSend(9, "Long?"), True);

    auto& d = *gateway.driver;
    char buffer[16] = {};
    d.Receive(0, 9, buffer, 4, driver::STOPend);
    EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::End), 0);
    ASSERT_EQ(d.ibcntl(), 4);
    EXPECT_EQ(std::string(buffer, 4), "1234");
    d.Receive(0, 9, buffer, 16, driver::STOPend);
    EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::End), driver::End);
    ASSERT_EQ(d.ibcntl(), 7);
    EXPECT_EQ(std::string(buffer, 7), "56789\r\n");
}

// A reply that fills the link's 255 bytes is a reply only where it ended
// there, the gateway's END with its last byte; a longer one is none.
TEST(Vxi11OnSimGateway, AReplyThatFillsTheBufferIsOneOnlyWithItsEnd) {
    Gateway route;
    link::GpibLink link(*route.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    for (const std::size_t size : {300u, 255u}) {
        SCOPED_TRACE(size);
        const std::string reply(size, '7');
        route.withBus([&](sim::vxi11::SimGateway&, Stand& stand) { stand.at9.queueReply(reply); });
        ASSERT_EQ(link.CommandSend(9, "Long?"), True);
        std::string text = "kept";
        EXPECT_EQ(link.ReplyReceive(9, text), size == 255 ? True : False);
        EXPECT_EQ(text, size == 255 ? reply : "kept");
    }
}

// One fault of the gateway in the middle of a session.
struct FaultCase {
    const char* name;
    std::uint32_t procedure;
    GatewayFault fault;
    bool query;           // the fault meets the read of a query, else the line's write
    std::int32_t status;  // the failed call's status bits among Err and Timo
    const char* reason;   // a part of the one report line
    bool channelLost;     // every later call fails at once, until the bus is opened again
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Vxi11Faults : public testing::TestWithParam<FaultCase> {};

// The faulty call fails within the bound with its reason reported; after a
// VXI-11 error the channel stays and the next exchange gets its own answer,
// after a lost channel every call fails at once with a count of 0.
TEST_P(Vxi11Faults, EndBoundedWithTheReason) {
    const FaultCase& c = GetParam();
    Gateway gateway;
    link::GpibLink link(*gateway.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    gateway.inject(c.procedure, 1, c.fault);

    std::string text = "kept";
    const auto start = Steady::now();
    if (c.query) {
        ASSERT_EQ(link.CommandSend(7, "Axis1:Position?"), True);
        EXPECT_EQ(link.ReplyReceive(7, text), False);
    } else {
        EXPECT_EQ(link.CommandSend(7, "Axis1:Position?"), False);
    }
    EXPECT_LT(Since(start), kFailBound);
    EXPECT_EQ(gateway.driver->ThreadIbsta() & (driver::Err | driver::Timo), c.status);
    EXPECT_EQ(text, "kept");
    ASSERT_EQ(gateway.reports.size(), 1u);
    EXPECT_NE(gateway.reports[0].find(c.reason), std::string::npos) << gateway.reports[0];

    if (c.channelLost) {
        const auto later = Steady::now();
        EXPECT_EQ(link.CommandSend(7, "Stop"), False);
        EXPECT_EQ(gateway.driver->ibcntl(), 0);
        EXPECT_EQ(link.ReplyReceive(7, text), False);
        EXPECT_LT(Since(later), 500ms);  // no call waits, only the link's two real 10 ms pauses
        // The same gateway is taken again once the bus is opened again, a late reply still on its way too.
        ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    }
    gateway.withBus([](sim::vxi11::SimGateway&, Stand& stand) { stand.at9.queueReply("own\r\n"); });
    ASSERT_EQ(link.CommandSend(9, "Own?"), True);
    EXPECT_EQ(link.ReplyReceive(9, text), True);
    EXPECT_EQ(text, "own\r\n");
}

namespace vx = sim::vxi11;

INSTANTIATE_TEST_SUITE_P(Faults, Vxi11Faults,
                         testing::Values(FaultCase{"ReadTimesOut", vx::kDeviceRead, GatewayFault::errorCode(15), true,
                                                   driver::Err | driver::Timo, "error 15", false},
                                         FaultCase{"WriteIoError", vx::kDeviceWrite, GatewayFault::errorCode(17), false,
                                                   driver::Err, "error 17", false},
                                         FaultCase{"ReplyTooLate", vx::kDeviceRead, GatewayFault::delay(1500), true,
                                                   driver::Err | driver::Timo, "no reply within", true},
                                         FaultCase{"DroppedBeforeTheReply", vx::kDeviceRead, GatewayFault::drop(), true,
                                                   driver::Err, "closed the connection", true},
                                         FaultCase{"DroppedMidReply", vx::kDeviceRead, GatewayFault::drop(10), true,
                                                   driver::Err, "closed the connection", true},
                                         FaultCase{"DroppedAtAWrite", vx::kDeviceWrite, GatewayFault::drop(), false,
                                                   driver::Err, "closed the connection", true}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A gateway that hands out one byte a device_read and never END, or takes
// one byte a device_write, each call 100 ms on the bus: the whole transfer
// is given up once the gateway's 3000 ms I/O time-out is spent, with the
// count of what went through, and the device got no more of a line than
// that; with the gateway well again, the next exchange gets its own answer.
TEST(Vxi11OnSimGateway, ATricklingGatewayHoldsAWholeTransferNoLongerThanItsBound) {
    for (const std::uint32_t procedure : {vx::kDeviceRead, vx::kDeviceWrite}) {
        const bool reading = procedure == vx::kDeviceRead;
        SCOPED_TRACE(reading ? "device_read" : "device_write");
        Gateway gateway("gpib0", DriverClock::Stand);
        PausesOnClock paused(*gateway.driver, gateway.stand.clock);
        link::GpibLink link(paused);
        ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
        ASSERT_EQ(link.CommandSend(9, "Long?"), True);
        const std::size_t before = gateway.withBus([&](sim::vxi11::SimGateway& g, Stand& s) {
            s.at9.output() = std::string(200, 'r');
            g.injectFault(procedure, 1, GatewayFault::trickle(100));
            return s.at9.messages().size();
        });

        auto& d = *gateway.driver;
        const std::string line(200, 'L');
        char buffer[255];
        const std::int64_t start = gateway.stand.clock.nowUs();
        if (reading) {
            d.Receive(0, 9, buffer, 255, driver::STOPend);
        } else {
            d.Send(0, 9, line.data(), static_cast<std::int32_t>(line.size()), driver::DABend);
        }
        const std::int64_t tookMs = (gateway.stand.clock.nowUs() - start) / 1000;
        EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::Timo), driver::Err | driver::Timo);
        EXPECT_EQ(d.ibcntl(), 30);
        EXPECT_EQ(tookMs, 3000);  // within the 4 s of a transfer
        if (reading) {
            EXPECT_EQ(std::string(buffer, 30), std::string(30, 'r'));
        } else {
            gateway.withBus([&](sim::vxi11::SimGateway&, Stand& s) {
                std::string got;
                for (std::size_t i = before; i < s.at9.messages().size(); ++i) got += s.at9.messages()[i];
                EXPECT_EQ(got, line.substr(0, 30));
            });
        }
        ASSERT_EQ(gateway.reports.size(), 1u);
        EXPECT_NE(gateway.reports[0].find("3000 ms I/O time-out"), std::string::npos) << gateway.reports[0];

        gateway.withBus([](sim::vxi11::SimGateway& g, Stand& s) {
            g.stopTrickling();
            s.at9.queueReply("own\r\n");
        });
        std::string text;
        ASSERT_EQ(link.CommandSend(9, "Own?"), True);
        EXPECT_EQ(link.ReplyReceive(9, text), True);
        EXPECT_EQ(text, "own\r\n");
    }
}

// An address where no device is: its link is made, as real gateways make
// it, and each line to it fails, with the gateway's reason told once.
TEST(Vxi11OnSimGateway, ALineToAnAddressWithoutADeviceFails) {
    Gateway gateway;
    link::GpibLink link(*gateway.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    EXPECT_EQ(link.CommandSend(5, "Stop"), False);
    // Again, as every refresh would: the reason is on standard error once.
    EXPECT_EQ(link.CommandSend(5, "Stop"), False);
    ASSERT_EQ(gateway.reports.size(), 1u);
    EXPECT_NE(gateway.reports[0].find("gpib0,5"), std::string::npos) << gateway.reports[0];
    // The others are still reached.
    std::string text;
    ASSERT_EQ(link.CommandSend(7, "MotionAll?"), True);
    EXPECT_EQ(link.ReplyReceive(7, text), True);
    EXPECT_EQ(text, "0\r\n");
}

// No gateway at the address, and a gateway without the interface named:
// no board ("GPIB board is notthing"), with one line of reason each.
TEST(Vxi11OnSimGateway, NoGatewayOrNoSuchInterfaceIsNoBoard) {
    {
        Gateway gateway("gpib9");
        link::GpibLink link(*gateway.driver);
        EXPECT_EQ(Open(link), link::BusOpenOutcome::BoardMissing);
        ASSERT_EQ(gateway.reports.size(), 1u);
        EXPECT_NE(gateway.reports[0].find("gpib9"), std::string::npos) << gateway.reports[0];
    }
    std::optional<driver::Vxi11Target> target;
    {
        // A port mapper that served a moment ago, and now does not.
        Gateway gone;
        target = driver::ParseVxi11Target("vxi11:" + gone.address().substr(4));
    }
    ASSERT_TRUE(target);
    std::vector<std::string> reports;
    driver::Vxi11Driver d(*target, Short(), [&](std::string_view line) { reports.emplace_back(line); });
    link::GpibLink link(d);
    const auto start = Steady::now();
    EXPECT_EQ(Open(link), link::BusOpenOutcome::BoardMissing);
    EXPECT_LT(Since(start), kFailBound);
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
