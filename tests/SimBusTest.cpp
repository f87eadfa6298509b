// The simulated bus, where the tests of the layers above rely on it behaving
// as a driver does.
#include "sim/SimBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/support/ScriptedDevice.h"

namespace {

using namespace orvane;
using sim::Call;
using sim::Fault;

class SimBusTest : public testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::ScriptedDevice a, b, c;

    void online() { ASSERT_EQ(bus.ibfind("GPIB0"), 0); }
};

TEST_F(SimBusTest, FindLstnStoresListenersInSearchOrderUpToTheLimit) {
    bus.attach(9, a);
    bus.attach(2, b);
    bus.attach(0x6205, c);  // primary 5, secondary 2
    online();
    const std::array<std::uint16_t, 4> search{9, 5, 2, driver::NOADDR};
    std::array<std::uint16_t, 4> found{};
    bus.FindLstn(0, search.data(), found.data(), 3);
    EXPECT_EQ(bus.ThreadIbsta() & driver::Err, 0);
    EXPECT_EQ(bus.ibcntl(), 3);
    EXPECT_EQ(found[0], 9);
    EXPECT_EQ(found[1], 0x6205);
    EXPECT_EQ(found[2], 2);
}

TEST_F(SimBusTest, ReceiveTimesOutOnTheClockWhenNothingIsPending) {
    bus.attach(7, a);
    online();
    char buffer[8];
    bus.Receive(0, 7, buffer, 8, driver::STOPend);
    EXPECT_EQ(bus.ThreadIbsta() & (driver::Err | driver::Timo), driver::Err | driver::Timo);
    EXPECT_EQ(clock.nowUs(), 10'000'000);
}

TEST_F(SimBusTest, ReceiveTakesTheReplyInPiecesAndSetsEndWithTheLast) {
    bus.attach(7, a);
    online();
    a.output() = "12345";
    char buffer[8];
    bus.Receive(0, 7, buffer, 3, driver::STOPend);
    EXPECT_EQ(bus.ibcntl(), 3);
    EXPECT_EQ(bus.ThreadIbsta() & driver::End, 0);
    bus.Receive(0, 7, buffer, 8, driver::STOPend);
    EXPECT_EQ(bus.ibcntl(), 2);
    EXPECT_EQ(std::memcmp(buffer, "45", 2), 0);
    EXPECT_NE(bus.ThreadIbsta() & driver::End, 0);
}

TEST_F(SimBusTest, AFaultFallsOnTheNthLaterCallOfItsKind) {
    bus.attach(7, a);
    online();
    bus.injectFault(Call::Send, 2, Fault::fail());
    for (int i = 1; i <= 3; ++i) {
        bus.Send(0, 7, "x", 1, driver::DABend);
        EXPECT_EQ((bus.ThreadIbsta() & driver::Err) != 0, i == 2) << i;
    }
    EXPECT_EQ(a.messages().size(), 2u);
}

TEST_F(SimBusTest, NothingReachesTheBusOnceTheBoardIsOffline) {
    bus.attach(7, a);
    online();
    bus.ibonl(0, 0);
    bus.Send(0, 7, "x", 1, driver::DABend);
    EXPECT_NE(bus.ThreadIbsta() & driver::Err, 0);
    EXPECT_TRUE(a.messages().empty());
}

}  // namespace
