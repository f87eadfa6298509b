// The panel's behaviour without a window: the session on the simulated bus
// with controllers at 3 and 7, on the virtual clock, its results noted as
// the window would show them.
#include "protocol/PanelSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

namespace {

using orvane::protocol::PanelSession;
using orvane::protocol::SpeedTexts;
using orvane::protocol::WaitEnd;
using orvane::sim::Call;
using orvane::sim::Fault;
using Lines = std::vector<std::string>;

constexpr SpeedTexts kSpeeds{"100", "200", "1000"};
constexpr int kLeft = 1, kRight = 2;  // mouse buttons, which only pair a press with its release

// What the window would show, in order.
struct Shown final : orvane::protocol::PanelOutput {
    std::string status, position;
    int timer = 0;  // the interval while it runs, 0 stopped
    std::vector<std::vector<std::int16_t>> told;

    void StatusShow(std::string_view text) override { status = text; }
    void PositionShow(std::string_view text) override { position = text; }
    void TimerStart(int intervalMs) override { timer = intervalMs; }
    void TimerStop() override { timer = 0; }
    void StopFailureTell(const std::vector<std::int16_t>& addresses) override { told.push_back(addresses); }
};

class PanelSessionTest : public testing::Test {
protected:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::VelmoraController at3{clock, FarOrigin()}, at7{clock, FarOrigin()};
    Shown shown;
    PanelSession session{bus, shown};

    static orvane::sim::StageDescription FarOrigin() {
        auto stage = orvane::sim::PlainStage();
        stage.axes[0].origin = 90'000'000;  // an origin return runs until Stop
        return stage;
    }

    void SetUp() override {
        bus.attach(3, at3);
        bus.attach(7, at7);
        const auto opened = session.BusOpen();
        ASSERT_EQ(opened.listeners, (std::vector<std::int16_t>{3, 7}));
        session.AddressChange(3);
        bus.clearCalls();
    }

    // The lines sent, each as "<address> <line>".
    Lines sent() const {
        Lines out;
        for (const auto& c : bus.calls()) {
            if (c.call == Call::Send) out.push_back(std::to_string(c.args[1]) + " " + c.line());
        }
        return out;
    }
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : sent()) n += l == line;
        return n;
    }
    // Whether the controller at address stands once it has had a minute to ramp down.
    bool standsAfterAMinute(std::int16_t address) {
        clock.advanceUs(60'000'000);
        const std::string query = "MotionAll?\r\n";
        bus.Send(0, address, query.data(), static_cast<std::int32_t>(query.size()), orvane::driver::DABend);
        char reply[64] = {};
        bus.Receive(0, address, reply, sizeof reply, orvane::driver::STOPend);
        return bus.ibcntl() > 0 && reply[0] == '0';
    }
    // A step of the largest amount at the address of the moment, awaited with
    // onPass run in each pass of the wait (1 for the first).
    WaitEnd awaitStep(const std::function<void(int)>& onPass) {
        session.PressBegin();
        EXPECT_TRUE(session.MoveMayStart(false));
        session.StepMoveSend(0, kSpeeds, "99999999");
        session.state().bMoving = orvane::True;
        int pass = 0;
        const WaitEnd end = session.MotionWait([&] {
            onPass(++pass);
            if (pass > 200) session.Stop();
        });
        session.state().bMoving = orvane::False;
        session.WaitFinish(end);
        session.WaitRefresh(end);
        return end;
    }
};

TEST_F(PanelSessionTest, AJogIsStoppedAtItsOwnControllerWhateverTheAddressBecame) {
    session.PressBegin();
    session.JogStart(0, kLeft, kSpeeds);
    EXPECT_EQ(shown.timer, 50);
    session.AddressChange(7);
    EXPECT_FALSE(session.JogRelease(0, kRight));  // another press's release
    EXPECT_TRUE(session.JogRelease(0, kLeft));
    const Lines lines = sent();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW");
    EXPECT_EQ(lines[1], "3 Stop");
    EXPECT_EQ(lines[2], "7 Axis1:SB3?");  // the refresh asks the address of the moment
    EXPECT_EQ(count("7 Stop"), 0);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_TRUE(session.state().bStop);
    EXPECT_FALSE(session.JogRelease(0, kLeft));  // released once
}

TEST_F(PanelSessionTest, StopReachesEveryHeldJogsControllerAndTheAddressOfTheMomentOnce) {
    session.PressBegin();
    session.JogStart(0, kLeft, kSpeeds);
    session.AddressChange(7);
    session.PressBegin();
    session.JogStart(1, kRight, kSpeeds);
    EXPECT_FALSE(session.MoveMayStart(false));  // no step on top of a held jog
    bus.clearCalls();
    session.Stop();
    EXPECT_EQ(sent(), (Lines{"3 Stop", "7 Stop", "7 Axis1:SB3?", "7 Axis1:SB1?", "7 Axis1:Position?"}));
    EXPECT_TRUE(standsAfterAMinute(3));
    EXPECT_TRUE(standsAfterAMinute(7));
    EXPECT_TRUE(shown.told.empty());
}

TEST_F(PanelSessionTest, TheWaitPollsTheControllerOfTheMoveAndStopReachesItFirst) {
    const WaitEnd end = awaitStep([&](int pass) {
        if (pass == 2) session.AddressChange(7);  // 7 stands still and would answer 0
        if (pass == 5) session.Stop();
    });
    EXPECT_EQ(end, WaitEnd::Stopped);
    EXPECT_EQ(count("3 MotionAll?"), 4);
    EXPECT_EQ(count("7 MotionAll?"), 0);
    const Lines lines = sent();
    const auto stop = std::find(lines.begin(), lines.end(), "3 Stop");
    ASSERT_NE(stop, lines.end());
    ASSERT_NE(stop + 1, lines.end());
    EXPECT_EQ(*(stop + 1), "7 Stop");
    EXPECT_FALSE(session.waiting());
    EXPECT_EQ(shown.timer, 0);
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, ATickDuringTheWaitRefreshesAfterThePumpAndNotAfterStop) {
    const WaitEnd end = awaitStep([&](int pass) {
        if (pass == 2) session.Tick();  // the refresh follows this pump, before the next poll
        if (pass == 4) {
            session.Tick();
            session.Stop();  // a click that came with the tick: no refresh of the tick's after it
        }
    });
    EXPECT_EQ(end, WaitEnd::Stopped);
    const Lines lines = sent();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "3 MotionAll?");
    EXPECT_EQ(lines[2], "3 Axis1:SB3?");
    EXPECT_EQ(count("3 Axis1:SB3?"), 3);  // the tick's, Stop's and the move's final refresh
}

TEST_F(PanelSessionTest, AFailedPollLeavesItsErrorOnShowAndTheRefreshRunning) {
    struct Case {
        Call call;
        Fault fault;
        const char* status;
    };
    const Case cases[] = {
        {Call::Send, Fault::fail(), "GPIB transmission error has occurred."},
        {Call::Receive, Fault::fail(), "GPIB receiving error has occurred."},
        {Call::Receive, Fault::noBytes(), "GPIB receiving error has occurred."},  // not a 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        shown.timer = 200;  // as the release sets it
        // The step's line is the first send, its first poll the second.
        bus.injectFault(c.call, c.call == Call::Send ? 2 : 1, c.fault);
        EXPECT_NE(awaitStep([](int) {}), WaitEnd::Ended);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.timer, 200);
        EXPECT_FALSE(shown.position.empty());  // the final refresh still reads it
        session.Tick();
        EXPECT_EQ(shown.status, "In operation");
        session.Stop();
        EXPECT_EQ(shown.timer, 0);
        clock.advanceUs(60'000'000);
        bus.clearCalls();
    }
}

TEST_F(PanelSessionTest, ARefreshAsksNothingAfterAFailedExchangeAndShowsNoPositionItDidNotRead) {
    shown.position = "123";
    bus.injectFault(Call::Receive, 1, Fault::fail());
    session.Refresh();
    EXPECT_EQ(sent(), Lines{"3 Axis1:SB3?"});
    EXPECT_EQ(shown.status, "GPIB receiving error has occurred.");
    EXPECT_EQ(shown.position, "");

    bus.clearCalls();
    bus.injectFault(Call::Send, 3, Fault::fail());  // the position query's
    session.Refresh();
    EXPECT_EQ(sent().size(), 3u);  // no read after it
    EXPECT_EQ(shown.status, "Stoppage");
    EXPECT_EQ(shown.position, "");
}

TEST_F(PanelSessionTest, AStopThatDoesNotGoOutIsToldWithItsAddresses) {
    session.PressBegin();
    session.JogStart(0, kLeft, kSpeeds);
    session.AddressChange(7);
    bus.injectFault(Call::Send, 1, Fault::fail());  // the jog's controller's Stop
    session.Stop();
    EXPECT_EQ(shown.told, (std::vector<std::vector<std::int16_t>>{{3}}));
    EXPECT_EQ(count("7 Stop"), 1);

    // Stop for the end of the program tells nobody.
    shown.told.clear();
    bus.injectFault(Call::Send, 1, Fault::fail());
    session.StopForEnd();
    EXPECT_TRUE(shown.told.empty());
    EXPECT_TRUE(session.state().bStop);
}

TEST_F(PanelSessionTest, NothingGoesOnTheBusOnceItIsClosed) {
    session.BusClose();
    session.BusClose();
    session.Refresh();
    session.Tick();
    EXPECT_EQ(bus.callLines(), Lines{"ibonl 0 0"});
    EXPECT_FALSE(session.open());
}

}  // namespace

namespace {

// Runs each exchange at once, then, while it still counts as under way (as
// the window's events are served during an exchange on the bus thread),
// what the operator does during the nth one.
struct ScriptedRunner final : orvane::protocol::BusRunner {
    int n = 0;
    std::vector<std::pair<int, std::function<void()>>> script;
    void Run(const std::function<void()>& exchange) override {
        exchange();
        ++n;
        for (auto& [at, action] : script) {
            if (at == n && action) std::exchange(action, nullptr)();
        }
    }
};

class PanelSessionDuringAnExchangeTest : public PanelSessionTest {
protected:
    ScriptedRunner runner;
    void during(int nth, std::function<void()> action) {
        runner.script.emplace_back(runner.n + nth, std::move(action));
    }
    void SetUp() override {
        PanelSessionTest::SetUp();
        session.RunnerSet(runner);
    }
    void jogsAt3And7() {
        session.PressBegin();
        session.JogStart(0, kLeft, kSpeeds);
        session.AddressChange(7);
        session.PressBegin();
        session.JogStart(1, kRight, kSpeeds);
        bus.clearCalls();
    }
};

// The address list turned (the wheel) while the origin mode line is on the bus.
TEST_F(PanelSessionDuringAnExchangeTest, AnOriginReturnGoesWholeToTheControllerItWasStartedAt) {
    during(1, [&] { session.AddressChange(7); });
    session.PressBegin();
    session.OriginReturnSend(1, kSpeeds);
    for (const auto& line : sent()) EXPECT_EQ(line.rfind("3 ", 0), 0u) << line;
    EXPECT_FALSE(at7.axis(1).moving);
}

// A jog let go while Stop's line to another controller is on the bus.
TEST_F(PanelSessionDuringAnExchangeTest, AJogReleasedDuringStopDoesNotCutStopShort) {
    jogsAt3And7();
    during(1, [&] { EXPECT_TRUE(session.JogRelease(0, kLeft)); });
    session.Stop();
    EXPECT_EQ(count("7 Stop"), 1);
    EXPECT_TRUE(standsAfterAMinute(7));
}

// A jog's Stop fails (the bus times out) and the operator clicks Stop meanwhile.
TEST_F(PanelSessionDuringAnExchangeTest, AJogsFailedStopIsRetriedOrToldWhenStopIsClickedDuringIt) {
    session.PressBegin();
    session.JogStart(0, kLeft, kSpeeds);
    session.AddressChange(7);
    bus.injectFault(Call::Send, 1, Fault::fail());
    during(1, [&] { session.Stop(); });
    EXPECT_TRUE(session.JogRelease(0, kLeft));
    const bool retried = count("3 Stop") == 2;
    EXPECT_TRUE(retried || shown.told == (std::vector<std::vector<std::int16_t>>{{3}}))
        << "3 got no second Stop and nobody was told";
}

// What the operator does during the first line of a sequence keeps the rest of it from going out.
TEST_F(PanelSessionDuringAnExchangeTest, AStopOrReleaseDuringASequencesFirstLineEndsItThere) {
    struct Case {
        const char* name;
        std::function<void()> start, operatorDoes;
        Lines expected;  // the lines up to Stop's refresh
    };
    const std::string jog = "3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
    const Case cases[] = {
        {"origin return, Stop clicked",
         [&] { session.OriginReturnSend(1, kSpeeds); },
         [&] { session.Stop(); },
         {"3 Axis1:Memsw0 1", "3 Stop", "3 Axis1:SB3?"}},
        {"jog, let go",
         [&] { session.JogStart(0, kLeft, kSpeeds); },
         [&] { EXPECT_TRUE(session.JogRelease(0, kLeft)); },
         {jog, "3 Stop", "3 Axis1:SB3?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clearCalls();
        during(1, c.operatorDoes);
        session.PressBegin();
        c.start();
        const Lines lines = sent();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), c.expected);
        EXPECT_EQ(shown.timer, 0);
        EXPECT_TRUE(standsAfterAMinute(3));
        session.JogRelease(0, kLeft);
    }
}

}  // namespace

// A poll fails with the address list turned during the wait: the move's end
// was never seen, so its controller may still run.
TEST_F(PanelSessionTest, StopAfterAWaitEndedByAFailedPollStillReachesTheMovesController) {
    bus.injectFault(Call::Receive, 1, Fault::fail());  // the first poll's reply
    EXPECT_EQ(awaitStep([&](int pass) {
                  if (pass == 1) session.AddressChange(7);
              }),
              WaitEnd::ReceiveFailed);
    bus.clearCalls();
    session.Stop();
    EXPECT_EQ(count("3 Stop"), 1);
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, NoStopOrMoveGoesOnTheBusOnceItIsClosed) {
    session.BusClose();
    bus.clearCalls();
    session.Stop();
    session.PressBegin();
    session.JogStart(0, kLeft, kSpeeds);
    session.PositionSet(5);
    EXPECT_EQ(sent(), Lines{});
}
