#include "protocol/Readout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScriptedDevice.h"
#include "sim/SimBus.h"
#include "sim/VelmoraController.h"
#include "tests/support/BusTrace.h"

namespace {

using namespace orvane::protocol;
using orvane::sim::Call;
using orvane::sim::Fault;
using Text = std::optional<std::string_view>;

class ReadoutTest : public testing::Test {
protected:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::VelmoraController controller{clock};
    orvane::sim::ScriptedDevice scripted;
    orvane::link::GpibLink link{bus};
    PanelState state;

    void SetUp() override {
        bus.attach(3, controller);
        bus.attach(5, scripted);
        ASSERT_EQ(link.BusOpen(state.iBoard).outcome, orvane::link::BusOpenOutcome::Opened);
        state.iAddress = 3;
        bus.clearCalls();
    }

    // The transfers since the last clear, as a trace shows them, without the replies the test set itself.
    std::vector<std::string> transfers() const { return orvane::support::Trace(bus, false); }

    void useScripted(std::vector<std::string> replies) {
        state.iAddress = 5;
        for (auto& r : replies) scripted.queueReply(std::move(r));
    }
};

TEST_F(ReadoutTest, AStoppedSelectableAxisReadsStoppageWithoutTheLimitQuery) {
    state.iAxis = 2;
    EXPECT_EQ(StatusCheck(link, state), Text(kStatusStoppage));
    controller.axis(2).position = -120;
    EXPECT_EQ(PositionGet(link, state), -120);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"-> 3 Axis2:SB3?\\r\\n", "<- 3", "-> 3 Axis2:SB1?\\r\\n", "<- 3",
                                                     "-> 3 Axis2:Position?\\r\\n", "<- 3"}));
}

TEST_F(ReadoutTest, StatusRegistersGiveTheirTextAndOnlyTheQueriesTheyNeed) {
    struct Case {
        std::int32_t axisStatus;
        std::int32_t operation;
        std::int32_t limit;
        Text text;
        int queries;  // status queries sent
    };
    const Case cases[] = {
        {2, 0x40, 0, kStatusNotSelectable, 1},  // bit 0x01 clear ends the check
        {0, 0, 0, kStatusNotSelectable, 1},      {3, 0, 0, kStatusStoppage, 2},
        {1, 0x50, 0, kStatusInOperation, 2},      // 0x40 before 0x10
        {1, 0x12, 3, kStatusOriginDetection, 2},  // 0x10 before the limit bits
        {1, 0x01, 3, kStatusStoppage, 2},        {1, 0x08, 3, kStatusStoppage, 2},
        {1, 0x20, 3, kStatusStoppage, 2},        {1, 0x80, 3, kStatusStoppage, 2},
        {1, 0x02, 3, kStatusNotConnected, 3},    {1, 0x02, 5, kStatusCwLimit, 3},
        {1, 0x04, 2, kStatusCcwLimit, 3},        {1, 0x02, 12, kStatusCwSoftLimit, 3},
        {1, 0x06, 8, kStatusCcwSoftLimit, 3},    {1, 0x02, 16, std::nullopt, 3},  // no limit bit: nothing written
        {1, 0x04, 0, std::nullopt, 3},
    };
    state.iAxis = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axisStatus << " " << c.operation << " " << c.limit);
        auto& axis = controller.axis(6);
        axis.axisStatus = c.axisStatus;
        axis.operationStatus = c.operation;
        axis.limitStatus = c.limit;
        bus.clearCalls();
        EXPECT_EQ(StatusCheck(link, state), c.text);
        const std::vector<std::string> all{"-> 3 Axis6:SB3?\\r\\n", "<- 3", "-> 3 Axis6:SB1?\\r\\n", "<- 3",
                                           "-> 3 Axis6:SB2?\\r\\n", "<- 3"};
        EXPECT_EQ(transfers(), std::vector<std::string>(all.begin(), all.begin() + 2 * c.queries));
    }
}

TEST_F(ReadoutTest, RepliesAreReadForTheNumberAtTheirStartAndRounded) {
    struct Case {
        std::vector<std::string> replies;
        Text text;
    };
    const std::vector<Case> cases = {
        {{"1\r\n", "63.5\r\n"}, kStatusInOperation},  // rounds to 64
        {{"1\r\n", "0.5\r\n"}, kStatusStoppage},      // rounds to 0
        {{"0.5\r\n"}, kStatusNotSelectable},
        {{"1.5\r\n"}, kStatusNotSelectable},                  // 2: halves go to the even neighbour
        {{"1\r\n", "2\r\n", "4.5\r\n"}, kStatusCwSoftLimit},  // 4
        {{"ready\r\n"}, kStatusNotSelectable},                // no number reads as 0
        {{" 1 \r\n", "&H40\r\n"}, kStatusInOperation},
        {{"1", "2", "none"}, std::nullopt},
        // Beyond the register's width: no reading, rather than the bits of a clamped value.
        {{"4294967297\r\n"}, kStatusNoReading},
        {{"1\r\n", "32768\r\n"}, kStatusNoReading},
        {{"1\r\n", "2\r\n", "-32769\r\n"}, kStatusNoReading},
    };
    state.iAddress = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies.back());
        for (const auto& r : c.replies) scripted.queueReply(r);
        EXPECT_EQ(StatusCheck(link, state), c.text);
    }
}

// A reply without a byte is a failed read: never the earlier reply of the
// check read again, never an empty text read as 0.
TEST_F(ReadoutTest, AnEmptyReplyIsAReceivingError) {
    struct Case {
        int nth;  // the receive that brings no byte
        std::vector<std::string> replies;
        std::size_t queries;
    };
    // 7 as axis status is selectable, as operation status it points at the limits.
    const Case cases[] = {{1, {"1\r\n"}, 1}, {2, {"7\r\n", "0\r\n"}, 2}, {3, {"7\r\n", "7\r\n", "0\r\n"}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nth);
        useScripted(c.replies);
        const std::size_t before = scripted.messages().size();
        bus.injectFault(Call::Receive, c.nth, Fault::noBytes());
        EXPECT_EQ(StatusCheck(link, state), Text(kStatusReceiveError));
        EXPECT_EQ(scripted.messages().size() - before, c.queries);
    }

    useScripted({"unused"});
    bus.injectFault(Call::Receive, 1, Fault::noBytes());
    EXPECT_EQ(PositionGet(link, state), std::nullopt);
}

TEST_F(ReadoutTest, TheFirstFailedExchangeEndsTheCheckWithItsText) {
    struct Case {
        Call call;
        int nth;
        Text text;
        std::vector<std::string> transfers;
    };
    const std::vector<Case> cases = {
        {Call::Send, 1, kStatusSendError, {"-> 3 Axis1:SB3?\\r\\n ERR"}},
        {Call::Receive, 1, kStatusReceiveError, {"-> 3 Axis1:SB3?\\r\\n", "<- 3 ERR"}},
        {Call::Send, 2, kStatusSendError, {"-> 3 Axis1:SB3?\\r\\n", "<- 3", "-> 3 Axis1:SB1?\\r\\n ERR"}},
        {Call::Receive, 2, kStatusReceiveError, {"-> 3 Axis1:SB3?\\r\\n", "<- 3", "-> 3 Axis1:SB1?\\r\\n", "<- 3 ERR"}},
        {Call::Send,
         3,
         kStatusSendError,
         {"-> 3 Axis1:SB3?\\r\\n", "<- 3", "-> 3 Axis1:SB1?\\r\\n", "<- 3", "-> 3 Axis1:SB2?\\r\\n ERR"}},
        {Call::Receive,
         3,
         kStatusReceiveError,
         {"-> 3 Axis1:SB3?\\r\\n", "<- 3", "-> 3 Axis1:SB1?\\r\\n", "<- 3", "-> 3 Axis1:SB2?\\r\\n", "<- 3 ERR"}},
    };
    controller.axis(1).operationStatus = 0x02;
    controller.axis(1).limitStatus = 0x01;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.call == Call::Send ? "send " : "receive ") << c.nth);
        bus.clearCalls();
        bus.clearFaults();
        bus.injectFault(c.call, c.nth, Fault::fail());
        EXPECT_EQ(StatusCheck(link, state), c.text);
        EXPECT_EQ(transfers(), c.transfers);
    }

    // Nothing answers at the current address: the send fails.
    state.iAddress = 9;
    EXPECT_EQ(StatusCheck(link, state), Text(kStatusSendError));
}

TEST_F(ReadoutTest, PositionIsTheRoundedReplyOrNoneWhenItCannotBeRead) {
    struct Case {
        std::string reply;
        std::int32_t position;
    };
    const Case cases[] = {
        {"-120\r\n", -120}, {"12.5\r\n", 12}, {"13.5\r\n", 14}, {"99999999\r\n", 99999999}, {"no number", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        useScripted({c.reply});
        EXPECT_EQ(PositionGet(link, state), c.position);
    }

    // Beyond 32 bits it is none: 255 sevens are no position the controller has, nor is 2147483647.
    for (const std::string& reply : {std::string(255, '7'), std::string("2147483648\r\n"), std::string("-1e10")}) {
        SCOPED_TRACE(reply);
        useScripted({reply});
        EXPECT_EQ(PositionGet(link, state), std::nullopt);
    }

    // A failed receive is no position: not 0, which reads as the origin, nor the last one read.
    useScripted({"500\r\n"});
    bus.injectFault(Call::Receive, 1, Fault::fail());
    EXPECT_EQ(PositionGet(link, state), std::nullopt);
}

TEST_F(ReadoutTest, AFailedPositionSendIsNotFollowedByARead) {
    state.iAxis = 4;
    controller.output() = "42\r\n";  // left unread by an earlier exchange: not taken for a reply
    bus.injectFault(Call::Send, 1, Fault::fail());
    EXPECT_EQ(PositionGet(link, state), std::nullopt);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"-> 3 Axis4:Position?\\r\\n ERR"}));
}

TEST_F(ReadoutTest, PositionSetSendsOneLineAndReadsNothing) {
    state.iAxis = 3;
    PositionSet(link, state, -250);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"-> 3 Axis3:Position -250\\r\\n"}));
    EXPECT_EQ(controller.axis(3).position, -250);

    bus.clearCalls();
    bus.injectFault(Call::Send, 1, Fault::fail());
    PositionSet(link, state, 0);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"-> 3 Axis3:Position 0\\r\\n ERR"}));
}

}  // namespace
