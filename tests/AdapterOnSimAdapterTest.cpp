// The adapter driver on the simulated adapter, over a real loopback TCP
// connection and (not on Windows) a pseudo-terminal, with the simulated bus
// and its devices behind it: the link's exchanges reach the devices as they
// do on the simulated bus itself, with each firmware, and the adapter's
// faults come out as failed transfers in bounded time, never as a hang or a
// wrong answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/TraceDriver.h"
#include "link/GpibLink.h"
#include "sim/adapter/AdapterServer.h"
#include "sim/adapter/SimAdapter.h"
#include "tests/support/LinkSession.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using support::Exchange;
using support::Open;
using support::PausesOnClock;
using support::Session;
using support::Since;
using support::Stand;

// Short waits, so that a fault costs a test a fraction of a second.
driver::AdapterTimeouts Short() {
    driver::AdapterTimeouts t;
    t.read = 200ms;
    t.grace = 300ms;
    t.searchPoll = 5ms;
    t.versionAnswer = 1000ms;
    t.bootWindow = 1000ms;
    t.bootRetry = 200ms;
    t.connect = 2000ms;
    t.write = 1000ms;
    t.drainQuiet = 10ms;
    t.drainBound = 200ms;
    return t;
}
// What a failing transfer may take at most with those waits: the read and its grace, and room for a loaded machine.
constexpr auto kFailBound = 200ms + 300ms + 1000ms;

enum class Way { Tcp, Pty };

// The firmware the simulated adapter runs, and the way it is served.
struct FirmwareAndWay {
    orvane::driver::AdapterKind firmware;
    Way way;
};

std::string Name(const testing::TestParamInfo<FirmwareAndWay>& info) {
    return std::string(orvane::driver::AdapterKindName(info.param.firmware)) +
           (info.param.way == Way::Tcp ? "OnTcp" : "OnPty");
}

// A stand behind a simulated adapter, served, and the adapter driver that reaches it.
class Adapter {
public:
    explicit Adapter(FirmwareAndWay setup)
        : adapter_(stand.bus, setup.firmware, [this](std::uint32_t ms) { stand.bus.setReceiveTimeoutMs(ms); }) {
        stand.bus.clearCalls();  // before the serving thread starts: from then on the bus is its
#ifndef _WIN32
        server_ = setup.way == Way::Tcp ? sim::AdapterServer::tcp(adapter_, "127.0.0.1", 0)
                                        : sim::AdapterServer::pty(adapter_);
#else
        server_ = sim::AdapterServer::tcp(adapter_, "127.0.0.1", 0);
#endif
        std::string address = server_->address();
        const std::string kind = setup.firmware == orvane::driver::AdapterKind::Prologix ? "prologix:" : "ar488:";
        const auto target = driver::ParseAdapterTarget(kind + address);
        if (!target) ADD_FAILURE() << "the server's address is no adapter text: " << address;
        driver = std::make_unique<driver::AdapterDriver>(target.value_or(driver::AdapterTarget{}), Short(),
                                                         [this](std::string_view line) { reports.emplace_back(line); });
    }
    ~Adapter() {
        driver.reset();
        server_->stop();
    }

    // Where the adapter is served.
    std::string address() const { return server_->address(); }

    // Runs f on the adapter and the stand while nothing is served.
    template <typename F>
    decltype(auto) withBus(F&& f) {
        return server_->withBus([&]() -> decltype(auto) { return f(adapter_, stand); });
    }

    Stand stand;
    std::unique_ptr<driver::AdapterDriver> driver;
    std::vector<std::string> reports;

private:
    sim::SimAdapter adapter_;
    std::unique_ptr<sim::AdapterServer> server_;
};

class AdapterOnSimAdapter : public testing::TestWithParam<FirmwareAndWay> {};

// Start-up, refresh queries, a jog and its Stop, the motion query, and a
// device whose line and reply hold the bytes the adapter escapes: a line
// that starts with "++" goes as data, not as a command for the adapter.
TEST_P(AdapterOnSimAdapter, TheDevicesSeeWhatTheySeeOnTheSimulatedBus) {
    const std::vector<Exchange> exchanges = {
        {7, "Axis1:SB3?", true},
        {7, "Axis1:Position?", true},
        {3, "Axis2:Position?", true},
        {7, "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW", false},
        {7, "MotionAll?", true},
        {7, "Stop", false},
        {9, "++ver +\x1b\r", true},
        {3, "Axis2:Position?", true},
    };
    const std::string odd = "+1\x1b\r+\n\r\n";

    Stand direct;
    direct.at9.queueReply(odd);
    link::GpibLink directLink(direct.bus);
    const auto expected = Session(directLink, exchanges);

    Adapter adapter(GetParam());
    adapter.withBus([&](sim::SimAdapter&, Stand& stand) { stand.at9.queueReply(odd); });
    PausesOnClock paused(*adapter.driver, adapter.stand.clock);
    link::GpibLink link(paused);
    const auto said = Session(link, exchanges);

    EXPECT_EQ(said, expected);
    EXPECT_EQ(said.front(), "open 0 3 7 9");
    adapter.withBus([&](sim::SimAdapter&, Stand& stand) {
        EXPECT_EQ(stand.transfers(), direct.transfers());
        EXPECT_EQ(stand.at9.messages(), std::vector<std::string>{"++ver +\x1b\r\r\n"});
    });
    EXPECT_TRUE(adapter.reports.empty());
}

// Each firmware on each way this platform has: no pseudo-terminals on Windows.
std::vector<FirmwareAndWay> Ways(std::vector<orvane::driver::AdapterKind> firmwares) {
    std::vector<FirmwareAndWay> ways;
    for (auto f : firmwares) {
        ways.push_back({f, Way::Tcp});
#ifndef _WIN32
        ways.push_back({f, Way::Pty});
#endif
    }
    return ways;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AdapterOnSimAdapter,
    testing::ValuesIn(Ways({orvane::driver::AdapterKind::Prologix, orvane::driver::AdapterKind::Ar488})), Name);

// A query nobody answers, garbage in place of a reply, and a reply that
// comes too late: each a failed transfer within the bound, and the next
// exchange gets its own answer, not what was left over.
TEST(AdapterFaults, AFailedReadIsBoundedAndTheNextAnswerIsItsOwn) {
    Adapter adapter({orvane::driver::AdapterKind::Prologix, Way::Tcp});
    link::GpibLink link(*adapter.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    std::string text = "kept";

    // The scripted device has nothing to say.
    ASSERT_EQ(link.CommandSend(9, "Nothing?"), True);
    auto start = Steady::now();
    EXPECT_EQ(link.ReplyReceive(9, text), False);
    EXPECT_LT(Since(start), kFailBound);
    EXPECT_EQ(adapter.driver->ThreadIbsta() & (driver::Err | driver::Timo), driver::Err | driver::Timo);
    EXPECT_EQ(text, "kept");

    // Garbage without the adapter's end mark.
    adapter.withBus([](sim::SimAdapter& a, Stand&) {
        a.injectFault(sim::FaultOn::Read, 1, sim::AdapterFault::garbage("\x7f\x01garbage\r\n"));
    });
    ASSERT_EQ(link.CommandSend(7, "Axis1:Position?"), True);
    start = Steady::now();
    EXPECT_EQ(link.ReplyReceive(7, text), False);
    EXPECT_LT(Since(start), kFailBound);
    EXPECT_EQ(text, "kept");

    // The next question gets its own answer.
    adapter.withBus([](sim::SimAdapter&, Stand& stand) { stand.at9.queueReply("second\r\n"); });
    ASSERT_EQ(link.CommandSend(9, "Second?"), True);
    EXPECT_EQ(link.ReplyReceive(9, text), True);
    EXPECT_EQ(text, "second\r\n");
    EXPECT_TRUE(adapter.reports.empty());
}

// A reply longer than the count the caller asked for comes in two reads.
TEST(AdapterFaults, AReplyLongerThanTheCountIsHandedOutInParts) {
    Adapter adapter({orvane::driver::AdapterKind::Ar488, Way::Tcp});
    link::GpibLink link(*adapter.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    adapter.withBus([](sim::SimAdapter&, Stand& stand) { stand.at9.queueReply("123456789\r\n"); });
    ASSERT_EQ(link.CommandSend(9, "Long?"), True);

    auto& d = *adapter.driver;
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
// there, the adapter's end mark with its last byte; a longer one is none.
TEST(AdapterFaults, AReplyThatFillsTheBufferIsOneOnlyWithItsEnd) {
    Adapter route({orvane::driver::AdapterKind::Prologix, Way::Tcp});
    link::GpibLink link(*route.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    for (const std::size_t size : {300u, 255u}) {
        SCOPED_TRACE(size);
        const std::string reply(size, '7');
        route.withBus([&](sim::SimAdapter&, Stand& stand) { stand.at9.queueReply(reply); });
        ASSERT_EQ(link.CommandSend(9, "Long?"), True);
        std::string text = "kept";
        EXPECT_EQ(link.ReplyReceive(9, text), size == 255 ? True : False);
        EXPECT_EQ(text, size == 255 ? reply : "kept");
    }
}

class AdapterDropped : public testing::TestWithParam<FirmwareAndWay> {};

// The connection dropped in the middle of a reply (the cable pulled): that
// read fails, and every later call fails at once, with one line of reason.
TEST_P(AdapterDropped, EveryCallFailsAtOnceAfterwards) {
    Adapter adapter(GetParam());
    link::GpibLink link(*adapter.driver);
    ASSERT_EQ(Open(link), link::BusOpenOutcome::Opened);
    adapter.withBus(
        [](sim::SimAdapter& a, Stand&) { a.injectFault(sim::FaultOn::Read, 1, sim::AdapterFault::drop(1)); });

    std::string text = "kept";
    ASSERT_EQ(link.CommandSend(7, "Axis1:Position?"), True);
    auto start = Steady::now();
    EXPECT_EQ(link.ReplyReceive(7, text), False);
    EXPECT_LT(Since(start), kFailBound + 2000ms);  // the pseudo-terminal is closed once the partial reply is read
    EXPECT_EQ(text, "kept");

    start = Steady::now();
    EXPECT_EQ(link.CommandSend(7, "Stop"), False);
    EXPECT_EQ(link.ReplyReceive(7, text), False);
    EXPECT_EQ(adapter.driver->ibcntl(), 0);
    EXPECT_LT(Since(start), 1000ms);  // no reads wait, only the link's two real 10 ms pauses
    EXPECT_EQ(adapter.reports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, AdapterDropped, testing::ValuesIn(Ways({orvane::driver::AdapterKind::Prologix})), Name);

// Where nothing serves, there is no board: "GPIB board is notthing" and the reason.
TEST(AdapterFaults, NoAdapterAtTheAddressIsNoBoard) {
    std::vector<std::string> reports;
    std::optional<driver::AdapterTarget> target;
    {
        // A port that was served a moment ago, and now is not.
        Adapter gone({orvane::driver::AdapterKind::Prologix, Way::Tcp});
        target = driver::ParseAdapterTarget("prologix:" + gone.address());
    }
    ASSERT_TRUE(target);
    driver::AdapterDriver d(*target, Short(), [&](std::string_view line) { reports.emplace_back(line); });
    link::GpibLink link(d);
    EXPECT_EQ(Open(link), link::BusOpenOutcome::BoardMissing);
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
