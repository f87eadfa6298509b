// Every driver call of each operator sequence made to fail in turn, and
// every reply made empty, overlong, numberless or out of range: each case
// must end bounded in time, never a crash or a hang, with one of the status
// texts on show and the panel still working. Which text a reply gives is the
// readout's own matter (ReadoutTest); here it is what the panel does around
// a fault: which exchanges follow it, which boxes it leaves, whether the
// wait ends, what is told in a box and what the timer does.
//
// A sequence is first run cleanly to learn its calls; each case then runs
// it afresh on a new window with one fault. Each sequence is a test of its
// own, so that they run side by side.
#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "panel/dlgSetPosition.h"
#include "protocol/Numbers.h"
#include "protocol/Readout.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"
#include "tests/QtPrint.h"
#include "tests/support/BusTrace.h"
#include "tests/support/PanelOnBus.h"

namespace {

using orvane::panel::OrvaneControl;
using orvane::protocol::kStatusCcwLimit;
using orvane::protocol::kStatusCcwSoftLimit;
using orvane::protocol::kStatusCwLimit;
using orvane::protocol::kStatusCwSoftLimit;
using orvane::protocol::kStatusInOperation;
using orvane::protocol::kStatusNotConnected;
using orvane::protocol::kStatusNotSelectable;
using orvane::protocol::kStatusOriginDetection;
using orvane::protocol::kStatusReceiveError;
using orvane::protocol::kStatusSendError;
using orvane::protocol::kStatusStoppage;
using orvane::sim::Call;
using orvane::sim::CallName;
using orvane::sim::CallRecord;
using orvane::sim::Fault;

// Every run must end well inside these, on the virtual and on the real clock.
constexpr std::int64_t kVirtualLimitUs = 2LL * 3600 * 1000 * 1000;
constexpr qint64 kWallLimitMs = 20'000;

// What a line on the bus is.
enum class Line { AxisStatus, OperationStatus, LimitStatus, Position, Poll, Stop, Command };

Line Classify(std::string_view line) {
    if (line == "MotionAll?") return Line::Poll;
    if (line == "Stop") return Line::Stop;
    if (line.ends_with(":SB3?")) return Line::AxisStatus;
    if (line.ends_with(":SB1?")) return Line::OperationStatus;
    if (line.ends_with(":SB2?")) return Line::LimitStatus;
    if (line.ends_with(":Position?")) return Line::Position;
    return Line::Command;
}

bool IsStatusQuery(Line line) {
    return line == Line::AxisStatus || line == Line::OperationStatus || line == Line::LimitStatus;
}

// The texts the status box can show.
bool IsStatusText(std::string_view text) {
    for (std::string_view known : orvane::protocol::kStatusTexts) {
        if (text == known) return true;
    }
    return false;
}

// What the motion wait makes of one garbled reply to its poll.
enum class Poll { Ends, Continues };

// A fault of a Receive, and what the wait makes of it as the reply to a poll.
struct ReceiveFault {
    const char* name;
    Fault fault;
    Poll poll;
};

const std::string kOverlong = std::string(300, '9') + "\r\n";

const std::vector<ReceiveFault>& ReceiveFaults() {
    static const std::vector<ReceiveFault> faults = {
        {"fails", Fault::fail(), Poll::Ends},
        // An empty reply is no reply: a failed read, never an earlier reply read again.
        {"no bytes", Fault::noBytes(), Poll::Ends},
        // A reply that fills the link's buffer without END is no whole reply: a failed read.
        {"300 digits", Fault::reply(kOverlong), Poll::Ends},
        {"no number", Fault::reply("abc\r\n"), Poll::Ends},
        {"40000", Fault::reply("40000\r\n"), Poll::Continues},
        {"-40000", Fault::reply("-40000\r\n"), Poll::Continues},
        {"3000000000", Fault::reply("3000000000\r\n"), Poll::Continues},
        {"-3000000000", Fault::reply("-3000000000\r\n"), Poll::Continues},
        {"1E999", Fault::reply("1E999\r\n"), Poll::Continues},
        {"-1E999", Fault::reply("-1E999\r\n"), Poll::Continues},
    };
    return faults;
}

// Swallows the real ticks of the window's timer: every refresh a case makes
// is one it asks for, so a clean run and its faulty runs make the same calls.
class TickEater : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

// The boxes as they stood when a refresh began to send.
struct Snapshot {
    std::string status;
    std::string position;
};

// The panel on a simulated bus with one controller at address 7, watched:
// every run is bounded in time, and the boxes are noted at the start of
// every refresh (the outcome of the refresh before).
struct WatchedPanel : orvane::support::PanelOnBus<> {
    std::vector<std::size_t> callsAtMessage;  // bus calls made before each message box
    std::vector<Snapshot> snapshots;
    TickEater eater;
    QTimer pump;  // runs whenever events are served: inside the wait and the dialog
    QElapsedTimer wall;
    bool overran = false;
    std::function<void()> onPump;

    WatchedPanel(const orvane::sim::StageDescription& stage, bool atLimit) : PanelOnBus({.stage = stage}) {
        if (atLimit) {
            auto& axis = controller().axis(1);
            axis.operationStatus = orvane::sim::VelmoraController::kLimitStop;
            axis.limitStatus = orvane::sim::VelmoraController::kCwLimit;
            axis.position = 1234;
        }
        onMessage = [this](QWidget*, const QString&) { callsAtMessage.push_back(bus.calls().size()); };
        tap.beforeSend = [this](std::string_view line) {
            if (Classify(line) == Line::AxisStatus) snapshots.push_back({text("txtStatus"), text("txtPosition")});
        };
        timer()->installEventFilter(&eater);
        wall.start();
        pump.setInterval(0);
        QObject::connect(&pump, &QTimer::timeout, [this] { watch(); });
        pump.start();
    }

    void watch() {
        if (!overran && (clock.nowUs() > kVirtualLimitUs || wall.elapsed() > kWallLimitMs)) {
            overran = true;
            ADD_FAILURE() << "the run did not end in time";
        }
        if (overran) {
            // Break out of whatever holds the run: the dialog, or the wait.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
            if (window && window->state().bMoving) window->btnStop_Click();
            return;
        }
        if (onPump) onPump();
    }

    std::string text(const char* name) const { return box(name)->text().toStdString(); }

    int sent(Line line) const {
        int n = 0;
        for (const auto& c : bus.calls()) n += c.call == Call::Send && Classify(c.line()) == line;
        return n;
    }
};

// One line on the bus: its Send and the Receive that followed it, if any.
struct Exchange {
    Line line;
    std::size_t send;
    std::optional<std::size_t> receive;
};

bool Failed(const CallRecord& c) { return (c.ibsta & orvane::driver::Err) != 0; }
// As the link sees it: a receive that brought no byte failed too, and so did
// one that filled the link's 255 bytes without END.
bool TransferFailed(const CallRecord& c) {
    const bool unended = c.ibcntl >= 255 && (c.ibsta & orvane::driver::End) == 0;
    return Failed(c) || (c.call == Call::Receive && (c.ibcntl <= 0 || unended));
}
// An exchange that failed at its send or at its read.
bool ExchangeFailed(const std::vector<CallRecord>& calls, const Exchange& e) {
    return Failed(calls[e.send]) || (e.receive && TransferFailed(calls[*e.receive]));
}

std::vector<Exchange> Exchanges(const std::vector<CallRecord>& calls) {
    std::vector<Exchange> out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == Call::Send) out.push_back({Classify(calls[i].line()), i, std::nullopt});
        if (calls[i].call == Call::Receive) {
            EXPECT_FALSE(out.empty() || out.back().receive) << "a Receive that answers no query, call " << i;
            if (!out.empty()) out.back().receive = i;
        }
    }
    return out;
}

// A refresh in the record: its status queries, then its position query
// unless a status query failed, after which the refresh asks nothing more.
struct Refresh {
    std::size_t first;                    // index into the exchanges
    std::size_t statusEnd;                // one past the last status query
    std::optional<std::size_t> position;  // the position query, if asked
    std::size_t last() const { return position ? *position : statusEnd - 1; }
};

std::vector<Refresh> Refreshes(const std::vector<CallRecord>& calls, const std::vector<Exchange>& ex) {
    std::vector<Refresh> out;
    for (std::size_t i = 0; i < ex.size(); ++i) {
        if (ex[i].line != Line::AxisStatus) continue;
        // The check's later queries, up to the first that failed; a new axis status query is the next refresh.
        std::size_t j = i + 1;
        while (j < ex.size() && !ExchangeFailed(calls, ex[j - 1]) && IsStatusQuery(ex[j].line) &&
               ex[j].line != Line::AxisStatus)
            ++j;
        if (ExchangeFailed(calls, ex[j - 1])) {
            out.push_back({i, j, std::nullopt});
            i = j - 1;
            continue;
        }
        EXPECT_TRUE(j < ex.size() && ex[j].line == Line::Position) << "a status check without its position query";
        if (j >= ex.size()) break;
        out.push_back({i, j, j});
        i = j;
    }
    return out;
}

// The fault of one case: the nth call of a kind.
struct Case {
    Call call;
    int nth;
    const ReceiveFault* receive;  // for a Receive; else the call fails
    Fault fault() const { return receive ? receive->fault : Fault::fail(); }
    std::string name() const {
        return std::string(CallName(call)) + " #" + std::to_string(nth) + ": " + (receive ? receive->name : "fails");
    }
};

struct Sequence {
    const char* name;
    std::string_view cleanStatus = {};
    std::string cleanPosition = {};  // what a clean run ends with; no position: it varies
    bool startUp = false;            // the sequence is the start-up itself: the faults are armed before it
    bool atLimit = false;            // axis 1 stands on its CW limit: each refresh asks all three status queries
    orvane::sim::StageDescription stage = orvane::sim::PlainStage();
    std::function<void(WatchedPanel&)> prepare = {};  // after start-up, before the faults are armed
    std::function<void(WatchedPanel&)> act = {};
    bool waits = false;  // ends with the wait for the end of a move
    bool stops = false;  // sends Stop
    bool setsPosition = false;
};

// Presses and releases the plus button; a wait gets one tick after its second poll.
void MoveWithTick(WatchedPanel& r) {
    bool ticked = false;
    r.onPump = [&r, ticked]() mutable {
        if (ticked || !r.window->state().bMoving || r.sent(Line::Poll) < 2) return;
        ticked = true;
        r.tick();
    };
    r.press("btnMove0");
    r.release("btnMove0");
}

// Clicks Stop as soon as the wait serves events, then lets it end.
void StepStoppedAtOnce(WatchedPanel& r) {
    bool clicked = false;
    r.onPump = [&r, clicked]() mutable {
        if (clicked || !r.window->state().bMoving) return;
        clicked = true;
        r.click("btnStop");
    };
    r.press("btnMove0");
    r.release("btnMove0");
}

// Opens the set-position dialog and sets -250 with OK.
void SetPosition(WatchedPanel& r) {
    const bool used = r.clickIntoModal("btnSetPosition", [](QWidget& modal) {
        auto* dialog = qobject_cast<orvane::panel::dlgSetPosition*>(&modal);
        ASSERT_NE(dialog, nullptr);
        QLineEdit& box = *dialog->txtNewPosition;
        box.setFocus();
        box.selectAll();
        QTest::keyClicks(&box, "-250");
        QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->hide();
        }
    });
    EXPECT_TRUE(used);
    r.settle();
}

std::vector<Sequence> Sequences() {
    auto nearOrigin = orvane::sim::PlainStage();  // short origin returns in every mode
    nearOrigin.axes[0].origin = 150;
    nearOrigin.axes[0].cwLimit = 400;
    nearOrigin.axes[0].ccwLimit = -400;
    return {
        {.name = "start-up", .cleanStatus = kStatusCwLimit, .cleanPosition = "1234", .startUp = true, .atLimit = true},
        {.name = "refresh",
         .cleanStatus = kStatusCwLimit,
         .cleanPosition = "1234",
         .atLimit = true,
         .act = [](WatchedPanel& r) { r.refresh(); }},
        {.name = "continuous press and release",
         .cleanStatus = kStatusInOperation,
         .act =
             [](WatchedPanel& r) {
                 r.press("btnMove0");
                 r.clock.advanceUs(100'000);
                 r.tick();
                 r.release("btnMove0");
             },
         .stops = true},
        {.name = "step move",
         .cleanStatus = kStatusStoppage,
         .cleanPosition = "100",
         .prepare = [](WatchedPanel& r) { r.click("optMoveStyle1"); },
         .act = MoveWithTick,
         .waits = true},
        {.name = "origin return",
         .cleanStatus = kStatusOriginDetection,
         .cleanPosition = "0",
         .stage = nearOrigin,
         .prepare =
             [](WatchedPanel& r) {
                 r.click("optMoveStyle2");
                 r.find<QComboBox>("cmbOrg")->setCurrentIndex(1);  // "ORG 2": straight towards CW
             },
         .act = MoveWithTick,
         .waits = true},
        {.name = "Stop during a wait",
         .cleanStatus = kStatusStoppage,
         .prepare =
             [](WatchedPanel& r) {
                 r.click("optMoveStyle1");
                 r.find<QLineEdit>("txtStep")->setText("99999999");
             },
         .act = StepStoppedAtOnce,
         .waits = true,
         .stops = true},
        {.name = "set position",
         .cleanStatus = kStatusCwLimit,
         .cleanPosition = "-250",
         .atLimit = true,
         .act = SetPosition,
         .setsPosition = true},
    };
}

struct Outcome {
    std::unique_ptr<WatchedPanel> panel;
    bool started = false;
};

Outcome RunSequence(const Sequence& s, const std::optional<Case>& fault) {
    Outcome run{std::make_unique<WatchedPanel>(s.stage, s.atLimit)};
    WatchedPanel& r = *run.panel;
    auto arm = [&] {
        if (fault) r.bus.injectFault(fault->call, fault->nth, fault->fault());
    };
    if (s.startUp) {
        arm();
        run.started = r.window->Start();
    } else {
        run.started = r.window->Start();
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(r.window.get()));
        if (s.prepare) s.prepare(r);
        r.bus.clearCalls();
        r.snapshots.clear();
        arm();
        if (s.act) s.act(r);
    }
    r.onPump = nullptr;
    EXPECT_FALSE(r.overran);
    EXPECT_LT(r.clock.nowUs(), kVirtualLimitUs);
    return run;
}

// The index in the record of the case's faulty call, checked to have met its fault.
std::optional<std::size_t> FaultyCall(const WatchedPanel& r, const Case& c) {
    const auto& calls = r.bus.calls();
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call != c.call || ++seen != c.nth) continue;
        const CallRecord& rec = calls[i];
        if (!c.receive || c.receive->fault.kind == Fault::Kind::Fail) {
            EXPECT_TRUE(Failed(rec)) << "the fault did not fall due";
        } else if (c.receive->fault.kind == Fault::Kind::NoBytes) {
            EXPECT_FALSE(Failed(rec));  // the driver's view; the link takes it as failed
            EXPECT_EQ(rec.ibcntl, 0);
        } else {
            EXPECT_EQ(rec.bytes, c.receive->fault.bytes.substr(0, 255));  // never more than the buffer
        }
        return i;
    }
    ADD_FAILURE() << "the run made no such call";
    return std::nullopt;
}

// Each refresh of the run ended at its first failed exchange and left the
// boxes as that calls for. statusOverwritten: the wait's failed poll put its
// text over the last refresh's.
void CheckRefreshes(const WatchedPanel& r, const std::vector<Exchange>& ex, const std::vector<Refresh>& refreshes,
                    bool statusOverwritten) {
    const auto& calls = r.bus.calls();
    ASSERT_EQ(refreshes.size(), r.snapshots.size());
    for (std::size_t k = 0; k < refreshes.size(); ++k) {
        SCOPED_TRACE("refresh " + std::to_string(k + 1) + " of " + std::to_string(refreshes.size()));
        const Refresh& f = refreshes[k];
        const Snapshot& before = r.snapshots[k];
        const Snapshot after =
            k + 1 < refreshes.size() ? r.snapshots[k + 1] : Snapshot{r.text("txtStatus"), r.text("txtPosition")};

        // The status check: nothing after its first failed exchange.
        bool failed = false;
        for (std::size_t i = f.first; i < f.statusEnd; ++i) {
            EXPECT_FALSE(failed) << "a status query after a failed one";
            if (Failed(calls[ex[i].send])) {
                failed = true;
                EXPECT_FALSE(ex[i].receive) << "a reply read after a failed send";
            } else if (!ex[i].receive) {
                ADD_FAILURE() << "a status query without its reply";
            } else {
                failed = TransferFailed(calls[*ex[i].receive]);
            }
        }
        EXPECT_EQ(f.position.has_value(), !failed) << "the position is asked unless the status check failed";
        // A text of the status box, or the one it had where the check wrote none.
        if (!(k + 1 == refreshes.size() && statusOverwritten)) {
            EXPECT_TRUE(IsStatusText(after.status) || after.status == before.status) << after.status;
            if (failed) {
                EXPECT_TRUE(orvane::protocol::StatusFailed(after.status)) << after.status;
            }
        }

        // The position: none where it was not read.
        if (!f.position) {
            EXPECT_EQ(after.position, "");
        } else {
            const Exchange& pos = ex[*f.position];
            if (Failed(calls[pos.send])) {
                EXPECT_FALSE(pos.receive) << "a read after the position query's failed send";
                EXPECT_EQ(after.position, "");
            } else if (!pos.receive) {
                ADD_FAILURE() << "the position query without its read";
            } else if (TransferFailed(calls[*pos.receive])) {
                EXPECT_EQ(after.position, "");
            } else if (!orvane::protocol::Int32Reading(orvane::protocol::NumberParse(calls[*pos.receive].bytes))) {
                EXPECT_EQ(after.position, "") << "a position beyond 32 bits is no reading";
            } else {
                EXPECT_NE(after.position, "");
            }
        }
    }
}

// With the fault gone, the panel works on: Stop goes out, and the refresh
// after it reads the axis.
void CheckStillWorks(WatchedPanel& r) {
    const std::size_t told = r.messages.size();
    r.bus.clearFaults();
    r.bus.clearCalls();
    r.click("btnStop");
    const auto trace = orvane::support::Trace(r.bus);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "-> 7 Stop\\r\\n");
    EXPECT_EQ(trace.back().substr(0, 3), "<- ");
    for (const auto& line : trace) EXPECT_FALSE(line.ends_with(" ERR")) << line;
    EXPECT_FALSE(orvane::protocol::StatusFailed(r.text("txtStatus"))) << r.text("txtStatus");
    EXPECT_NE(r.text("txtPosition"), "");
    // The refresh goes on only while the axis is still seen running down its ramp.
    const bool running = (r.text("txtStatus") == kStatusInOperation || r.text("txtStatus") == kStatusOriginDetection) &&
                         !r.text("txtPosition").empty();
    EXPECT_EQ(r.timer()->isActive(), running) << r.text("txtStatus");
    EXPECT_EQ(r.messages.size(), told);
}

void CheckCase(const Sequence& s, const Outcome& run, const std::optional<Case>& c) {
    WatchedPanel& r = *run.panel;
    const auto& calls = r.bus.calls();
    std::optional<std::size_t> faulty;
    if (c) faulty = FaultyCall(r, *c);
    std::optional<testing::ScopedTrace> trace;
    if (faulty) {
        std::string where = "faulty call " + std::to_string(*faulty) + ": " + calls[*faulty].str();
        if (c->call == Call::Receive) {
            for (std::size_t i = *faulty; i-- > 0;) {
                if (calls[i].call != Call::Send) continue;
                where += " answering " + calls[i].str();
                break;
            }
        }
        trace.emplace(__FILE__, __LINE__, where);
    }

    if (c && c->call == Call::ibfind) {
        EXPECT_FALSE(run.started);
        EXPECT_EQ(r.messages, std::vector<QString>{"GPIB board is notthing"});
        for (const auto& call : calls) {
            EXPECT_TRUE(call.call == Call::ibfind || call.call == Call::ThreadIbsta) << call.str();
        }
        EXPECT_FALSE(r.window->isVisible());
        return;
    }
    if (c && c->call == Call::FindLstn) {
        EXPECT_FALSE(run.started);
        EXPECT_EQ(r.messages, std::vector<QString>{"Can not find listener."});
        ASSERT_EQ(r.callsAtMessage.size(), 1u);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().str(), "ibonl 0 0");
        EXPECT_EQ(r.callsAtMessage[0], calls.size() - 1) << "the board goes offline once the box is closed";
        EXPECT_EQ(r.sent(Line::AxisStatus) + r.sent(Line::Position), 0);
        EXPECT_FALSE(r.window->isVisible());
        return;
    }
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(r.window->isVisible());

    const std::vector<Exchange> ex = Exchanges(calls);
    // A Stop that did not go out is told in a box; nothing else is.
    std::size_t failedStops = 0;
    for (const Exchange& e : ex) failedStops += e.line == Line::Stop && Failed(calls[e.send]);
    EXPECT_EQ(r.messages.size(), failedStops);
    for (const auto& m : r.messages) EXPECT_TRUE(m.startsWith("Stop could not be sent")) << m.toStdString();

    // A wait that a failed poll ended: that poll's text is on show at the end, and the refresh goes on.
    std::optional<std::string_view> pollFailure;
    for (const Exchange& e : ex) {
        if (e.line == Line::Stop) pollFailure.reset();
        if (e.line != Line::Poll || !ExchangeFailed(calls, e)) continue;
        pollFailure = Failed(calls[e.send]) ? kStatusSendError : kStatusReceiveError;
    }
    const std::vector<Refresh> refreshes = Refreshes(calls, ex);
    ASSERT_FALSE(refreshes.empty());
    CheckRefreshes(r, ex, refreshes, pollFailure.has_value());
    if (pollFailure) {
        EXPECT_EQ(r.text("txtStatus"), *pollFailure);
    }
    // Every sequence ends with a refresh, after any command or poll.
    EXPECT_EQ(refreshes.back().last(), ex.size() - 1) << "the last exchange is not a refresh";

    // A garbled or failed poll ends the wait or lets it go on, as its reading says.
    for (std::size_t i = 0; faulty && i < ex.size(); ++i) {
        const bool atReceive = ex[i].receive == faulty;
        if (ex[i].line != Line::Poll || (*faulty != ex[i].send && !atReceive)) continue;
        bool later = false;
        for (std::size_t j = i + 1; j < ex.size(); ++j) later = later || ex[j].line == Line::Poll;
        const bool goesOn = atReceive && c->receive->poll == Poll::Continues;
        EXPECT_EQ(later, goesOn) << "a later poll";
    }

    if (s.waits) {
        const OrvaneControl& w = *r.window;
        EXPECT_FALSE(w.state().bMoving);
        for (const char* name : {"optMoveStyle0", "optMoveStyle1", "optMoveStyle2", "btnMove0", "btnMove1",
                                 "btnSetPosition", "btnClose"}) {
            EXPECT_TRUE(r.find(name)->isEnabled()) << name;
        }
        // The field of the method in use is unlocked again; the other one stays disabled.
        EXPECT_EQ(r.find("txtStep")->isEnabled(), r.find<QRadioButton>("optMoveStyle1")->isChecked());
        EXPECT_EQ(r.find("cmbOrg")->isEnabled(), r.find<QRadioButton>("optMoveStyle2")->isChecked());
        // The wait ran (the move's failed send does not keep it from starting) and was ended by a poll or Stop.
        EXPECT_GT(r.sent(Line::Poll) + r.sent(Line::Stop), 0);
        std::size_t ender = 0;
        for (std::size_t i = 0; i < ex.size(); ++i) {
            if (ex[i].line == Line::Poll || ex[i].line == Line::Stop) ender = i;
        }
        EXPECT_LT(ender, refreshes.back().first) << "the final refresh";
    }
    if (s.stops) {
        // Stop is sent, failing or not, and a refresh follows it at once.
        bool stopped = false;
        for (std::size_t i = 0; i < ex.size(); ++i) {
            if (ex[i].line != Line::Stop) continue;
            stopped = true;
            EXPECT_TRUE(i + 1 < ex.size() && ex[i + 1].line == Line::AxisStatus) << "the refresh after Stop";
        }
        EXPECT_TRUE(stopped);
    }
    if (s.setsPosition) {
        ASSERT_FALSE(ex.empty());
        EXPECT_EQ(calls[ex[0].send].bytes, "Axis1:Position -250\r\n");
        EXPECT_EQ(refreshes.back().first, 1u) << "the refresh after the position is set";
    }
    if (!s.startUp) {
        // A failed poll leaves the refresh running; so does an axis still seen
        // running down its ramp after a Stop.
        const bool running =
            (r.text("txtStatus") == kStatusInOperation || r.text("txtStatus") == kStatusOriginDetection) &&
            !r.text("txtPosition").empty();
        EXPECT_EQ(r.timer()->isActive(), pollFailure.has_value() || (s.stops && running)) << r.text("txtStatus");
    }
    CheckStillWorks(r);
}

// The kinds of call a case can make fail, in the order a run first makes them.
constexpr Call kFaultable[] = {Call::ibfind,   Call::ibonl, Call::ibsic,  Call::ibsre,
                               Call::FindLstn, Call::Send,  Call::Receive};

// A failed case names its sequence.
void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

class FaultMatrixTest : public testing::TestWithParam<Sequence> {};

TEST_P(FaultMatrixTest, EveryCallFailsOrIsGarbledInTurn) {
    const Sequence& s = GetParam();
    std::map<Call, int> counts;
    {
        SCOPED_TRACE("clean");
        const Outcome clean = RunSequence(s, std::nullopt);
        EXPECT_EQ(clean.panel->text("txtStatus"), s.cleanStatus);
        if (!s.cleanPosition.empty()) {
            EXPECT_EQ(clean.panel->text("txtPosition"), s.cleanPosition);
        }
        for (const auto& call : clean.panel->bus.calls()) ++counts[call.call];
        CheckCase(s, clean, std::nullopt);
        if (HasFailure()) return;
    }
    int total = 0;
    for (Call kind : kFaultable) {
        for (int nth = 1; nth <= counts[kind]; ++nth) {
            std::vector<Case> variants;
            if (kind == Call::Receive) {
                for (const ReceiveFault& f : ReceiveFaults()) variants.push_back({kind, nth, &f});
            } else {
                variants.push_back({kind, nth, nullptr});
            }
            for (const Case& c : variants) {
                SCOPED_TRACE(c.name());
                CheckCase(s, RunSequence(s, c), c);
                ++total;
            }
        }
    }
    // How many cases ran, for a report that asks (--gtest_output); nothing is printed.
    RecordProperty("cases", total);
}

// "continuous press and release" runs as ContinuousPressAndRelease.
std::string SequenceName(const testing::TestParamInfo<Sequence>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (!std::isalnum(ch)) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sequences, FaultMatrixTest, testing::ValuesIn(Sequences()), SequenceName);

}  // namespace
