#include "link/GpibLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "sim/SimBus.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using orvane::False;
using orvane::True;
using orvane::link::BusOpenOutcome;
using orvane::link::GpibLink;
using orvane::sim::Call;
using orvane::sim::Fault;

const std::string kSearch = "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,65535}";

class GpibLinkTest : public testing::Test {
protected:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::ScriptedDevice device;
    GpibLink link{bus};
    std::int16_t iBoard = 0;

    void open() {
        bus.attach(7, device);
        ASSERT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::Opened);
        bus.clearCalls();
    }
};

TEST_F(GpibLinkTest, BusOpenMakesTheCallsInOrderWithTheirPauses) {
    bus.setBoardDescriptor(0x18005);  // only the low 16 bits reach iBoard, read as signed
    bus.attach(3, device);
    orvane::sim::ScriptedDevice other;
    bus.attach(7, other);

    const auto result = link.BusOpen(iBoard);

    EXPECT_EQ(result.outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(result.listeners, (std::vector<std::int16_t>{3, 7}));
    EXPECT_EQ(iBoard, -32763);
    EXPECT_EQ(bus.callLines(), (std::vector<std::string>{"ibfind GPIB0", "ThreadIbsta", "ibonl -32763 1",
                                                         "ibsic -32763", "Sleep 100", "ibsre -32763 0", "Sleep 10",
                                                         "FindLstn 0 " + kSearch + " 30", "ThreadIbsta", "ibcntl"}));
    EXPECT_EQ(clock.nowUs(), 110'000);
}

TEST_F(GpibLinkTest, MissingBoardCallsOnlyIbfindAndThreadIbsta) {
    bus.setBoardPresent(false);
    EXPECT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(iBoard, -1);
    EXPECT_EQ(bus.callLines(), (std::vector<std::string>{"ibfind GPIB0", "ThreadIbsta"}));
}

TEST_F(GpibLinkTest, FailedSearchIsListenerMissingWithTheBoardLeftOnline) {
    bus.attach(7, device);
    bus.injectFault(Call::FindLstn, 1, Fault::fail());
    const auto result = link.BusOpen(iBoard);
    EXPECT_EQ(result.outcome, BusOpenOutcome::ListenerMissing);
    EXPECT_TRUE(result.listeners.empty());
    EXPECT_TRUE(bus.online());
    EXPECT_EQ(bus.callLines().back(), "ThreadIbsta");

    link.BusClose(iBoard);
    EXPECT_EQ(bus.callLines().back(), "ibonl 0 0");
    EXPECT_FALSE(bus.online());
}

TEST_F(GpibLinkTest, SearchWithoutListenersOpensWithAnEmptyList) {
    const auto result = link.BusOpen(iBoard);
    EXPECT_EQ(result.outcome, BusOpenOutcome::Opened);
    EXPECT_TRUE(result.listeners.empty());
}

TEST_F(GpibLinkTest, AListenerAtASecondaryAddressIsHandedBackAndAddressedUnchanged) {
    const std::uint16_t secondary = 0x6107;  // primary 7, secondary 1
    bus.attach(secondary, device);
    const auto result = link.BusOpen(iBoard);
    ASSERT_EQ(result.listeners, (std::vector<std::int16_t>{0x6107}));

    bus.clearCalls();
    EXPECT_EQ(link.CommandSend(result.listeners[0], "Stop"), True);
    EXPECT_EQ(bus.calls()[1].str(), "Send 0 24839 \"Stop\\r\\n\" 6 2");
}

TEST_F(GpibLinkTest, CommandSendAppendsCrLfAfterItsPause) {
    open();
    EXPECT_EQ(link.CommandSend(7, "Axis1:SB3?"), True);
    EXPECT_EQ(link.CommandSend(7, ""), True);
    EXPECT_EQ(bus.callLines(),
              (std::vector<std::string>{"Sleep 10", "Send 0 7 \"Axis1:SB3?\\r\\n\" 12 2", "ThreadIbsta", "ibcntl",
                                        "Sleep 10", "Send 0 7 \"\\r\\n\" 2 2", "ThreadIbsta", "ibcntl"}));
    EXPECT_EQ(device.messages(), (std::vector<std::string>{"Axis1:SB3?\r\n", "\r\n"}));
}

TEST_F(GpibLinkTest, CommandSendIsFalseWhenTheDriverReportsAnError) {
    open();
    EXPECT_EQ(link.CommandSend(5, "Stop"), False);  // nothing listens at 5
    bus.injectFault(Call::Send, 1, Fault::fail());
    EXPECT_EQ(link.CommandSend(7, "Stop"), False);
    EXPECT_EQ(link.CommandSend(7, "Stop"), True);  // nothing is kept of a failure
}

// A driver that counts a Send short and says no error: a vendor library
// whose status the program does not control.
class ShortCount final : public orvane::driver::PassThroughDriver {
public:
    ShortCount(Driver& inner, std::int32_t count) : PassThroughDriver(inner), count_(count) {}
    std::int32_t ibcntl() override { return std::min(count_, PassThroughDriver::ibcntl()); }

private:
    std::int32_t count_;
};

TEST_F(GpibLinkTest, CommandSendIsFalseWhenTheDriverCountsFewerBytesThanTheLine) {
    open();
    for (const std::int32_t count : {2, 0, 5}) {
        SCOPED_TRACE(count);
        ShortCount shorted(bus, count);
        EXPECT_EQ(GpibLink(shorted).CommandSend(7, "Stop"), False);  // 6 bytes with the CR LF
    }
    ShortCount whole(bus, 6);
    EXPECT_EQ(GpibLink(whole).CommandSend(7, "Stop"), True);
}

TEST_F(GpibLinkTest, ReplyReceiveAsksFor255BytesUpToEnd) {
    open();
    device.output() = "64\r\n";
    std::string text = "old";
    EXPECT_EQ(link.ReplyReceive(7, text), True);
    EXPECT_EQ(text, "64\r\n");  // nothing stripped
    EXPECT_EQ(bus.callLines(), (std::vector<std::string>{"Sleep 10", "Receive 0 7 255 256", "ThreadIbsta", "ibcntl"}));
}

// A reply with no byte is no reply: taken as one, it would show an earlier
// reading, or an empty text read as 0, as this one's.
TEST_F(GpibLinkTest, ReplyReceiveFailsAndLeavesTheTextAloneUnlessBytesArrivedWithoutError) {
    open();
    struct Case {
        const char* name;
        Fault fault;
        orvane::Truth result;
    };
    const Case cases[] = {
        {"zero bytes", Fault::noBytes(), False},
        {"receive error", Fault::fail(), False},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.output() = "1\r\n";
        bus.injectFault(Call::Receive, 1, c.fault);
        std::string text = "before";
        EXPECT_EQ(link.ReplyReceive(7, text), c.result);
        EXPECT_EQ(text, "before");
    }
    // Nothing to read: the driver times out, and that is an error too.
    device.output().clear();
    std::string text = "before";
    EXPECT_EQ(link.ReplyReceive(7, text), False);
    EXPECT_EQ(text, "before");
}

// A reply that fills the 255 bytes is whole only where END came with its
// last byte: a longer one is no reply, and leaves the text as it was.
TEST_F(GpibLinkTest, AReplyThatFillsTheBufferIsOneOnlyWithItsEnd) {
    open();
    struct Case {
        std::size_t size;
        orvane::Truth result;
    };
    for (const Case c : {Case{300, False}, Case{256, False}, Case{255, True}, Case{254, True}}) {
        SCOPED_TRACE(c.size);
        const std::string reply(c.size, '7');
        bus.injectFault(Call::Receive, 1, Fault::reply(reply));
        std::string text = "before";
        EXPECT_EQ(link.ReplyReceive(7, text), c.result);
        EXPECT_EQ(text, c.result == True ? reply : "before");
    }
}

TEST_F(GpibLinkTest, BusCloseTakesTheBoardOffline) {
    open();
    link.BusClose(iBoard);
    EXPECT_EQ(bus.callLines(), (std::vector<std::string>{"ibonl 0 0"}));
    EXPECT_FALSE(bus.online());
}

}  // namespace
