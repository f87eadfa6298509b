#include "protocol/MotionWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/PanelState.h"
#include "tests/support/ScriptedDevice.h"
#include "sim/SimBus.h"
#include "tests/support/BusTrace.h"

namespace {

using orvane::True;
using orvane::protocol::MotionWait;
using orvane::protocol::WaitEnd;
using orvane::sim::Call;
using orvane::sim::Fault;

class MotionWaitTest : public testing::Test {
protected:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::ScriptedDevice device;
    orvane::link::GpibLink link{bus};
    orvane::protocol::PanelState state;
    // What the pump does in the given pass (1 for the first), as a handler run by the pump would.
    std::function<void(int)> onPump;
    WaitEnd end = WaitEnd::Stopped;  // how the last wait ended

    void SetUp() override {
        bus.attach(7, device);
        ASSERT_EQ(link.BusOpen(state.iBoard).outcome, orvane::link::BusOpenOutcome::Opened);
        state.iAddress = 7;
        bus.clearCalls();
    }

    void queue(std::initializer_list<const char*> replies) {
        for (const char* r : replies) device.queueReply(r);
    }

    // Runs the wait; returns its transfers as a trace shows them, without
    // the scripted replies, and "pump" where the pump ran among them.
    std::vector<std::string> wait() {
        std::vector<std::size_t> pumpsAt;
        int passes = 0;
        end = MotionWait(link, 7, state.bStop, [&] {
            pumpsAt.push_back(bus.calls().size());
            if (onPump) onPump(++passes);
            if (passes > 100) {
                ADD_FAILURE() << "the wait does not end";
                state.bStop = True;
            }
        });
        std::vector<std::string> trace;
        const auto& calls = bus.calls();
        auto pump = pumpsAt.begin();
        for (std::size_t i = 0; i <= calls.size(); ++i) {
            for (; pump != pumpsAt.end() && *pump == i; ++pump) trace.push_back("pump");
            if (i == calls.size()) break;
            if (const auto transfer = orvane::support::TransferOf(calls[i])) trace.push_back(transfer->str(false));
        }
        return trace;
    }

    // n complete passes of the poll at an address.
    static std::vector<std::string> polls(int n, int address = 7) {
        std::vector<std::string> trace;
        for (int i = 0; i < n; ++i) {
            trace.push_back("pump");
            trace.push_back("-> " + std::to_string(address) + " MotionAll?\\r\\n");
            trace.push_back("<- " + std::to_string(address));
        }
        return trace;
    }

    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(MotionWaitTest, PollsUntilTheAnswerIsZeroWithNoPauseOfItsOwn) {
    // Any value other than 0 goes on: negative, fractional, tiny, beyond a double.
    queue({"5\r\n", "-1\r\n", "0.5\r\n", "-0.001\r\n", "1E999\r\n", "  3 axes", "0\r\n", "7\r\n"});
    const auto start = clock.nowUs();
    EXPECT_EQ(wait(), polls(7));
    EXPECT_EQ(device.messages().size(), 7u);
    EXPECT_EQ(clock.nowUs() - start, 7 * 20'000);  // the link's two 10 ms pauses per pass, nothing more
    EXPECT_EQ(end, WaitEnd::Ended);
}

TEST_F(MotionWaitTest, EveryReplyThatReadsAsZeroEndsTheWait) {
    for (const char* zero : {"0\r\n", "-0\r\n", "0.000", "0E7", "1E-999", "abc", "\r\n", ",5", "&Hx"}) {
        SCOPED_TRACE(zero);
        orvane::sim::ScriptedDevice fresh;
        bus.attach(7, fresh);
        bus.clearCalls();
        for (const char* reply : {"1\r\n", zero, "1\r\n"}) fresh.queueReply(reply);
        EXPECT_EQ(wait(), polls(2));
        bus.detach(7);
    }
}

TEST_F(MotionWaitTest, StopSetByAHandlerInThePumpEndsTheWaitBeforeAnotherPoll) {
    queue({"1", "1", "1", "1", "1"});
    onPump = [&](int pass) {
        if (pass == 3) state.bStop = True;
    };
    EXPECT_EQ(wait(), join(polls(2), {"pump"}));
    EXPECT_EQ(end, WaitEnd::Stopped);
}

TEST_F(MotionWaitTest, AStopAlreadySetEndsTheWaitAtItsFirstTest) {
    state.bStop = True;
    queue({"1"});
    EXPECT_EQ(wait(), (std::vector<std::string>{"pump"}));
}

TEST_F(MotionWaitTest, AFailedExchangeEndsTheWait) {
    struct Case {
        const char* name;
        Call call;
        Fault fault;
        std::vector<std::string> trace;
        WaitEnd end;
    };
    const Case cases[] = {
        {"send fails: no receive follows", Call::Send, Fault::fail(),
         join(polls(1), {"pump", "-> 7 MotionAll?\\r\\n ERR"}), WaitEnd::SendFailed},
        {"receive fails", Call::Receive, Fault::fail(), join(polls(1), {"pump", "-> 7 MotionAll?\\r\\n", "<- 7 ERR"}),
         WaitEnd::ReceiveFailed},
        // An empty reply is no answer: not the earlier one again, not a 0.
        {"an empty reply", Call::Receive, Fault::noBytes(), polls(2), WaitEnd::ReceiveFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::sim::ScriptedDevice fresh;
        bus.attach(7, fresh);
        bus.clearCalls();
        for (int i = 0; i < 4; ++i) fresh.queueReply("1");
        bus.injectFault(c.call, 2, c.fault);
        EXPECT_EQ(wait(), c.trace);
        EXPECT_EQ(end, c.end);
        bus.clearFaults();
        bus.detach(7);
    }
}

TEST_F(MotionWaitTest, AControllerThatGivesNoAnswerEndsTheWaitAtTheTimeOut) {
    queue({"1"});  // the second query finds nothing to read
    EXPECT_EQ(wait(), join(polls(1), {"pump", "-> 7 MotionAll?\\r\\n", "<- 7 ERR"}));
    EXPECT_EQ(end, WaitEnd::ReceiveFailed);
}

TEST_F(MotionWaitTest, AnEmptyFirstReplyDoesNotEndTheWaitAsAZero) {
    queue({"1", "1"});
    bus.injectFault(Call::Receive, 1, Fault::noBytes());
    EXPECT_EQ(wait(), polls(1));
    EXPECT_EQ(end, WaitEnd::ReceiveFailed);
}

// The wait follows the controller that got the move: another one standing
// still, chosen in the address list meanwhile, does not end it.
TEST_F(MotionWaitTest, AnAddressChosenInThePumpDoesNotMoveThePolls) {
    orvane::sim::ScriptedDevice other;
    bus.attach(9, other);
    other.queueReply("0");
    queue({"1", "1", "0"});
    onPump = [&](int pass) {
        if (pass == 2) state.iAddress = 9;
    };
    EXPECT_EQ(wait(), polls(3, 7));
    EXPECT_EQ(other.messages().size(), 0u);
    EXPECT_EQ(end, WaitEnd::Ended);
}

TEST_F(MotionWaitTest, AnEmptyPumpIsSkipped) {
    queue({"1", "0"});
    MotionWait(link, 7, state.bStop, {});
    EXPECT_EQ(device.messages().size(), 2u);
}

}  // namespace
