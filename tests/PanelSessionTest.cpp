// The panel's behaviour without a window: the session on the simulated bus
// with controllers at 3 and 7, on the virtual clock, driven through its one
// entry as the window drives it, its results noted as the window would show
// them. An action "during an exchange" is posted from the bus itself, while
// a line is on its way, as an operator's click comes in on the session's
// thread; the refresh timer is a virtual one that falls due as the bus's
// time passes.
#include "protocol/PanelSession.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "protocol/Numbers.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

namespace {

namespace action = orvane::protocol::action;
using orvane::protocol::Action;
using orvane::protocol::PanelSession;
using orvane::protocol::TypedSpeeds;
using orvane::sim::Call;
using orvane::sim::Fault;
using Lines = std::vector<std::string>;

const TypedSpeeds kSpeeds{"100", "200", "1000"};
constexpr int kLeft = 1, kRight = 2;  // mouse buttons, which only pair a press with its release

// What the window would show, in order.
struct Shown final : orvane::protocol::PanelOutput {
    std::string status, position;
    int timer = 0;  // the interval while it runs, 0 stopped
    bool locked = false, closeDisabled = false, unloaded = false;
    int dialogs = 0, refreshes = 0;
    std::vector<std::vector<std::int16_t>> told;
    std::function<void()> onDialog;  // the operator's answer, posted from here

    void StatusShow(std::string_view text) override { status = text; }
    void PositionShow(std::string_view text) override {
        position = text;
        ++refreshes;
    }
    void TimerStart(int intervalMs) override { timer = intervalMs; }
    void TimerStop() override { timer = 0; }
    void MotionControlsEnable(orvane::Truth enabled) override { locked = !enabled; }
    void CloseEnable(bool enabled) override { closeDisabled = !enabled; }
    void StopFailureTell(const std::vector<std::int16_t>& addresses) override { told.push_back(addresses); }
    void PositionDialogShow() override {
        ++dialogs;
        if (onDialog) onDialog();
    }
    void Unload() override { unloaded = true; }
};

// The way to the bus: every line, before the bus takes it, is shown to the
// test, and the refresh timer falls due as time passes, as Timer1 would.
class Bus final : public orvane::driver::PassThroughDriver {
public:
    Bus(orvane::sim::SimBus& bus, orvane::sim::VirtualClock& clock, const Shown& shown)
        : PassThroughDriver(bus), clock_(clock), shown_(shown) {}
    PanelSession* session = nullptr;
    bool ticking = true;  // the timer falls due with time; else its ticks are the test's to post
    // Runs with each line, without its CR LF, before the bus gets it.
    std::function<void(std::string_view line)> beforeSend;

    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override {
        std::string_view line(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        if (line.ends_with("\r\n")) line.remove_suffix(2);
        if (beforeSend) beforeSend(line);
        PassThroughDriver::Send(board, addr, buffer, count, eotmode);
    }
    void Sleep(std::uint32_t ms) override {
        PassThroughDriver::Sleep(ms);
        TicksDue();
    }
    // Posts the tick of a timer that fell due; one, however many it missed.
    void TicksDue() {
        if (shown_.timer == 0 || !ticking) {
            due_ = -1;
            return;
        }
        if (due_ < 0) due_ = clock_.nowUs() + shown_.timer * 1000;
        if (clock_.nowUs() < due_) return;
        due_ = clock_.nowUs() + shown_.timer * 1000;
        session->Post(action::Tick{});
    }
    // Lets time pass while the session is idle, ticks and all.
    void idleMs(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock_.advanceUs(1000);
            TicksDue();
        }
    }

private:
    orvane::sim::VirtualClock& clock_;
    const Shown& shown_;
    std::int64_t due_ = -1;
};

class PanelSessionTest : public testing::Test {
public:
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus sim{clock};
    orvane::sim::VelmoraController at3{clock, FarOrigin()}, at7{clock, FarOrigin()};
    Shown shown;
    Bus bus{sim, clock, shown};
    PanelSession session{bus, shown};

    static orvane::sim::StageDescription FarOrigin() {
        auto stage = orvane::sim::PlainStage();
        stage.axes[0].origin = 90'000'000;  // an origin return runs until Stop
        return stage;
    }

    void SetUp() override {
        bus.session = &session;
        sim.attach(3, at3);
        sim.attach(7, at7);
        const auto opened = session.BusOpen();
        ASSERT_EQ(opened.listeners, (std::vector<std::int16_t>{3, 7}));
        session.Post(action::AddressChange{3});
        sim.clearCalls();
    }

    void post(Action a) { session.Post(std::move(a)); }
    void jog(std::int16_t index = 0, int mouse = kLeft) { post(action::Press{index, mouse, kSpeeds}); }
    void step(const char* amount = "99999999", std::int16_t index = 0) {
        post(action::Press{index, kLeft, std::nullopt});
        post(action::StepStart{index, kSpeeds, amount});
    }

    // The lines sent, each as "<address> <line>".
    Lines sent() const {
        Lines out;
        for (const auto& c : sim.calls()) {
            if (c.call == Call::Send) out.push_back(std::to_string(c.args[1]) + " " + c.line());
        }
        return out;
    }
    // The transfers, each as "<address> <line>" for a send and "<address> <-" for a receive.
    Lines transfers() const {
        Lines out;
        for (const auto& c : sim.calls()) {
            if (c.call == Call::Send) out.push_back(std::to_string(c.args[1]) + " " + c.line());
            if (c.call == Call::Receive) out.push_back(std::to_string(c.args[1]) + " <-");
        }
        return out;
    }
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : sent()) n += l == line;
        return n;
    }
    // Runs once, at the nth line sent that is this one (1 for the first).
    void onLine(const std::string& line, int nth, std::function<void()> then) {
        auto seen = std::make_shared<int>(0);
        auto call = std::make_shared<std::function<void()>>(std::move(then));
        bus.beforeSend = [=, this](std::string_view l) {
            if (l != line || ++*seen != nth) return;
            // The hook lets itself go first; what it runs is held here, not by it.
            const auto run = call;
            Bus& b = bus;
            b.beforeSend = nullptr;
            (*run)();
        };
    }
    // Whether the controller at address stands once it has had a minute to
    // ramp down; asked of the controller itself, as the board may be offline by then.
    bool standsAfterAMinute(std::int16_t address) {
        clock.advanceUs(60'000'000);
        orvane::sim::VelmoraController& controller = address == 3 ? at3 : at7;
        controller.message("MotionAll?\r\n");
        return controller.output().starts_with("0");
    }
};

// No line ever goes out between a query and the read of its reply.
void ExpectQueriesAnswered(const Lines& transfers) {
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (!transfers[i].ends_with("?")) continue;
        ASSERT_LT(i + 1, transfers.size()) << transfers[i];
        EXPECT_EQ(transfers[i + 1], transfers[i].substr(0, transfers[i].find(' ')) + " <-") << "after " << transfers[i];
    }
}

const Lines kRefreshAt3{"3 Axis1:SB3?", "3 Axis1:SB1?", "3 Axis1:Position?"};

TEST_F(PanelSessionTest, AJogIsStoppedAtItsOwnControllerWhateverTheAddressBecame) {
    jog(0, kLeft);
    EXPECT_EQ(shown.timer, 50);
    post(action::AddressChange{7});
    post(action::JogRelease{0, kLeft});
    const Lines lines = sent();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW");
    EXPECT_EQ(lines[1], "3 Stop");
    EXPECT_EQ(lines[2], "7 Axis1:SB3?");  // the refresh asks the address of the moment
    EXPECT_EQ(count("7 Stop"), 0);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, AReleaseWithoutItsJogPerformsStopAtTheAddressOfTheMoment) {
    post(action::JogRelease{1, kRight});
    EXPECT_EQ(sent(), (Lines{"3 Stop", "3 Axis1:SB3?", "3 Axis1:SB1?", "3 Axis1:Position?"}));
    EXPECT_TRUE(session.state().bStop);
}

// Each row: a first action, the line of it during which the second comes
// (nth time it is sent), the second action, and the lines the bus got.
struct Pair {
    const char* name;
    std::function<void(PanelSessionTest&)> first;
    std::string during;
    int nth;
    std::function<Action()> second;
    Lines expected;
};

TEST_F(PanelSessionTest, ASecondActionDuringAnExchangeWaitsForItOrStopsTheRestOfTheSequence) {
    const std::string jogLine = "3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
    const auto refresh = [](PanelSessionTest& t) { t.post(action::Refresh{}); };
    const auto concat = [](std::initializer_list<Lines> parts) {
        Lines out;
        for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Pair> rows{
        // A Stop waits for the reply of the query under way, then the rest of the refresh is dropped.
        {"stop in a refresh", refresh, "Axis1:SB3?", 1, [] { return action::Stop{}; },
         concat({{"3 Axis1:SB3?", "3 Stop"}, kRefreshAt3})},
        {"release in a jog's refresh",
         [&](PanelSessionTest& t) {
             t.jog();
             t.post(action::Refresh{});
         },
         "Axis1:SB1?", 1,
         [] {
             return action::JogRelease{0, kLeft};
         },
         concat({{jogLine, "3 Axis1:SB3?", "3 Axis1:SB1?", "3 Stop"}, kRefreshAt3})},
        // A press kept behind a refresh runs after it; one dropped by a Stop never does.
        {"press in a refresh", refresh, "Axis1:SB3?", 1,
         [] {
             return action::Press{0, kLeft, TypedSpeeds{"100", "200", "1000"}};
         },
         concat({kRefreshAt3, {jogLine}})},
        {"a tick falls due twice in a jog's refresh, and runs once after it",
         [](PanelSessionTest& t) {
             t.jog();
             t.post(action::Tick{});
         },
         "Axis1:Position?", 1, [] { return action::Tick{}; }, concat({{jogLine}, kRefreshAt3, kRefreshAt3})},
        {"axis in a refresh", refresh, "Axis1:SB1?", 1, [] { return action::AxisChange{1}; },
         concat({kRefreshAt3, {"3 Axis2:SB3?", "3 Axis2:SB1?", "3 Axis2:Position?"}})},
        // A refresh reads one controller: the address chosen in it is the next one's.
        {"address in a refresh", refresh, "Axis1:SB3?", 1, [] { return action::AddressChange{7}; }, kRefreshAt3},
        // A jog's release as its line goes out stops it next.
        {"release in the jog's line", [](PanelSessionTest& t) { t.jog(); }, jogLine.substr(2), 1,
         [] {
             return action::JogRelease{0, kLeft};
         },
         concat({{jogLine, "3 Stop"}, kRefreshAt3})},
        // Position setting while a step's line goes out: the wait begins, the dialog never opens.
        {"position setting in a step's line",
         [](PanelSessionTest& t) { t.step("5"); },
         "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 5:Go CW",
         1,
         [] { return action::PositionSetting{}; },
         {}},
    };
    bus.ticking = false;
    for (const Pair& row : rows) {
        SCOPED_TRACE(row.name);
        PanelSessionTest& t = *this;
        // Whatever the row before left running or chose is undone.
        post(action::JogRelease{0, kLeft});
        post(action::AddressChange{3});
        post(action::AxisChange{0});
        sim.clearCalls();
        shown = Shown{};
        onLine(row.during, row.nth, [&] { post(row.second()); });
        row.first(t);
        bus.beforeSend = nullptr;
        ExpectQueriesAnswered(transfers());
        if (!row.expected.empty()) {
            EXPECT_EQ(sent(), row.expected);
        }
        if (std::string(row.name).starts_with("position")) {
            EXPECT_EQ(shown.dialogs, 0);
            EXPECT_FALSE(session.waiting());
        }
    }
}

TEST_F(PanelSessionTest, AnActionPostedDuringAnExchangeIsQueuedAndNeverRunInsideIt) {
    std::size_t callsBefore = 0, callsAfter = 0;
    onLine("Axis1:SB1?", 1, [&] {
        callsBefore = sim.calls().size();
        post(action::AxisChange{2});
        post(action::Stop{});
        post(action::Refresh{});
        callsAfter = sim.calls().size();
    });
    post(action::Refresh{});
    EXPECT_EQ(callsAfter, callsBefore) << "an action ran inside the exchange that was under way";
    // The query under way gets its reply; then the Stop, first; then the rest in their order.
    EXPECT_EQ(sent(), (Lines{"3 Axis1:SB3?", "3 Axis1:SB1?", "3 Stop", "3 Axis1:SB3?", "3 Axis1:SB1?",
                             "3 Axis1:Position?", "3 Axis3:SB3?", "3 Axis3:SB1?", "3 Axis3:Position?", "3 Axis3:SB3?",
                             "3 Axis3:SB1?", "3 Axis3:Position?"}));
    ExpectQueriesAnswered(transfers());
}

TEST_F(PanelSessionTest, AStopDropsTheMoveStartsKeptBehindTheExchangeAndThePressesBeforeItKeepItsStop) {
    // Left held on Move(+) as its line goes out; the right button pressed and
    // the left let go before that line has ended: the right press's jog is
    // dropped by the release's Stop, and the axis stands.
    const std::string jogLine = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
    onLine(jogLine, 1, [&] {
        jog(0, kRight);
        post(action::JogRelease{0, kLeft});
    });
    jog(0, kLeft);
    EXPECT_EQ(count("3 " + jogLine), 1);
    EXPECT_EQ(sent().back(), "3 Axis1:Position?");
    // The right press came before the release's Stop: bStop is as the Stop set it.
    EXPECT_TRUE(session.state().bStop);
    EXPECT_TRUE(standsAfterAMinute(3));

    // A step released behind a refresh, and a Stop behind it: the step never goes out.
    sim.clearCalls();
    onLine("Axis1:SB3?", 1, [&] {
        step("5");
        post(action::Stop{});
    });
    post(action::Refresh{});
    for (const std::string& line : sent()) EXPECT_EQ(line.find(":Go"), std::string::npos) << line;
    EXPECT_FALSE(session.waiting());

    // A box the window shows drops them too.
    sim.clearCalls();
    onLine("Axis1:SB3?", 1, [&] {
        step("5");
        post(action::BoxShown{});
    });
    post(action::Refresh{});
    EXPECT_EQ(sent(), kRefreshAt3);
}

// A Stop between a step's press and its release: the operator stopped, and
// the release starts nothing. Sent, the move would never be awaited (the wait
// ends before its first poll with bStop set), and no later Stop would go to
// its controller once the list names another.
TEST_F(PanelSessionTest, AStopBetweenAPressAndItsReleaseStartsNoStepOrOriginReturn) {
    for (const bool origin : {false, true}) {
        SCOPED_TRACE(origin ? "origin return" : "step");
        sim.clearCalls();
        post(action::Press{0, kLeft, std::nullopt});
        post(action::Stop{});
        if (origin) {
            post(action::OriginStart{0, kSpeeds, 1});
        } else {
            post(action::StepStart{0, kSpeeds, "99999999"});
        }
        for (const std::string& line : sent()) {
            EXPECT_EQ(line.find(":Go"), std::string::npos) << line;
            EXPECT_EQ(line.find(":GO ORG"), std::string::npos) << line;
        }
        EXPECT_FALSE(session.waiting());
    }
    // So does a held jog's release between them, and a Stop that went ahead of a press queued before it.
    sim.clearCalls();
    jog(1, kRight);
    post(action::Press{0, kLeft, std::nullopt});
    post(action::JogRelease{1, kRight});
    post(action::StepStart{0, kSpeeds, "5"});
    EXPECT_EQ(count("3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 5:Go CW"), 0);
    sim.clearCalls();
    onLine("Axis1:SB3?", 1, [&] {
        post(action::Press{0, kLeft, std::nullopt});
        post(action::Stop{});
        post(action::StepStart{0, kSpeeds, "5"});
    });
    post(action::Refresh{});
    EXPECT_EQ(count("3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 5:Go CW"), 0);
    // A new press and release after the Stop step as ever.
    sim.clearCalls();
    step("5");
    EXPECT_EQ(count("3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 5:Go CW"), 1);
    EXPECT_GE(count("3 MotionAll?"), 1);
}

TEST_F(PanelSessionTest, AStepIsAwaitedByTheSessionWithItsControlsLockedAndEndsWithARefresh) {
    std::vector<std::pair<bool, bool>> lockDuringWait;
    onLine("MotionAll?", 1, [&] { lockDuringWait.push_back({shown.locked, shown.closeDisabled}); });
    step("100");
    EXPECT_EQ(lockDuringWait, (std::vector<std::pair<bool, bool>>{{true, true}}));
    EXPECT_FALSE(shown.locked);
    EXPECT_FALSE(shown.closeDisabled);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_FALSE(session.waiting());
    EXPECT_FALSE(session.state().bMoving);
    EXPECT_EQ(shown.status, "Stoppage");
    EXPECT_EQ(shown.position, "100");
    const Lines lines = sent();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), kRefreshAt3);
}

TEST_F(PanelSessionTest, DuringAWaitTheAxisTheAddressTicksAndStopAreServedAndNothingElse) {
    int polls = 0;
    bool movingAtClose = false;
    bus.beforeSend = [&](std::string_view line) {
        if (line != "MotionAll?") return;
        ++polls;
        if (polls == 2) {
            post(action::AxisChange{1});
            post(action::AddressChange{7});
            post(action::Press{0, kLeft, kSpeeds});  // the move buttons are locked: on its way before the lock
            post(action::PositionSetting{});
            movingAtClose = session.state().bMoving;
            post(action::CloseRequest{});  // refused: the move is awaited
        }
        if (polls == 4) post(action::Stop{});
    };
    step();
    bus.beforeSend = nullptr;
    EXPECT_TRUE(movingAtClose);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(shown.dialogs, 0);
    EXPECT_FALSE(shown.unloaded);
    EXPECT_TRUE(sim.online());
    EXPECT_EQ(count("3 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW"), 0);
    // The polls stay with the controller of the move; the refreshes follow the choices.
    EXPECT_EQ(count("3 MotionAll?"), 4);
    EXPECT_GE(count("7 Axis2:SB3?"), 1);
    // Stop: the move's controller first, then the address of the moment.
    const Lines lines = sent();
    const auto stop = std::find(lines.begin(), lines.end(), "3 Stop");
    ASSERT_NE(stop, lines.end());
    EXPECT_EQ(*(stop + 1), "7 Stop");
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, CloseDuringARefreshStopsNextAndUnloads) {
    onLine("Axis1:SB3?", 1, [&] { post(action::Close{}); });
    post(action::Refresh{});
    Lines expected{"3 Axis1:SB3?", "3 Stop"};
    expected.insert(expected.end(), kRefreshAt3.begin(), kRefreshAt3.end());
    EXPECT_EQ(sent(), expected);
    ExpectQueriesAnswered(transfers());
    EXPECT_TRUE(shown.unloaded);
    EXPECT_FALSE(sim.online());
}

TEST_F(PanelSessionTest, CloseDuringAWaitEndsItAndUnloads) {
    onLine("MotionAll?", 2, [&] { post(action::Close{}); });
    step();
    EXPECT_TRUE(shown.unloaded);
    EXPECT_FALSE(sim.online());
    EXPECT_EQ(count("3 Stop"), 1);
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, TheEndDuringAJogsLineSendsItsStopAndNothingMore) {
    const std::string jogLine = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
    onLine(jogLine, 1, [&] { post(action::End{}); });
    jog();
    EXPECT_EQ(sent(), (Lines{"3 " + jogLine, "3 Stop"}));
    EXPECT_TRUE(shown.unloaded);
    EXPECT_FALSE(sim.online());
    EXPECT_TRUE(standsAfterAMinute(3));
}

TEST_F(PanelSessionTest, TheEndDuringAWaitSendsItsStopAndNoRefresh) {
    onLine("MotionAll?", 2, [&] { post(action::End{}); });
    step();
    const Lines lines = sent();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "3 Stop");
    EXPECT_TRUE(shown.unloaded);
    EXPECT_FALSE(sim.online());
    // Nothing more is taken.
    sim.clearCalls();
    post(action::Refresh{});
    jog();
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(PanelSessionTest, ThePositionDialogOpensOnceAndSetsThePositionAfterIt) {
    shown.onDialog = [&] {
        post(action::PositionSetting{});  // a second click while the dialog is up
        post(action::PositionEntered{-250});
    };
    post(action::PositionSetting{});
    EXPECT_EQ(shown.dialogs, 1);
    EXPECT_EQ(sent(), (Lines{"3 Axis1:Position -250", "3 Axis1:SB3?", "3 Axis1:SB1?", "3 Axis1:Position?"}));
    EXPECT_EQ(shown.position, "-250");

    // Cancel sends nothing; a step released while the dialog is up never starts.
    sim.clearCalls();
    shown.onDialog = [&] {
        step("5");
        post(action::PositionEntered{});
    };
    post(action::PositionSetting{});
    EXPECT_EQ(shown.dialogs, 2);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PanelSessionTest, AHeldJogRefreshesBackToBackAndTheTimerItsOwnTicksOnly) {
    jog();
    // Each refresh takes longer than a tick's 50 ms, so the next tick falls
    // due during it, is kept once, and runs as soon as it ends.
    int refreshes = 0;
    bus.beforeSend = [&](std::string_view line) {
        if (line == "Axis1:Position?" && ++refreshes == 40) post(action::JogRelease{0, kLeft});
    };
    const std::int64_t start = clock.nowUs();
    bus.idleMs(100);
    const double elapsed = static_cast<double>(clock.nowUs() - start) / 1e6;
    bus.beforeSend = nullptr;
    EXPECT_GE(refreshes, 40);
    EXPECT_GE(refreshes / elapsed, 15.0) << refreshes << " refreshes in " << elapsed << " s";
    // Released: the refresh follows the ramp down, then the timer stops, and
    // a tick that comes late refreshes nothing.
    bus.idleMs(10'000);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_EQ(shown.status, "Stoppage");
    sim.clearCalls();
    post(action::Tick{});
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(PanelSessionTest, AfterAStopTheReadoutFollowsTheRampUntilTheAxisStands) {
    bus.ticking = false;
    post(action::AxisChange{4});  // V, with a long ramp at this rate and speed
    post(action::Press{0, kLeft, TypedSpeeds{"100", "1000", "5000"}});
    clock.advanceUs(1'500'000);
    post(action::JogRelease{0, kLeft});
    EXPECT_EQ(shown.status, "In operation");
    EXPECT_EQ(shown.timer, 200);
    const int before = shown.refreshes;
    bus.ticking = true;
    bus.idleMs(20'000);
    EXPECT_GT(shown.refreshes, before + 1);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_EQ(shown.status, "Stoppage");
    EXPECT_FALSE(at3.axis(5).moving);
    EXPECT_EQ(shown.position, std::to_string(at3.axis(5).position));

    // A Stop click likewise, and a refresh that fails ends the following, its error on show.
    bus.ticking = false;
    post(action::Press{0, kLeft, TypedSpeeds{"100", "1000", "5000"}});
    clock.advanceUs(1'500'000);
    post(action::Stop{});
    EXPECT_EQ(shown.timer, 200);
    sim.injectFault(Call::Receive, 1, Fault::fail());
    bus.ticking = true;
    bus.idleMs(250);
    EXPECT_EQ(shown.timer, 0);
    EXPECT_EQ(shown.status, "GPIB receiving error has occurred.");
}

TEST_F(PanelSessionTest, AFailedJogStopIsToldAfterStopsOtherSteps) {
    jog();
    sim.clearCalls();
    sim.injectFault(Call::Send, 1, Fault::fail());
    post(action::JogRelease{0, kLeft});
    ASSERT_EQ(shown.told.size(), 1u);
    EXPECT_EQ(shown.told[0], (std::vector<std::int16_t>{3}));
    EXPECT_EQ(shown.timer, 200);  // the jog runs on, and the refresh goes on showing it
    EXPECT_EQ(sent(), (Lines{"3 Stop", "3 Axis1:SB3?", "3 Axis1:SB1?", "3 Axis1:Position?"}));
}

// A controller that keeps a reply nobody read and hands it to the next read,
// as a real one may: a reading taken from it is one behind once any reply
// is left unread. Its positions count up, so a reading one behind shows.
class KeepingController final : public orvane::sim::Device {
public:
    int position = 0;
    void message(std::string_view bytes) override {
        std::string line(bytes);
        if (line.ends_with("\r\n")) line.resize(line.size() - 2);
        // The front reply has been read once its bytes are gone.
        if (output().empty() && !backlog_.empty()) {
            output() = backlog_.front();
            backlog_.pop_front();
        }
        if (!line.ends_with("?")) return;
        std::string answer = "0";
        if (line.ends_with(":SB3?")) answer = "1";
        if (line.ends_with(":Position?")) answer = std::to_string(++position);
        answer += "\r\n";
        if (output().empty()) {
            output() = answer;
        } else {
            backlog_.push_back(answer);
        }
    }

private:
    std::deque<std::string> backlog_;
};

TEST_F(PanelSessionTest, OnAControllerThatKeepsUnreadRepliesNoReadingIsEverOneBehindAfterAStop) {
    KeepingController keeper;
    sim.attach(5, keeper);
    post(action::AddressChange{5});
    std::mt19937 random(20270102);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        sim.clearCalls();
        // A Stop or a release at a random transfer of a jog's refreshes.
        const int at = std::uniform_int_distribution<int>(1, 9)(random);
        int lines = 0;
        bus.beforeSend = [&](std::string_view) {
            if (++lines == at) post(round % 2 ? Action{action::Stop{}} : Action{action::JogRelease{0, kLeft}});
        };
        jog();
        post(action::Tick{});
        post(action::Tick{});
        bus.beforeSend = nullptr;
        post(action::JogRelease{0, kLeft});
        ExpectQueriesAnswered(transfers());
        EXPECT_EQ(shown.status, "Stoppage");
        EXPECT_EQ(shown.position, std::to_string(keeper.position));
    }
}

}  // namespace
