#include "app/BusConsole.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "sim/SimBus.h"

namespace {

using orvane::app::BusConsole;
using orvane::app::ConsoleInput;
using orvane::app::kConsoleDone;
using orvane::app::kConsoleFailed;
using orvane::app::kConsoleUsage;
using orvane::sim::Call;
using orvane::sim::Fault;

// Answers a query ("...?") with its answer, or "ok"; a line that asks for nothing gets no reply.
class AnsweringDevice final : public orvane::sim::Device {
public:
    std::map<std::string, std::string> answers;

    void message(std::string_view bytes) override {
        std::string line(bytes);
        if (line.ends_with("\r\n")) line.resize(line.size() - 2);
        if (!line.ends_with('?')) return;
        const auto answer = answers.find(line);
        reply(answer == answers.end() ? "ok\r\n" : answer->second);
    }
};

// Calls its hook as a Receive returns: a request that comes while a reply is on its way.
class HookedDriver final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    std::function<void()> afterReceive;

    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        PassThroughDriver::Receive(board, addr, buffer, count, termination);
        if (afterReceive) afterReceive();
    }
};

class BusConsoleTest : public testing::Test {
protected:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    AnsweringDevice at3, at7;
    HookedDriver driver{bus};
    std::ostringstream out, prompt;
    std::vector<std::string> told;
    BusConsole console{driver, out, [this](const std::string& why) { told.push_back(why); }};
    ConsoleInput input;

    void SetUp() override {
        bus.attach(3, at3);
        bus.attach(7, at7);
    }

    void open() {
        ASSERT_TRUE(console.Open());
        bus.clearCalls();
    }

    // "ADDRESS LINE" of every line sent since open().
    std::vector<std::string> sent() const {
        std::vector<std::string> lines;
        for (const auto& call : bus.calls()) {
            if (call.call == Call::Send) lines.push_back(std::to_string(call.args[1]) + " " + call.line());
        }
        return lines;
    }

    void give(const std::vector<std::string>& lines, bool finish = true) {
        for (const auto& line : lines) input.Add(line);
        if (finish) input.Finish();
    }
};

TEST_F(BusConsoleTest, ListsTheListenersInTheSearchsOrder) {
    open();
    console.ListenersWrite();
    EXPECT_EQ(out.str(), "3\n7\n");
}

TEST_F(BusConsoleTest, TellsWhyTheBusDidNotComeUp) {
    bus.setBoardPresent(false);
    EXPECT_FALSE(console.Open());
    bus.setBoardPresent(true);
    bus.injectFault(Call::FindLstn, 1, Fault::fail());
    EXPECT_FALSE(console.Open());
    EXPECT_EQ(told, (std::vector<std::string>{
                        "the bus did not come up: the GPIB board \"GPIB0\" could not be opened",
                        "the bus did not come up: the search for listeners failed, no device answered"}));
}

TEST_F(BusConsoleTest, WritesTheReplyOfEachQueryAndNothingForOtherLines) {
    at7.answers["Axis1:Position?"] = "-1200\r\n";
    at7.answers["Odd?"] = "a\x01\\b\n";
    open();
    // Blanks and a CR at a line's end are not sent: the query is still one.
    EXPECT_EQ(console.LinesSend(7, {"Axis1:Position?", "Axis1:Position 5 ", "Odd? \r", ""}, input), kConsoleDone);
    EXPECT_EQ(out.str(), "-1200\na\\x01\\\\b\n");
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:Position?", "7 Axis1:Position 5", "7 Odd?"}));
    EXPECT_TRUE(told.empty());
}

TEST_F(BusConsoleTest, AFailedExchangeEndsTheRunWithItsReason) {
    open();
    bus.injectFault(Call::Receive, 1, Fault::fail());
    EXPECT_EQ(console.LinesSend(7, {"Axis1:SB1?", "Axis1:SB2?"}, input), kConsoleFailed);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:SB1?"}));
    EXPECT_EQ(told, (std::vector<std::string>{"7: no reply came to \"Axis1:SB1?\""}));

    bus.clearCalls();
    told.clear();
    bus.injectFault(Call::Send, 1, Fault::fail());
    EXPECT_EQ(console.LinesSend(7, {"GO", "Axis1:SB2?"}, input), kConsoleFailed);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 GO"}));
    EXPECT_EQ(told, (std::vector<std::string>{"7: \"GO\" did not go out"}));
}

TEST_F(BusConsoleTest, AnAddressWithoutAListenerGetsNothing) {
    open();
    EXPECT_EQ(console.LinesSend(9, {"GO"}, input), kConsoleFailed);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(told, (std::vector<std::string>{"no listener at address 9 (found: 3, 7)"}));
}

TEST_F(BusConsoleTest, AtTheEndOfItsInputItSendsNothingMore) {
    open();
    give({"Axis1:GO CW", ":address 3", "Axis2:GO CCW"});
    EXPECT_EQ(console.InputServe(7, input, nullptr), kConsoleDone);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:GO CW", "3 Axis2:GO CCW"}));

    bus.clearCalls();
    ConsoleInput quitting;
    for (const char* line : {"Axis1:GO CW", ":quit", "Axis2:GO CW"}) quitting.Add(line);
    EXPECT_EQ(console.InputServe(7, quitting, nullptr), kConsoleDone);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:GO CW"}));
}

TEST_F(BusConsoleTest, AnEndRequestStopsEveryAddressThatGotALineAskingForNothing) {
    open();
    // 7 got a move twice, 3 only queries: Stop goes to 7, once.
    give({"Axis1:GO CW", "Axis1:GO CW", ":address 3", "MotionAll?"}, false);
    driver.afterReceive = [this] { input.EndRequest(); };
    // The request comes while the reply to "MotionAll?" is on its way: the
    // exchange is whole, and the line queued after it is never sent.
    input.Add("Axis3:GO CW");
    EXPECT_EQ(console.InputServe(7, input, nullptr), kConsoleDone);
    EXPECT_EQ(out.str(), "ok\n");
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:GO CW", "7 Axis1:GO CW", "3 MotionAll?", "7 Stop"}));
}

TEST_F(BusConsoleTest, AnEndRequestBetweenGivenLinesSendsStopInsteadOfTheRest) {
    open();
    driver.afterReceive = [this] { input.EndRequest(); };
    EXPECT_EQ(console.LinesSend(7, {"Axis1:GO CW", "Axis1:SB1?", "Axis2:GO CW"}, input), kConsoleDone);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 Axis1:GO CW", "7 Axis1:SB1?", "7 Stop"}));
}

TEST_F(BusConsoleTest, AStopThatDoesNotGoOutFailsTheEnd) {
    open();
    give({"Axis1:GO CW", "Axis1:SB1?"}, false);
    bus.injectFault(Call::Send, 3, Fault::fail());
    driver.afterReceive = [this] { input.EndRequest(); };
    EXPECT_EQ(console.InputServe(7, input, nullptr), kConsoleFailed);
    EXPECT_EQ(told, (std::vector<std::string>{"7: \"Stop\" did not go out: an axis there may still be moving"}));
}

// From a script the first mistake ends the run, and nothing after it is sent;
// at a prompt it is told, and the operator goes on.
TEST_F(BusConsoleTest, AMistakeEndsAScriptButNotAnOperatorsRun) {
    struct Case {
        std::vector<std::string> lines;
        int status;
        std::string told;
    };
    const std::vector<Case> cases = {
        {{":bogus", "GO"}, kConsoleUsage, "\":bogus\": no such command of the console (:address N, :quit)"},
        {{":address 31", "GO"}, kConsoleUsage, "\":address 31\": the address is 1 to 30"},
        {{":address", "GO"}, kConsoleUsage, "\":address\": the address is 1 to 30"},
        {{":address 9", "GO"}, kConsoleFailed, "no listener at address 9 (found: 3, 7)"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        for (const bool interactive : {false, true}) {
            bus.clearCalls();
            told.clear();
            ConsoleInput lines;
            for (const auto& line : c.lines) lines.Add(line);
            lines.Finish();
            const int status = console.InputServe(7, lines, interactive ? &prompt : nullptr);
            EXPECT_EQ(told, std::vector<std::string>{c.told});
            if (interactive) {
                EXPECT_EQ(status, c.status == kConsoleFailed ? kConsoleFailed : kConsoleDone);
                EXPECT_EQ(sent(), std::vector<std::string>{"7 GO"});
            } else {
                EXPECT_EQ(status, c.status);
                EXPECT_TRUE(sent().empty());
            }
        }
    }
}

TEST_F(BusConsoleTest, ALineNeedsAnAddressAndAPromptNamesIt) {
    open();
    give({"GO", ":address 3", "GO"});
    EXPECT_EQ(console.InputServe(0, input, &prompt), kConsoleDone);
    EXPECT_EQ(told, (std::vector<std::string>{"\"GO\" not sent: no address yet (--address N, or :address N)"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"3 GO"}));
    EXPECT_EQ(prompt.str(), "orvane-gpib> orvane-gpib> orvane-gpib 3> orvane-gpib 3> ");
}

TEST(ConsoleLineTest, ALineEndWithinALineIsRefused) {
    EXPECT_EQ(orvane::app::ConsoleLineRefusal("Axis1:SB1?"), "");
    EXPECT_EQ(orvane::app::ConsoleLineRefusal("GO\nStop"), "\"GO\\nStop\": a line holds no line end");
    EXPECT_EQ(orvane::app::ConsoleLineRefusal("GO\r"), "\"GO\\r\": a line holds no line end");
}

TEST(ConsoleLineTest, AddressesAreOneToThirty) {
    for (const auto& [text, address] : std::vector<std::pair<std::string, int>>{
             {"1", 1}, {"30", 30}, {"07", 7}, {"0", 0}, {"31", 0}, {"+7", 0}, {" 7", 0}, {"7x", 0}, {"", 0}}) {
        EXPECT_EQ(orvane::app::ConsoleAddress(text), address) << text;
    }
}

}  // namespace
