// The moves of the main window on the simulated bus: jog, step, origin
// return, Stop and Close, the wait for the end of a move, and the move
// buttons' mouse handling.
#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/Driver.h"
#include "panel/MoveButton.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "tests/QtPrint.h"
#include "tests/support/BusTrace.h"
#include "tests/support/PanelOnBus.h"

namespace {

using orvane::panel::MoveButton;
using orvane::panel::OrvaneControl;
using orvane::sim::Call;
using orvane::sim::Fault;
using Lines = std::vector<std::string>;

const std::string kJogPlus = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW";
const std::string kStepPlus = "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CW";

// What a message box saw when it was shown.
struct Shown {
    QString text;
    QWidget* focus = nullptr;
    QString selected;       // of the focused box
    QString whole;          // its whole text
    std::size_t calls = 0;  // bus calls made before it
};

// The controller at 7, and one at 3 ahead of it in the list when asked.
std::vector<std::uint16_t> Listeners(bool alsoAt3) {
    if (alsoAt3) return {3, orvane::support::kAddress};
    return {orvane::support::kAddress};
}

// The panel on a simulated bus with one controller at address 7 (and a
// second one at 3, first in the list), started and active, as the moves
// are watched: each message box with the focus at that moment, and the
// lines on the bus read as moves, polls and refreshes.
struct MotionPanel : orvane::support::PanelOnBus<> {
    std::vector<Shown> shown;
    std::function<void()> onShown;  // what the box does once it is recorded

    explicit MotionPanel(const orvane::sim::StageDescription& stage = orvane::sim::PlainStage(), bool alsoAt3 = false)
        : PanelOnBus({.stage = stage, .listeners = Listeners(alsoAt3)}) {
        onMessage = [this](QWidget*, const QString& text) {
            QWidget* focus = window->focusWidget();
            auto* box = qobject_cast<QLineEdit*>(focus);
            shown.push_back({text, focus, box ? box->selectedText() : QString(), box ? box->text() : QString(),
                             bus.calls().size()});
            if (onShown) onShown();
        };
        EXPECT_TRUE(window->Start());
        EXPECT_TRUE(activate());
        bus.clearCalls();
    }

    MoveButton* mover(int index) const { return find<MoveButton>(index == 0 ? "btnMove0" : "btnMove1"); }
    void method(int index) { click(index == 0 ? "optMoveStyle0" : index == 1 ? "optMoveStyle1" : "optMoveStyle2"); }

    // The lines sent and the board going offline, in order, each refresh
    // (status queries, then the position query) folded into "refresh <axis>".
    Lines trace() const {
        Lines out;
        for (const auto& c : bus.calls()) {
            if (c.call == Call::ibonl) out.push_back(c.str());
            const auto transfer = orvane::support::TransferOf(c);
            if (!transfer || !transfer->sent) continue;
            const std::string line = transfer->line();
            const auto colon = line.find(':');
            const std::string query = colon == std::string::npos ? "" : line.substr(colon + 1);
            if (query == "Position?") {
                while (!out.empty() && out.back().find(":SB") != std::string::npos) out.pop_back();
                out.push_back("refresh " + line.substr(4, colon - 4));
            } else {
                out.push_back(line);
            }
        }
        return out;
    }
    int polls() const {
        int n = 0;
        for (const auto& line : trace()) n += line == "MotionAll?";
        return n;
    }
    // Replies read to the polls: a receive straight after a poll's send.
    int pollReads() const {
        const auto transfers = orvane::support::Transfers(bus);
        int n = 0;
        for (std::size_t i = 0; i + 1 < transfers.size(); ++i) {
            n += transfers[i].sent && transfers[i].line() == "MotionAll?" && !transfers[i + 1].sent;
        }
        return n;
    }

    // Queues a left click on the control, as the window system queues one
    // that comes in while the panel is busy: it waits for the event loop or the pump.
    void queueClick(const char* name) {
        const QPointF point = at(name);
        const QPointF global = handle()->mapToGlobal(point);
        for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                     std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
            QCoreApplication::postEvent(handle(),
                                        new QMouseEvent(type, point, point, global, Qt::LeftButton, buttons, {}));
        }
    }

    // Runs action from the wait's event pump once the wait has sent that many polls.
    void duringWait(int pollsBefore, std::function<void()> action) {
        auto* pump = new QTimer(window.get());
        pump->setInterval(0);
        QObject::connect(pump, &QTimer::timeout, [this, pump, pollsBefore, action] {
            if (!window->state().bMoving || polls() < pollsBefore) return;
            pump->stop();
            action();
        });
        pump->start();
    }
};

const char* const kLockedInWait[] = {"optMoveStyle0", "optMoveStyle1",  "optMoveStyle2", "btnMove0",
                                     "btnMove1",      "btnSetPosition", "btnClose"};
const char* const kLiveInWait[] = {"btnStop",  "optAxis0",   "optAxis1",  "optAxis2", "optAxis3", "optAxis4",
                                   "optAxis5", "cmbAddress", "txtLSpeed", "txtRate",  "txtSpeed"};

// Each test, and each case of a table, runs on a panel of its own, built
// where it is used and gone at the end of its scope.
TEST(MotionTest, AJogRunsFromThePressToTheRelease) {
    MotionPanel b;
    b.box("txtStep")->setText("abc");  // not the jog's: not checked on the press
    b.press("btnMove0");
    EXPECT_EQ(b.trace(), Lines{kJogPlus});
    EXPECT_TRUE(b.timer()->isActive());
    EXPECT_EQ(b.timer()->interval(), 50);
    EXPECT_FALSE(b.window->state().bMoving);
    EXPECT_TRUE(b.shown.empty());

    b.bus.clearCalls();
    b.clock.advanceUs(100'000);
    b.tick();
    EXPECT_EQ(b.trace(), Lines{"refresh 1"});
    EXPECT_EQ(b.box("txtStatus")->text(), "In operation");
    const int first = b.box("txtPosition")->text().toInt();
    EXPECT_GT(first, 0);
    b.clock.advanceUs(100'000);
    b.tick();
    EXPECT_GT(b.box("txtPosition")->text().toInt(), first);

    b.bus.clearCalls();
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{"Stop", "refresh 1"}));
    // The controller ramps down after Stop: the refresh goes on at 200 ms
    // until it finds the axis standing, and shows where it stands.
    EXPECT_EQ(b.box("txtStatus")->text(), "In operation");
    EXPECT_TRUE(b.timer()->isActive());
    EXPECT_EQ(b.timer()->interval(), 200);
    int ticks = 0;
    while (b.timer()->isActive() && ticks < 100) {
        b.clock.advanceUs(200'000);
        b.tick();
        ++ticks;
    }
    EXPECT_FALSE(b.timer()->isActive());
    EXPECT_EQ(b.box("txtStatus")->text(), "Stoppage");
    EXPECT_EQ(b.box("txtPosition")->text().toInt(), b.controller().axis(1).position);
    EXPECT_FALSE(b.controller().axis(1).moving);

    // The texts go into the line as typed; the minus button runs CCW.
    b.box("txtLSpeed")->setText(" 50 ");
    b.box("txtSpeed")->setText("+0800");
    b.bus.clearCalls();
    b.press("btnMove1");
    b.release("btnMove1");
    EXPECT_EQ(b.trace(), (Lines{"Axis1:Unit 0:Selsp 0:LSpeed0  50 :Rate0 200:FSpeed0 +0800:Pulse 99999999:GO CCW",
                                "Stop", "refresh 1"}));
}

TEST(MotionTest, EveryMouseButtonAndADoubleClickActAsPressAndRelease) {
    MotionPanel b;
    QSignalSpy downs(b.mover(0), &MoveButton::mouseDown);
    QSignalSpy ups(b.mover(0), &MoveButton::mouseUp);
    for (auto button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        b.bus.clearCalls();
        b.press("btnMove0", button);
        EXPECT_TRUE(b.mover(0)->isDown());
        b.release("btnMove0", button);
        EXPECT_FALSE(b.mover(0)->isDown());
        EXPECT_EQ(b.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));
    }

    // A quick second press comes as a double-click: two presses, two releases.
    b.bus.clearCalls();
    downs.clear();
    ups.clear();
    QTest::mouseDClick(b.handle(), Qt::LeftButton, {}, b.at("btnMove0"));
    EXPECT_EQ(downs.count(), 2);
    EXPECT_EQ(ups.count(), 2);
    EXPECT_EQ(b.trace(), (Lines{kJogPlus, "Stop", "refresh 1", kJogPlus, "Stop", "refresh 1"}));
}

TEST(MotionTest, AReleaseOutsideTheButtonStillStopsAndClicksNothingThere) {
    MotionPanel b;
    QSignalSpy ups(b.mover(0), &MoveButton::mouseUp);
    b.press("btnMove0");
    QTest::mouseMove(b.handle(), b.at("btnStop"));
    EXPECT_TRUE(b.mover(0)->isDown());  // no up and down again on leaving the button
    b.release("btnStop");
    EXPECT_EQ(ups.count(), 1);
    EXPECT_EQ(b.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));  // one Stop: not a click of Stop
    EXPECT_FALSE(b.mover(0)->isDown());
}

TEST(MotionTest, AStepIsAwaitedWithTheMotionControlsLockedAndEndsWithARefresh) {
    MotionPanel b;
    b.method(1);
    b.press("btnMove0");
    EXPECT_TRUE(b.trace().empty());  // the press only clears bStop

    bool checked = false;
    b.duringWait(0, [&] {
        checked = true;
        for (const char* name : kLockedInWait) EXPECT_FALSE(b.find(name)->isEnabled()) << name;
        for (const char* name : kLiveInWait) EXPECT_TRUE(b.find(name)->isEnabled()) << name;
        EXPECT_FALSE(b.find("txtStep")->isEnabled());
        EXPECT_TRUE(b.timer()->isActive());
        EXPECT_EQ(b.timer()->interval(), 200);
        // The close box is refused while the move is awaited.
        EXPECT_FALSE(b.handle()->close());
        EXPECT_TRUE(b.window->isVisible());
    });
    b.release("btnMove0");
    EXPECT_TRUE(checked);

    const Lines trace = b.trace();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace.front(), kStepPlus);
    EXPECT_GE(b.polls(), 2);
    // Ticks may refresh between polls; the wait ends on a poll, then one refresh.
    EXPECT_EQ(trace[trace.size() - 2], "MotionAll?");
    EXPECT_EQ(trace.back(), "refresh 1");
    EXPECT_EQ(b.box("txtPosition")->text(), "100");
    EXPECT_EQ(b.box("txtStatus")->text(), "Stoppage");

    for (const char* name : kLockedInWait) EXPECT_TRUE(b.find(name)->isEnabled()) << name;
    EXPECT_TRUE(b.find("txtStep")->isEnabled());
    EXPECT_FALSE(b.find("cmbOrg")->isEnabled());
    EXPECT_FALSE(b.timer()->isActive());
    EXPECT_FALSE(b.window->state().bMoving);
    EXPECT_TRUE(b.window->isVisible());
    EXPECT_TRUE(b.bus.online());
    EXPECT_TRUE(b.shown.empty());

    // The minus button steps back; an axis chosen during the wait is refreshed from then on.
    b.bus.clearCalls();
    b.duringWait(1, [&] { b.click("optAxis1"); });
    b.press("btnMove1");
    b.release("btnMove1");
    EXPECT_EQ(b.trace().front(), "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CCW");
    EXPECT_EQ(b.trace()[2], "refresh 2");
    EXPECT_GE(b.polls(), 2);
    EXPECT_EQ(b.trace().back(), "refresh 2");
    EXPECT_EQ(b.controller().axis(1).position, 0);
}

TEST(MotionTest, AnOriginReturnSendsTheModeThenTheReturnFromEitherButton) {
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        auto stage = orvane::sim::PlainStage();
        stage.axes[0].origin = 150;
        MotionPanel o(stage);
        o.method(2);
        o.find<QComboBox>("cmbOrg")->setCurrentIndex(1);  // "ORG 2": towards CW, at F
        const char* name = index == 0 ? "btnMove0" : "btnMove1";
        o.press(name);
        o.release(name);

        const Lines trace = o.trace();
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(trace[0], "Axis1:Memsw0 2");
        EXPECT_EQ(trace[1], "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:GO ORG");
        EXPECT_EQ(trace[2], "MotionAll?");
        EXPECT_EQ(trace.back(), "refresh 1");
        EXPECT_EQ(o.box("txtPosition")->text(), "0");
        EXPECT_EQ(o.box("txtStatus")->text(), "Origin detection");
        EXPECT_TRUE(o.find("cmbOrg")->isEnabled());
        EXPECT_FALSE(o.find("txtStep")->isEnabled());
        EXPECT_TRUE(o.shown.empty());
    }
}

TEST(MotionTest, StopDuringAWaitGoesOutBetweenTwoPollsAndEndsIt) {
    MotionPanel b;
    b.method(1);
    b.box("txtStep")->setText("99999999");  // the largest step; it ends only by Stop
    b.duringWait(2, [&] { b.click("btnStop"); });
    b.press("btnMove0");
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{"Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:Go CW",
                                "MotionAll?", "MotionAll?", "Stop", "refresh 1", "refresh 1"}));
    EXPECT_EQ(b.pollReads(), 2);
    EXPECT_TRUE(b.window->state().bStop);
    EXPECT_FALSE(b.window->state().bMoving);
    EXPECT_FALSE(b.timer()->isActive());
    for (const char* name : kLockedInWait) EXPECT_TRUE(b.find(name)->isEnabled()) << name;
}

TEST(MotionTest, AClickQueuedWhileThePumpServesAHandlerIsServedBeforeTheNextPoll) {
    MotionPanel b;
    // As a Stop clicked during a tick's refresh: it comes in while the pump is busy.
    b.method(1);
    b.box("txtStep")->setText("99999999");
    b.duringWait(2, [&] { b.queueClick("btnStop"); });
    b.press("btnMove0");
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{"Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:Go CW",
                                "MotionAll?", "MotionAll?", "Stop", "refresh 1", "refresh 1"}));
}

// A tick and a click that came in together while the wait polled: the
// click's Stop goes out first, ahead of every query of the tick's refresh.
TEST(MotionTest, InAWaitPendingInputIsServedBeforeTheRefreshOfATick) {
    MotionPanel b;
    b.method(1);
    b.box("txtStep")->setText("99999999");
    b.duringWait(2, [&] {
        QMetaObject::invokeMethod(b.timer(), "timeout", Qt::QueuedConnection);
        b.queueClick("btnStop");
    });
    b.press("btnMove0");
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{"Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:Go CW",
                                "MotionAll?", "MotionAll?", "Stop", "refresh 1", "refresh 1"}));
}

// A wait that a failed poll ended never saw the move end: its error stays on
// show over the last refresh's reading, and the refresh goes on.
TEST(MotionTest, AWaitEndsAtAFailedPollOrAFirstAnswerOfZero) {
    struct Case {
        const char* name;
        const char* step;
        std::function<void(orvane::sim::SimBus&)> arrange;
        int polls;
        int reads;
        const char* status;
        bool refreshGoesOn;
    };
    const Case cases[] = {
        // The move's line is the first send, the polls follow.
        {"send fails", "100", [](auto& bus) { bus.injectFault(Call::Send, 3, Fault::fail()); }, 2, 1,
         "GPIB transmission error has occurred.", true},
        {"read fails", "100", [](auto& bus) { bus.injectFault(Call::Receive, 2, Fault::fail()); }, 2, 2,
         "GPIB receiving error has occurred.", true},
        {"empty first reply", "100", [](auto& bus) { bus.injectFault(Call::Receive, 1, Fault::noBytes()); }, 1, 1,
         "GPIB receiving error has occurred.", true},
        {"a step of 0", "0", [](auto&) {}, 1, 1, "Stoppage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotionPanel w;
        w.method(1);
        w.box("txtStep")->setText(c.step);
        c.arrange(w.bus);
        w.press("btnMove0");
        w.release("btnMove0");
        EXPECT_EQ(w.trace().front(),
                  "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse " + std::string(c.step) + ":Go CW");
        EXPECT_EQ(w.polls(), c.polls);
        EXPECT_EQ(w.pollReads(), c.reads);
        EXPECT_EQ(w.trace().back(), "refresh 1");
        EXPECT_EQ(w.box("txtStatus")->text(), c.status);
        for (const char* name : kLockedInWait) EXPECT_TRUE(w.find(name)->isEnabled()) << name;
        EXPECT_EQ(w.timer()->isActive(), c.refreshGoesOn);
        EXPECT_FALSE(w.window->state().bMoving);
        EXPECT_TRUE(w.shown.empty());
        if (!c.refreshGoesOn) continue;
        // The axis is still on its way: the next tick shows it, and Stop ends the refresh.
        w.tick();
        EXPECT_EQ(w.box("txtStatus")->text(), "In operation");
        w.click("btnStop");
        // Then on until the axis has run down its ramp.
        for (int ticks = 0; w.timer()->isActive() && ticks < 100; ++ticks) {
            w.clock.advanceUs(200'000);
            w.tick();
        }
        EXPECT_FALSE(w.timer()->isActive());
        EXPECT_EQ(w.box("txtStatus")->text(), "Stoppage");
    }
}

TEST(MotionTest, ARefusedEntryIsSelectedAndReportedAndNothingIsSent) {
    struct Case {
        int method;
        const char* field;
        const char* text;
        const char* message;
        const char* alsoBad;  // a later field, never checked once this one fails
    };
    const Case cases[] = {
        {0, "txtLSpeed", "", "Input of the initial speed is erroneous.", "txtRate"},
        {0, "txtRate", "0", "Input of the acceleration rate is erroneous", "txtSpeed"},
        {0, "txtSpeed", "1000000", "Input of the driving speed is erroneous.", nullptr},
        {1, "txtLSpeed", "", " Input of the initial speed is erroneous.", "txtSpeed"},
        {1, "txtRate", "12abc", "Input of the acceleration/deceleration rate is erroneous.", "txtStep"},
        {1, "txtSpeed", "1.0", "Input of the driving speed is erroneous", "txtStep"},
        {1, "txtStep", "100000000", "Input of the movement amount is erroneous.", nullptr},
        {2, "txtLSpeed", "10000", " Input of the initial speed is erroneous.", "txtStep"},
        {2, "txtStep", "1.5", "Input of the movement amount is erroneous.", nullptr},  // disabled there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " in method " + std::to_string(c.method));
        MotionPanel w;
        w.method(c.method);
        w.click("btnStop");  // sets bStop, which the press clears whatever the entries
        w.box(c.field)->setText(c.text);
        if (c.alsoBad) w.box(c.alsoBad)->setText("x");
        w.bus.clearCalls();

        w.press("btnMove0");
        EXPECT_FALSE(w.window->state().bStop);
        if (c.method != 0) {
            EXPECT_TRUE(w.shown.empty());
            w.release("btnMove0");
        }
        ASSERT_EQ(w.shown.size(), 1u);
        const Shown& s = w.shown[0];
        EXPECT_EQ(s.text, QString::fromLatin1(c.message));
        EXPECT_EQ(s.calls, 0u);
        QLineEdit* field = w.box(c.field);
        if (field->isEnabled()) {
            EXPECT_EQ(s.focus, field);
            EXPECT_EQ(s.selected, QString::fromLatin1(c.text));
        } else {
            EXPECT_NE(s.focus, field);
        }
        EXPECT_EQ(field->text(), QString::fromLatin1(c.text));
        EXPECT_FALSE(w.timer()->isActive());
        EXPECT_FALSE(w.window->state().bMoving);

        // In a jog the release stops whether or not its press started anything.
        if (c.method == 0) w.release("btnMove0");
        EXPECT_EQ(w.trace(), c.method == 0 ? (Lines{"Stop", "refresh 1"}) : Lines{});
        EXPECT_EQ(w.shown.size(), 1u);
    }
}

TEST(MotionTest, NumberCheckSelectsARefusedBoxAndLeavesAnAcceptedOneAlone) {
    MotionPanel b;
    struct Case {
        QString text;
        std::int32_t low, high;
        bool accepted;
    };
    const Case cases[] = {
        {"100", 1, 9999, true},       {" 50 ", 1, 9999, true},       {"+50", 1, 9999, true},
        {"25E-1", 0, 99999999, true}, {"-0", 0, 99999999, true},     {"-99999999", -99999999, 99999999, true},
        {"12abc", 1, 9999, false},    {"1.0", 1, 9999, false},       {"0", 1, 9999, false},
        {"1E5", 1, 9999, false},      {"", 1, 9999, false},          {"\uFF11\uFF12", 1, 9999, false},
        {"5\t", 1, 9999, false},      {"1E999", 0, 99999999, false}, {"100000000", -99999999, 99999999, false},
    };
    QLineEdit* box = b.box("txtRate");
    QWidget* before = b.find("btnStop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        box->setText(c.text);
        box->setSelection(0, c.text.isEmpty() ? 0 : 1);
        before->setFocus();
        const orvane::Truth result = b.window->NumberCheck(*box, c.low, c.high);
        EXPECT_EQ(result, c.accepted ? orvane::True : orvane::False);
        EXPECT_EQ(box->text(), c.text);
        if (c.accepted) {
            EXPECT_EQ(QApplication::focusWidget(), before);
            EXPECT_EQ(box->selectedText(), c.text.left(1));
        } else {
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->selectedText(), c.text);
        }
    }

    // A box that cannot take the focus is judged all the same, without the focus.
    QLineEdit* step = b.box("txtStep");
    ASSERT_FALSE(step->isEnabled());
    before->setFocus();
    step->setText("abc");
    EXPECT_EQ(b.window->NumberCheck(*step, 0, 99999999), orvane::False);
    EXPECT_EQ(QApplication::focusWidget(), before);
    step->setText("100");
    EXPECT_EQ(b.window->NumberCheck(*step, 0, 99999999), orvane::True);
}

TEST(MotionTest, AJogRefusedWithARealMessageBoxIsStoppedWhileTheBoxIsUp) {
    MotionPanel b;
    b.box("txtSpeed")->setText("0");
    Lines atClose;
    b.onShown = [&] {
        QTimer::singleShot(0, [&] {
            atClose = b.trace();
            qobject_cast<QDialog*>(QApplication::activeModalWidget())->done(0);
        });
        orvane::panel::ShowMessageBox(b.window.get(), b.shown.back().text);
    };
    b.press("btnMove0");
    EXPECT_EQ(atClose, (Lines{"Stop", "refresh 1"}));  // the held press's release, while the box blocks the window
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{"Stop", "refresh 1"}));
}

TEST(MotionTest, ASecondMouseButtonHeldAsAStepStartsNeverStartsAnother) {
    MotionPanel b;
    QSignalSpy downs(b.mover(0), &MoveButton::mouseDown);
    QSignalSpy ups(b.mover(0), &MoveButton::mouseUp);
    b.method(1);
    b.press("btnMove0", Qt::LeftButton);
    b.press("btnMove0", Qt::RightButton);
    b.release("btnMove0", Qt::RightButton);  // the step; locking the button lets go of the left one
    EXPECT_EQ(ups.count(), 2);
    b.release("btnMove0", Qt::LeftButton);
    EXPECT_EQ(downs.count(), 2);
    EXPECT_EQ(ups.count(), 2);
    const Lines trace = b.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), kStepPlus), 1);
    EXPECT_EQ(trace.back(), "refresh 1");
    EXPECT_EQ(b.controller().axis(1).position, 100);
    EXPECT_TRUE(b.mover(0)->isEnabled());
}

TEST(MotionTest, CloseStopsRefreshesAndTakesTheBoardOffline) {
    MotionPanel b;
    b.click("btnClose");
    EXPECT_EQ(b.trace(), (Lines{"Stop", "refresh 1", "ibonl 0 0"}));
    EXPECT_FALSE(b.window->isVisible());
    EXPECT_FALSE(b.bus.online());
}

TEST(MotionTest, ClosingWhileAJogIsHeldStopsItBeforeTheBoardGoesOffline) {
    MotionPanel b;
    b.press("btnMove0");
    b.handle()->close();
    EXPECT_FALSE(b.window->isVisible());
    EXPECT_EQ(b.trace(), (Lines{kJogPlus, "Stop", "refresh 1", "ibonl 0 0"}));
    b.release("btnMove0");
    EXPECT_EQ(b.trace().size(), 4u);
}

TEST(MotionTest, AWindowDestroyedWhileAMoveButtonIsHeldRunsNoHandler) {
    MotionPanel b;
    b.method(1);
    b.press("btnMove0");
    b.window.reset();  // its teardown lets go of the button
    EXPECT_TRUE(b.trace().empty());
}

TEST(MotionTest, AWindowClosedAfterAStopInTheWaitTalksNoMoreToTheBus) {
    MotionPanel b;
    b.method(1);
    b.duringWait(1, [&] {
        b.click("btnStop");
        b.handle()->close();  // Stop has cleared bMoving: the window goes once the wait is over
    });
    b.press("btnMove0");
    b.release("btnMove0");
    EXPECT_EQ(b.trace(), (Lines{kStepPlus, "MotionAll?", "Stop", "refresh 1", "ibonl 0 0"}));
    EXPECT_FALSE(b.window->isVisible());
    EXPECT_FALSE(b.window->state().bMoving);
    EXPECT_FALSE(b.timer()->isActive());
}

// The operator holds Move(+), with the largest step, and the window loses
// the mouse without the operator letting go: the button's release comes
// once, a jog stops, nothing else starts, and the next press and release
// pair up as usual.
TEST(MotionTest, AMouseTakenFromAHeldMoveButtonReleasesItOnceStopsAJogAndStartsNothingElse) {
    struct Way {
        const char* name;
        std::function<void(MotionPanel&)> lose;
        std::function<void(MotionPanel&)> undo;
        Lines before;         // what the way sends itself before the release: Close performs Stop
        bool closes;          // the window closes, and the board goes offline last
        bool releasedAtOnce;  // else at the physical release, which goes elsewhere
    };
    QWidget other;
    other.resize(100, 100);
    QMessageBox modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.setText("modal");
    const auto none = [](MotionPanel&) {};
    const Way ways[] = {
        // The pressed button has the focus; Close and Position setting follow it in the tab order.
        {"Close by keyboard",
         [](MotionPanel& w) {
             w.key(Qt::Key_Tab);
             w.key(Qt::Key_Tab);
             w.key(Qt::Key_Space);
         },
         none, Lines{"Stop", "refresh 1"}, true, true},
        {"the close box", [](MotionPanel& w) { w.handle()->close(); }, none, Lines{}, true, true},
        {"Position setting by keyboard",
         [](MotionPanel& w) {
             // Cancel the dialog once it is up.
             auto* closer = new QTimer(w.window.get());
             closer->setInterval(0);
             QObject::connect(closer, &QTimer::timeout, [closer] {
                 if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                     closer->stop();
                     dialog->reject();
                 }
             });
             closer->start();
             w.key(Qt::Key_Tab);
             w.key(Qt::Key_Space);
         },
         none, Lines{}, false, true},
        {"another window activated",
         [&](MotionPanel&) {
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
         },
         [&](MotionPanel& w) {
             other.hide();
             w.activate();
         },
         Lines{}, false, true},
        {"a modal box", [&](MotionPanel&) { modal.show(); }, [&](MotionPanel&) { modal.hide(); }, Lines{}, false, true},
        {"another control takes the mouse", [](MotionPanel& w) { w.find("optAxis3")->grabMouse(); },
         [](MotionPanel& w) { w.find("optAxis3")->releaseMouse(); }, Lines{}, false, false},
    };
    for (const auto& way : ways) {
        for (int method : {0, 1, 2}) {
            SCOPED_TRACE(std::string(way.name) + " in method " + std::to_string(method));
            MotionPanel w;
            QSignalSpy ups(w.mover(0), &MoveButton::mouseUp);
            w.method(method);
            w.box("txtStep")->setText("99999999");
            w.bus.clearCalls();
            w.press("btnMove0");
            EXPECT_EQ(QApplication::focusWidget(), w.mover(0));
            way.lose(w);
            if (way.releasedAtOnce) {
                EXPECT_EQ(ups.count(), 1);
                EXPECT_FALSE(w.mover(0)->isDown());
            }
            if (!way.closes) {
                w.release("btnMove0");  // the physical release
                way.undo(w);
                w.release("btnMove0");  // late or repeated: dropped
            }
            EXPECT_EQ(ups.count(), 1);

            // A jog's own line, then what the way sends, then the jog's Stop as its release is delivered.
            Lines expected = method == 0 ? Lines{kJogPlus} : Lines{};
            expected.insert(expected.end(), way.before.begin(), way.before.end());
            // A way that stops and closes has stopped the jog's controller with
            // it; the release that comes as the window goes finds the board offline.
            if (method == 0 && way.before.empty()) expected.insert(expected.end(), {"Stop", "refresh 1"});
            if (way.closes) expected.push_back("ibonl 0 0");
            EXPECT_EQ(w.trace(), expected);
            EXPECT_EQ(w.polls(), 0);
            EXPECT_FALSE(w.window->state().bMoving);
            EXPECT_EQ(w.window->state().iAxis, 1);
            EXPECT_FALSE(w.controller().axis(1).moving) << w.controller().axis(1).position;
            EXPECT_TRUE(w.shown.empty());

            // A step or a return pressed now would run until Stop: the pairing is seen on a jog.
            if (way.closes || method != 0) continue;
            w.bus.clearCalls();
            w.press("btnMove0");
            w.release("btnMove0");
            EXPECT_EQ(ups.count(), 2);
            EXPECT_EQ(w.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));
        }
    }
}

TEST(MotionTest, AJogsReleaseStopsTheControllerThatGotTheJog) {
    // The wheel reaches the address list while the move button holds the
    // mouse: unfocused, the list stays; focused, it turns.
    MotionPanel w(orvane::sim::PlainStage(), true);
    auto* list = w.find<QComboBox>("cmbAddress");
    ASSERT_EQ(list->currentText(), "3");
    w.press("btnMove0");
    const QPointF over = w.at("cmbAddress");
    QWheelEvent wheel(over, w.handle()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::LeftButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.handle(), &wheel);
    ASSERT_EQ(list->currentText(), "3");
    list->setFocus(Qt::TabFocusReason);
    QWheelEvent again(over, w.handle()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::LeftButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.handle(), &again);
    ASSERT_EQ(list->currentText(), "7");
    EXPECT_EQ(w.linesTo(), Lines{"3 " + kJogPlus});  // the jog runs on, held
    w.release("btnMove0");
    const Lines sent = w.linesTo();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "3 " + kJogPlus);
    EXPECT_EQ(sent[1], "3 Stop");
    EXPECT_EQ(sent[2].substr(0, 2), "7 ");  // the refresh asks the address of the moment
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "7 Stop"), 0);

    // The method switched by keyboard while the jog runs: its release still stops it, and no step goes out.
    w.bus.clearCalls();
    w.press("btnMove1");
    for (int i = 0; i < 4; ++i) w.key(Qt::Key_Tab);  // Stop, Move(+), Position setting, Close
    w.key(Qt::Key_Tab);                              // to the selected method button
    ASSERT_EQ(QApplication::focusWidget(), w.find("optMoveStyle0"));
    w.key(Qt::Key_Down);
    ASSERT_TRUE(w.find<QRadioButton>("optMoveStyle1")->isChecked());
    w.release("btnMove1");
    EXPECT_EQ(w.trace(), (Lines{"Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CCW", "Stop",
                                "refresh 1"}));
    EXPECT_EQ(w.polls(), 0);
    EXPECT_FALSE(w.controller().axis(1).moving);
    EXPECT_TRUE(w.mover(1)->isEnabled());
}

TEST(MotionTest, AStepStartedWhileAJogIsHeldWaitsForTheJogsRelease) {
    MotionPanel b;
    // Jog with the left button, switch to step by keyboard, then press and let
    // go of the right one: the jog is still held, so no step goes out; the
    // left button's release is the jog's and sends its Stop.
    b.press("btnMove0", Qt::LeftButton);
    for (int i = 0; i < 3; ++i) b.key(Qt::Key_Tab);
    b.key(Qt::Key_Down);
    ASSERT_TRUE(b.find<QRadioButton>("optMoveStyle1")->isChecked());
    b.press("btnMove0", Qt::RightButton);
    b.release("btnMove0", Qt::RightButton);
    b.release("btnMove0", Qt::LeftButton);
    EXPECT_EQ(b.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));
    EXPECT_FALSE(b.controller().axis(1).moving);

    // The next press and release, with the jog over, is a step as usual.
    b.bus.clearCalls();
    b.press("btnMove0");
    b.release("btnMove0");
    EXPECT_EQ(b.trace().front(), kStepPlus);
    EXPECT_EQ(b.trace().back(), "refresh 1");
}

TEST(MotionTest, TheFocusComesBackToTheMoveButtonAfterAWaitAndNoBoxIsSelected) {
    auto stage = orvane::sim::PlainStage();
    stage.axes[0].origin = -300;  // ORG 1 runs towards CCW onto it in a few polls
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        MotionPanel w(stage);
        w.method(method);
        bool waited = false;
        QWidget* focusInWait = nullptr;
        w.duringWait(1, [&] {
            waited = true;
            focusInWait = QApplication::focusWidget();
        });
        w.press("btnMove0");
        w.release("btnMove0");
        ASSERT_TRUE(waited);
        EXPECT_EQ(focusInWait, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), w.mover(0));
        for (const char* name : {"txtLSpeed", "txtRate", "txtSpeed", "txtStep"}) {
            EXPECT_FALSE(w.box(name)->hasSelectedText()) << name;
        }
    }

    // A box the operator clicked into during the wait keeps the focus, unselected.
    MotionPanel w;
    w.method(1);
    w.duringWait(1, [&] { w.click("txtRate"); });
    w.press("btnMove1");
    w.release("btnMove1");
    EXPECT_EQ(QApplication::focusWidget(), w.box("txtRate"));
    EXPECT_FALSE(w.box("txtRate")->hasSelectedText());
}

// The wheel turned over the address list, as an operator does while a
// move button holds the mouse or a wait runs: the next entry becomes current.
// The operator tabs to the list and turns the wheel over it: a list turns
// only while it has the focus.
void TurnTheAddressList(MotionPanel& w) {
    w.find("cmbAddress")->setFocus(Qt::TabFocusReason);
    const QPointF over = w.at("cmbAddress");
    QWheelEvent wheel(over, w.handle()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.handle(), &wheel);
}

int Count(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Whether the controller at address stands once it has had a minute to ramp
// down, asked straight on the bus, past the panel.
bool StandsAfterAMinute(MotionPanel& w, std::uint16_t address) {
    w.clock.advanceUs(60'000'000);
    const std::string query = "MotionAll?\r\n";
    w.bus.Send(0, address, query.data(), static_cast<std::int32_t>(query.size()), orvane::driver::DABend);
    char reply[64] = {};
    w.bus.Receive(0, address, reply, sizeof reply, orvane::driver::STOPend);
    return w.bus.ibcntl() > 0 && reply[0] == '0';
}

// A controller that stands still answers 0 to the poll: were it polled in
// place of the moving one, the wait would end with the axis still running.
TEST(MotionTest, TheWaitAndStopFollowTheControllerThatGotTheMove) {
    for (int method : {1, 2}) {
        SCOPED_TRACE(method == 1 ? "step movement" : "origin return");
        auto stage = orvane::sim::PlainStage();
        stage.axes[0].origin = 90'000'000;  // far off: the return runs until Stop
        MotionPanel w(stage, true);
        w.method(method);
        w.box("txtStep")->setText("99999999");
        auto* list = w.find<QComboBox>("cmbAddress");
        ASSERT_EQ(list->currentText(), "3");
        w.duringWait(1, [&] {
            TurnTheAddressList(w);
            EXPECT_EQ(list->currentText(), "7");
            w.duringWait(4, [&] { w.click("btnStop"); });
        });
        w.press("btnMove0");
        w.release("btnMove0");

        const Lines sent = w.linesTo();
        EXPECT_EQ(Count(sent, "3 MotionAll?"), 4);
        EXPECT_EQ(Count(sent, "7 MotionAll?"), 0);
        // Stop reaches the moving controller first, then the address of the moment.
        const auto stop = std::find(sent.begin(), sent.end(), "3 Stop");
        ASSERT_NE(stop, sent.end());
        ASSERT_NE(stop + 1, sent.end());
        EXPECT_EQ(*(stop + 1), "7 Stop");
        // The refreshes show the address and axis selected.
        EXPECT_EQ(sent.back(), "7 Axis1:Position?");
        EXPECT_FALSE(w.window->state().bMoving);
        EXPECT_TRUE(StandsAfterAMinute(w, 3));
    }
}

TEST(MotionTest, StopReachesTheControllerOfEveryHeldJog) {
    MotionPanel w(orvane::sim::PlainStage(), true);
    w.press("btnMove0", Qt::LeftButton);  // a jog on 3
    TurnTheAddressList(w);
    w.press("btnMove0", Qt::RightButton);  // and one on 7
    ASSERT_TRUE(w.controller(3).axis(1).moving);
    ASSERT_TRUE(w.controller(7).axis(1).moving);
    // The mouse is held: Stop is taken from the keyboard.
    w.find("btnStop")->setFocus(Qt::TabFocusReason);
    w.bus.clearCalls();
    w.key(Qt::Key_Space);
    const Lines sent = w.linesTo();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "3 Stop");
    EXPECT_EQ(sent[1], "7 Stop");
    EXPECT_EQ(Count(sent, "3 Stop") + Count(sent, "7 Stop"), 2);
    EXPECT_TRUE(StandsAfterAMinute(w, 3));
    EXPECT_TRUE(StandsAfterAMinute(w, 7));
    // Each release still sends its own jog's Stop.
    w.bus.clearCalls();
    w.release("btnMove0", Qt::RightButton);
    w.release("btnMove0", Qt::LeftButton);
    EXPECT_EQ(Count(w.linesTo(), "7 Stop"), 1);
    EXPECT_EQ(Count(w.linesTo(), "3 Stop"), 1);
}

TEST(MotionTest, AStopThatDoesNotGoOutIsToldInABox) {
    const QString told =
        "Stop could not be sent to GPIB address 7.\nThe axis there may still be moving: stop it at the controller.";
    for (bool jog : {false, true}) {
        SCOPED_TRACE(jog ? "a jog released" : "Stop clicked");
        MotionPanel w;
        if (jog) w.press("btnMove0");
        w.bus.injectFault(Call::Send, 1, Fault::fail());
        if (jog) {
            w.release("btnMove0");
        } else {
            w.click("btnStop");
        }
        ASSERT_EQ(w.shown.size(), 1u);
        EXPECT_EQ(w.shown[0].text, told);
        // Told once Stop's steps are done: the refresh ran before the box.
        Lines expected{"Stop", "refresh 1"};
        if (jog) expected.insert(expected.begin(), kJogPlus);
        EXPECT_EQ(w.trace(), expected);
        // The jog runs on without its Stop, and the refresh goes on showing it.
        EXPECT_EQ(w.timer()->isActive(), jog);
    }
    // A Stop that went out tells nothing.
    MotionPanel w;
    w.click("btnStop");
    EXPECT_TRUE(w.shown.empty());
}

TEST(MotionTest, AnEndRequestStopsWhatMovesAndClosesAsCloseWould) {
    {
        SCOPED_TRACE("a jog held");
        MotionPanel w;
        w.press("btnMove0");
        w.window->EndRequest();
        const Lines trace = w.trace();
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(trace[1], "Stop");
        EXPECT_EQ(trace.back(), "ibonl 0 0");
        EXPECT_FALSE(w.window->isVisible());
        EXPECT_FALSE(w.bus.online());
    }
    {
        SCOPED_TRACE("a wait under way, the address list turned");
        MotionPanel w(orvane::sim::PlainStage(), true);
        w.method(1);
        w.box("txtStep")->setText("99999999");
        w.duringWait(2, [&] {
            TurnTheAddressList(w);
            w.window->EndRequest();
        });
        w.press("btnMove0");
        w.release("btnMove0");
        const Lines sent = w.linesTo();
        EXPECT_EQ(Count(sent, "3 Stop"), 1);
        EXPECT_EQ(Count(sent, "7 Stop"), 1);
        // Nothing after the board went offline: no final refresh of the release.
        EXPECT_EQ(w.trace().back(), "ibonl 0 0");
        EXPECT_FALSE(w.window->isVisible());
    }
    {
        SCOPED_TRACE("the start-up's box up");
        orvane::support::PanelOnBus<> p({.listeners = {}});
        p.onMessage = [&](QWidget*, const QString&) { p.window->EndRequest(); };
        EXPECT_FALSE(p.window->Start());
        EXPECT_EQ(p.messages, std::vector<QString>{"Can not find listener."});
        for (const auto& call : p.bus.calls()) EXPECT_NE(call.call, Call::Send) << call.str();
    }
    {
        SCOPED_TRACE("the position dialog open");
        MotionPanel w;
        EXPECT_TRUE(w.clickIntoModal("btnSetPosition", [&](QWidget&) { w.window->EndRequest(); }));
        w.settle();
        // The end refreshes nothing: Stop, then the teardown.
        EXPECT_EQ(w.trace(), (Lines{"Stop", "ibonl 0 0"}));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(w.window->isVisible());
    }
}

// Dragging off a pressed button before letting go takes the click back: no
// step and no origin return starts. A jog stops wherever it is let go.
TEST(MotionTest, APressDraggedOffAndReleasedStartsNothingAndAJogStillStops) {
    for (int method : {1, 2, 0}) {
        SCOPED_TRACE("method " + std::to_string(method));
        MotionPanel w;
        w.method(method);
        w.bus.clearCalls();
        w.press("btnMove0");
        // Let go over the Stop button beside it, the mouse never having left the press.
        QTest::mouseMove(w.handle(), w.at("btnStop"));
        QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, w.at("btnStop"));
        if (method == 0) {
            EXPECT_EQ(w.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));
        } else {
            EXPECT_TRUE(w.trace().empty());
            EXPECT_EQ(w.polls(), 0);
        }
        EXPECT_FALSE(w.controller().axis(1).moving);
        EXPECT_TRUE(w.shown.empty());
        // Let go over the button itself, the step starts as ever.
        if (method == 1) {
            w.press("btnMove0");
            w.release("btnMove0");
            EXPECT_EQ(w.trace().front(), kStepPlus);
        }
    }
}

// Esc is the panel's abort key: it stops a jog held and a wait under way as the Stop button does.
TEST(MotionTest, EscStopsAJogAndAWait) {
    {
        SCOPED_TRACE("a jog held");
        MotionPanel w;
        w.press("btnMove0");
        w.key(Qt::Key_Escape);
        EXPECT_EQ(w.trace(), (Lines{kJogPlus, "Stop", "refresh 1"}));
        w.release("btnMove0");
    }
    {
        SCOPED_TRACE("a wait under way");
        MotionPanel w;
        w.method(1);
        w.box("txtStep")->setText("99999999");
        w.duringWait(2, [&] { w.key(Qt::Key_Escape); });
        w.press("btnMove0");
        w.release("btnMove0");
        const Lines trace = w.trace();
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "Stop"), 1);
        EXPECT_EQ(w.polls(), 2);
        EXPECT_FALSE(w.window->state().bMoving);
        for (int ticks = 0; w.timer()->isActive() && ticks < 100; ++ticks) {
            w.clock.advanceUs(200'000);
            w.tick();
        }
        EXPECT_FALSE(w.controller().axis(1).moving);
    }
}

}  // namespace
