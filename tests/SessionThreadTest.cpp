// The panel with its session on a thread of its own, as the programs run
// it, against a controller that is slow to answer: a reply is held back
// while the operator releases a jog or clicks Stop, and the Stop must be the
// next line on the bus once that reply has been read, ahead of every query
// still to come. The window goes on serving the operator meanwhile.
#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "sim/SimBus.h"
#include "tests/support/PanelOnBus.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kJogPlus = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";

// Holds the next Receive, once armed, until it is let go: a controller
// that takes its time over one reply, or (stalled) one whose reply never
// comes, so that the read ends at its time-out.
class Gate final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;

    void arm(bool stalled = false) {
        const std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        stalled_ = stalled;
    }
    // Whether a Receive is being held now.
    bool held() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void letGo() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (armed_) {
                armed_ = false;
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
                held_ = open_ = false;
                timedOut_ = stalled_;
                if (timedOut_) return;
            }
        }
        PassThroughDriver::Receive(board, addr, buffer, count, termination);
    }
    // Read right after the call, on the same thread: the held read's time-out.
    std::int32_t ThreadIbsta() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (timedOut_) return orvane::driver::Err | orvane::driver::Timo;
        }
        return PassThroughDriver::ThreadIbsta();
    }
    std::int32_t ibcntl() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (timedOut_) {
                timedOut_ = false;
                return 0;
            }
        }
        return PassThroughDriver::ibcntl();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, held_ = false, open_ = false, stalled_ = false, timedOut_ = false;
};

// The gate is made with the route, while the panel's base is built: its own
// holder outlives that, as a member set in the base's constructor would not.
struct GateHolder {
    Gate* gate = nullptr;
};

struct SlowPanel : GateHolder, orvane::support::PanelOnBus<> {
    SlowPanel()
        : PanelOnBus({.route =
                          [this](orvane::sim::SimBus& bus, orvane::sim::Clock&) {
                              auto made = std::make_unique<Gate>(bus);
                              gate = made.get();
                              return made;
                          },
                      .sessionThread = true}) {
        EXPECT_TRUE(window->Start());
        EXPECT_TRUE(activate());
        bus.clearCalls();
    }
    // A test that ends early (a failed assertion) leaves no reply held: the
    // session's thread must get out of the exchange for the window to go.
    ~SlowPanel() override {
        if (gate) gate->letGo();
    }

    // While the next reply is held back, does what the operator does, then
    // lets the reply come. The window goes on serving its events meanwhile:
    // the operator's actions are taken there, as the window system's would be.
    void whileAReplyIsHeld(const std::function<void()>& operatorDoes, bool stalled = false) {
        gate->arm(stalled);
        auto* watch = new QTimer(window.get());
        watch->setInterval(1);
        auto waited = std::make_shared<int>(0);
        QObject::connect(watch, &QTimer::timeout, [this, watch, waited, operatorDoes] {
            if (!gate->held()) {
                if (++*waited < 10'000) return;
                ADD_FAILURE() << "no reply was held";
            } else {
                operatorDoes();
            }
            watch->stop();
            watch->deleteLater();
            gate->letGo();
        });
        watch->start();
    }

    // The lines after the first one equal to from.
    Lines after(const std::string& from) const {
        const Lines all = lines();
        const auto at = std::find(all.begin(), all.end(), from);
        return at == all.end() ? Lines{} : Lines(at + 1, all.end());
    }
};

TEST(SessionThreadTest, AJogReleasedWhileARefreshWaitsForItsReplyIsStoppedNext) {
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "the reply never comes: the read times out" : "the reply comes late");
        SlowPanel p;
        p.press("btnMove0");
        p.settle();
        ASSERT_EQ(p.lines(), Lines{kJogPlus});
        p.whileAReplyIsHeld([&] { p.release("btnMove0"); }, stalled);
        p.tick();  // the refresh's first query waits for its reply
        p.settle();
        // The release's Stop follows the exchange under way; the rest of that refresh is never asked.
        EXPECT_EQ(p.lines(), (Lines{kJogPlus, "Axis1:SB3?", "Stop", "Axis1:SB3?", "Axis1:SB1?", "Axis1:Position?"}));
        // Then the refresh follows the ramp at 200 ms, if the axis was still seen running.
        EXPECT_TRUE(!p.timer()->isActive() || p.timer()->interval() == 200);
        EXPECT_TRUE(p.messages.empty());
    }
}

TEST(SessionThreadTest, StopClickedWhileAPollWaitsForItsReplyEndsTheWaitWithNoFurtherPoll) {
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "the reply never comes: the read times out" : "the reply comes late");
        SlowPanel p;
        p.click("optMoveStyle1");
        p.box("txtStep")->setText("99999999");
        // Counted where the exchanges run; the bus's own record is read only once they are over.
        std::atomic<int> polls{0};
        p.tap.beforeSend = [&polls](std::string_view line) {
            if (line == "MotionAll?") ++polls;
        };
        bool armed = false;
        auto* pump = new QTimer(p.window.get());
        pump->setInterval(0);
        QObject::connect(pump, &QTimer::timeout, [&] {
            if (armed || !p.window->state().bMoving || polls < 2) return;
            armed = true;
            pump->stop();
            p.whileAReplyIsHeld([&] { p.click("btnStop"); }, stalled);
        });
        pump->start();
        p.press("btnMove0");
        p.release("btnMove0");
        p.settle();
        ASSERT_TRUE(armed);
        const Lines rest = p.after("Stop");
        ASSERT_FALSE(rest.empty()) << "no Stop";
        EXPECT_EQ(std::count(rest.begin(), rest.end(), "MotionAll?"), 0);
        // Nothing but the poll under way stood between the click and its Stop.
        const Lines all = p.lines();
        const auto stop = std::find(all.begin(), all.end(), "Stop");
        EXPECT_EQ(*(stop - 1), "MotionAll?");
        EXPECT_FALSE(p.window->state().bMoving);
        EXPECT_TRUE(!p.timer()->isActive() || p.timer()->interval() == 200);
        // Ended by the Stop, not by the failed read: no error over its refresh.
        EXPECT_NE(p.box("txtStatus")->text(), "GPIB receiving error has occurred.");
    }
}

TEST(SessionThreadTest, APressDuringAnExchangeIsTakenAfterItAndAStopBeforeThenDropsIt) {
    const std::string jogAxis2 = "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
    {
        SCOPED_TRACE("taken once the exchange has ended");
        SlowPanel p;
        p.whileAReplyIsHeld([&] { p.press("btnMove0"); });
        p.click("optAxis1");  // the first reply of its refresh is held
        p.settle();
        EXPECT_EQ(p.lines(), (Lines{"Axis2:SB3?", "Axis2:SB1?", "Axis2:Position?", jogAxis2}));
        p.release("btnMove0");
        p.settle();
        EXPECT_EQ(p.after(jogAxis2).front(), "Stop");
    }
    {
        SCOPED_TRACE("released before then: Stop, and no move after it");
        SlowPanel p;
        p.whileAReplyIsHeld([&] {
            p.press("btnMove0");
            p.release("btnMove0");
        });
        p.click("optAxis1");
        p.settle();
        EXPECT_EQ(p.lines(), (Lines{"Axis2:SB3?", "Stop", "Axis2:SB3?", "Axis2:SB1?", "Axis2:Position?"}));
    }
}

// The position setting and then a step's press and release, clicked while a
// refresh waits for its reply: the dialog comes up once it has ended. No
// step may go out from under the dialog, nor as the dialog closes.
TEST(SessionThreadTest, AStepReleasedBehindThePositionDialogDoesNotStartFromItOrAfterIt) {
    const std::string stepAxis2 = "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CW";
    for (bool tickInDialog : {false, true}) {
        SCOPED_TRACE(tickInDialog ? "the refresh ticks while the dialog is up" : "the dialog cancelled");
        SlowPanel p;
        p.click("optMoveStyle1");
        p.bus.clearCalls();
        p.whileAReplyIsHeld([&] {
            p.click("btnSetPosition");
            p.press("btnMove0");
            p.release("btnMove0");
        });
        bool inDialog = false;
        Lines sentWhileUp;
        auto* watch = new QTimer(p.window.get());
        watch->setInterval(1);
        QObject::connect(watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            watch->stop();
            inDialog = true;
            if (tickInDialog) {
                p.refresh();
                p.settle();
            }
            sentWhileUp = p.lines();
            dialog->reject();
        });
        watch->start();
        p.click("optAxis1");  // the first reply of its refresh is held
        p.settle();
        ASSERT_TRUE(inDialog);
        EXPECT_EQ(std::count(sentWhileUp.begin(), sentWhileUp.end(), stepAxis2), 0) << "a step under the dialog";
        const Lines all = p.lines();
        EXPECT_EQ(std::count(all.begin(), all.end(), stepAxis2), 0) << "a step as the dialog closed";
    }
}

// The program asked to end while a refresh of a held jog waits for its reply.
TEST(SessionThreadTest, AnEndRequestDuringAnExchangeStopsNextThenClosesOnceItIsOver) {
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "the reply never comes" : "the reply comes late");
        SlowPanel p;
        p.press("btnMove0");
        p.settle();
        p.whileAReplyIsHeld([&] { p.window->EndRequest(); }, stalled);
        p.tick();
        p.settle();
        const Lines all = p.lines();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[1], "Axis1:SB3?");
        EXPECT_EQ(all[2], "Stop");
        EXPECT_FALSE(p.window->isVisible());
        EXPECT_FALSE(p.bus.online());
        EXPECT_EQ(p.bus.callLines().back(), "ibonl 0 0");
    }
}

// Stop clicked, then a step's press and release, while a refresh waits for
// its reply; the Stop does not go out and its box comes up.
TEST(SessionThreadTest, AStepReleasedAfterAFailingStopDoesNotStartUnderItsBox) {
    const std::string stepAxis2 = "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CW";
    SlowPanel p;
    p.click("optMoveStyle1");
    p.bus.clearCalls();
    Lines sentWhileUp;
    p.onMessage = [&](QWidget*, const QString&) {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // the box's own loop
        sentWhileUp = p.lines();
    };
    p.whileAReplyIsHeld([&] {
        p.bus.injectFault(orvane::sim::Call::Send, 1, orvane::sim::Fault::fail());  // the Stop's
        p.click("btnStop");
        p.press("btnMove0");
        p.release("btnMove0");
    });
    p.click("optAxis1");
    p.settle();
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(std::count(sentWhileUp.begin(), sentWhileUp.end(), stepAxis2), 0) << "a step under the box";
}

}  // namespace
