// Every driver call of each operator sequence made to fail in turn, and
// every reply made empty, overlong, numberless or out of range: each case
// must end in the panel's defined outcome, bounded in time, never a crash
// or a hang.
//
// A sequence is first run cleanly to learn its calls; each case then runs
// it afresh on a new window with one fault. What a case must show is read
// from the call record: which line the faulty call belonged to, and what
// the controller answered to the other lines.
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

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "panel/dlgSetPosition.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

namespace {

using orvane::panel::OrvaneControl;
using orvane::sim::Call;
using orvane::sim::CallName;
using orvane::sim::CallRecord;
using orvane::sim::Fault;

const std::string kTransmission = "GPIB transmission error has occurred.";
const std::string kReceiving = "GPIB receiving error has occurred.";
const std::string kNotSelectable = "Axis selection is impossible.";
const std::string kInOperation = "In operation";
const std::string kOriginDetection = "Origin detection";
const std::string kStoppage = "Stoppage";
const std::string kNotConnected = "The stage has not been connected.";
const std::string kCwLimit = "CW limit detection";
const std::string kCcwLimit = "CCW limit detection.";
const std::string kCwSoftLimit = "CW software limit detection";
const std::string kCcwSoftLimit = "CCW software limit detection.";

// Every run must end well inside these, on the virtual and on the real clock.
constexpr std::int64_t kVirtualLimitUs = 2LL * 3600 * 1000 * 1000;
constexpr qint64 kWallLimitMs = 20'000;

// What a line on the bus is, from its bytes.
enum class Line { AxisStatus, OperationStatus, LimitStatus, Position, Poll, Stop, Command };

Line Classify(const std::string& bytes) {
    const std::string line = bytes.size() >= 2 ? bytes.substr(0, bytes.size() - 2) : bytes;
    auto ends = [&](const std::string& tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (line == "MotionAll?") return Line::Poll;
    if (line == "Stop") return Line::Stop;
    if (ends(":SB3?")) return Line::AxisStatus;
    if (ends(":SB1?")) return Line::OperationStatus;
    if (ends(":SB2?")) return Line::LimitStatus;
    if (ends(":Position?")) return Line::Position;
    return Line::Command;
}

bool IsStatusQuery(Line line) {
    return line == Line::AxisStatus || line == Line::OperationStatus || line == Line::LimitStatus;
}

// What a status check makes of one garbled reply to one of its queries.
struct Reading {
    enum Kind { Text, Continues, Keeps } kind;  // Continues: the check asks the next query; Keeps: writes nothing
    std::string text;
};
Reading Shows(const std::string& text) { return {Reading::Text, text}; }
const Reading kContinues{Reading::Continues, {}};
const Reading kKeeps{Reading::Keeps, {}};

// What the motion wait makes of one garbled reply to its poll.
enum class Poll { Ends, Continues, AsBefore };

// A fault of a Receive and what each reader makes of it. The axis status
// reads 32 bits and tests 0x01; the operation and limit status read 16 bits.
struct ReceiveFault {
    const char* name;
    Fault fault;
    Reading axis, operation, limit;
    const char* position;
    Poll poll;
};

const std::string kOverlong = std::string(300, '9') + "\r\n";

const std::vector<ReceiveFault>& ReceiveFaults() {
    static const std::vector<ReceiveFault> faults = {
        {"fails", Fault::fail(), Shows(kReceiving), Shows(kReceiving), Shows(kReceiving), "0", Poll::Ends},
        // An empty reply leaves the check's text as it was: nothing yet for the
        // axis status; the axis status' "1" for the operation status; the
        // operation status' "2" (a limit) for the limit status.
        {"no bytes", Fault::noBytes(), Shows(kNotSelectable), Shows(kStoppage), Shows(kCcwLimit), "0",
         Poll::AsBefore},
        {"300 digits", Fault::reply(kOverlong), kContinues, Shows(kInOperation), Shows(kNotConnected), "2147483647",
         Poll::Continues},
        {"no number", Fault::reply("abc\r\n"), Shows(kNotSelectable), Shows(kStoppage), kKeeps, "0", Poll::Ends},
        {"40000", Fault::reply("40000\r\n"), Shows(kNotSelectable), Shows(kInOperation), Shows(kNotConnected), "40000",
         Poll::Continues},
        // -32768 has none of the tested bits.
        {"-40000", Fault::reply("-40000\r\n"), Shows(kNotSelectable), Shows(kStoppage), kKeeps, "-40000",
         Poll::Continues},
        {"3000000000", Fault::reply("3000000000\r\n"), kContinues, Shows(kInOperation), Shows(kNotConnected),
         "2147483647", Poll::Continues},
        {"-3000000000", Fault::reply("-3000000000\r\n"), Shows(kNotSelectable), Shows(kStoppage), kKeeps,
         "-2147483648", Poll::Continues},
        {"1E999", Fault::reply("1E999\r\n"), kContinues, Shows(kInOperation), Shows(kNotConnected), "2147483647",
         Poll::Continues},
        {"-1E999", Fault::reply("-1E999\r\n"), Shows(kNotSelectable), Shows(kStoppage), kKeeps, "-2147483648",
         Poll::Continues},
    };
    return faults;
}

const Reading& ReadingOf(const ReceiveFault& f, Line line) {
    return line == Line::AxisStatus ? f.axis : line == Line::OperationStatus ? f.operation : f.limit;
}

// Swallows the real ticks of the window's timer: every refresh a case makes
// is one it asks for, so a clean run and its faulty runs make the same calls.
class TickEater : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

struct Message {
    std::string text;
    std::size_t calls;  // bus calls made before it
};

// The boxes as they stood when a refresh began to send.
struct Snapshot {
    std::string status;
    std::string position;
};

// The panel on a simulated bus with one controller at address 7. The panel
// talks to the bus through the rig, which notes the boxes at the start of
// every refresh (the outcome of the refresh before).
struct Rig final : orvane::driver::PassThroughDriver {
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus{clock};
    orvane::sim::VelmoraController controller;
    std::vector<Message> messages;
    std::vector<Snapshot> snapshots;
    TickEater eater;
    std::unique_ptr<OrvaneControl> window;
    QTimer pump;  // runs whenever events are served: inside the wait and the dialog
    QElapsedTimer wall;
    bool overran = false;
    std::function<void()> onPump;

    // The bus is only stored by the base until the first call, by then it stands.
    Rig(const orvane::sim::StageDescription& stage, bool atLimit) : PassThroughDriver(bus), controller(clock, stage) {
        bus.attach(7, controller);
        if (atLimit) {
            auto& axis = controller.axis(1);
            axis.operationStatus = orvane::sim::VelmoraController::kLimitStop;
            axis.limitStatus = orvane::sim::VelmoraController::kCwLimit;
            axis.position = 1234;
        }
        window = std::make_unique<OrvaneControl>(*this, [this](QWidget*, const QString& text) {
            messages.push_back({text.toStdString(), bus.calls().size()});
        });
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

    template <typename T = QWidget>
    T* find(const char* name) const {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QTimer* timer() const { return find<QTimer>("Timer1"); }
    std::string text(const char* name) const { return find<QLineEdit>(name)->text().toStdString(); }

    QPoint at(const char* name) const {
        QWidget* control = find(name);
        return control->mapTo(window.get(), control->rect().center());
    }
    void press(const char* name) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at(name)); }
    void release(const char* name) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at(name)); }
    void click(const char* name) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(name)); }
    void tick() { ASSERT_TRUE(QMetaObject::invokeMethod(timer(), "timeout")); }

    int sent(Line line) const {
        int n = 0;
        for (const auto& c : bus.calls()) n += c.call == Call::Send && Classify(c.bytes) == line;
        return n;
    }

    // Sends go on to the bus through the base; each notes the boxes first.
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override {
        if (buffer && count > 0 &&
            Classify(std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(count))) ==
                Line::AxisStatus) {
            snapshots.push_back({text("txtStatus"), text("txtPosition")});
        }
        PassThroughDriver::Send(board, addr, buffer, count, eotmode);
    }
};

// One line on the bus: its Send and the Receive that followed it, if any.
struct Exchange {
    Line line;
    std::size_t send;
    std::optional<std::size_t> receive;
};

bool Failed(const CallRecord& c) { return (c.ibsta & orvane::driver::Err) != 0; }

std::vector<Exchange> Exchanges(const std::vector<CallRecord>& calls) {
    std::vector<Exchange> out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == Call::Send) out.push_back({Classify(calls[i].bytes), i, std::nullopt});
        if (calls[i].call == Call::Receive) {
            EXPECT_FALSE(out.empty() || out.back().receive) << "a Receive that answers no query, call " << i;
            if (!out.empty()) out.back().receive = i;
        }
    }
    return out;
}

// A refresh in the record: its status queries, then its position query.
struct Refresh {
    std::size_t first;  // index into the exchanges
    std::size_t position;
};

std::vector<Refresh> Refreshes(const std::vector<Exchange>& ex) {
    std::vector<Refresh> out;
    for (std::size_t i = 0; i < ex.size(); ++i) {
        if (ex[i].line != Line::AxisStatus) continue;
        std::size_t j = i;
        while (j < ex.size() && IsStatusQuery(ex[j].line)) ++j;
        EXPECT_TRUE(j < ex.size() && ex[j].line == Line::Position) << "a status check without its position query";
        if (j >= ex.size()) break;
        out.push_back({i, j});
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

std::string PlainOf(const std::string& reply) { return std::to_string(std::stoll(reply)); }

struct Sequence {
    const char* name;
    std::string cleanStatus = {}, cleanPosition = {};  // what a clean run ends with; no position: it varies
    bool startUp = false;  // the sequence is the start-up itself: the faults are armed before it
    bool atLimit = false;  // axis 1 stands on its CW limit: each refresh asks all three status queries
    orvane::sim::StageDescription stage = orvane::sim::PlainStage();
    std::function<void(Rig&)> prepare = {};  // after start-up, before the faults are armed
    std::function<void(Rig&)> act = {};
    bool waits = false;  // ends with the wait for the end of a move
    bool stops = false;  // sends Stop
    bool setsPosition = false;
};

// Presses and releases the plus button; a wait gets one tick after its second poll.
void MoveWithTick(Rig& r) {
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
void StepStoppedAtOnce(Rig& r) {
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
void SetPosition(Rig& r) {
    auto used = std::make_shared<bool>(false);
    QTimer::singleShot(0, r.window.get(), [used] {
        auto* dialog = qobject_cast<orvane::panel::dlgSetPosition*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QLineEdit& box = dialog->txtNewPosition();
        box.setFocus();
        box.selectAll();
        QTest::keyClicks(&box, "-250");
        QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        *used = true;
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->hide();
        }
    });
    r.click("btnSetPosition");
    EXPECT_TRUE(*used);
}

std::vector<Sequence> Sequences() {
    auto nearOrigin = orvane::sim::PlainStage();  // short origin returns in every mode
    nearOrigin.axes[0].origin = 150;
    nearOrigin.axes[0].cwLimit = 400;
    nearOrigin.axes[0].ccwLimit = -400;
    return {
        {.name = "start-up", .cleanStatus = kCwLimit, .cleanPosition = "1234", .startUp = true, .atLimit = true},
        {.name = "refresh", .cleanStatus = kCwLimit, .cleanPosition = "1234", .atLimit = true,
         .act = [](Rig& r) { r.tick(); }},
        {.name = "continuous press and release", .cleanStatus = kInOperation,
         .act =
             [](Rig& r) {
                 r.press("btnMove0");
                 r.clock.advanceUs(100'000);
                 r.tick();
                 r.release("btnMove0");
             },
         .stops = true},
        {.name = "step move", .cleanStatus = kStoppage, .cleanPosition = "100",
         .prepare = [](Rig& r) { r.click("optMoveStyle1"); }, .act = MoveWithTick, .waits = true},
        {.name = "origin return", .cleanStatus = kOriginDetection, .cleanPosition = "0", .stage = nearOrigin,
         .prepare =
             [](Rig& r) {
                 r.click("optMoveStyle2");
                 r.find<QComboBox>("cmbOrg")->setCurrentIndex(1);  // "ORG 2": straight towards CW
             },
         .act = MoveWithTick, .waits = true},
        {.name = "Stop during a wait", .cleanStatus = kStoppage,
         .prepare =
             [](Rig& r) {
                 r.click("optMoveStyle1");
                 r.find<QLineEdit>("txtStep")->setText("99999999");
             },
         .act = StepStoppedAtOnce, .waits = true, .stops = true},
        {.name = "set position", .cleanStatus = kCwLimit, .cleanPosition = "-250", .atLimit = true,
         .act = SetPosition, .setsPosition = true},
    };
}

struct Outcome {
    std::unique_ptr<Rig> rig;
    bool started = false;
};

Outcome RunSequence(const Sequence& s, const std::optional<Case>& fault) {
    Outcome run{std::make_unique<Rig>(s.stage, s.atLimit)};
    Rig& r = *run.rig;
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
std::optional<std::size_t> FaultyCall(const Rig& r, const Case& c) {
    const auto& calls = r.bus.calls();
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call != c.call || ++seen != c.nth) continue;
        const CallRecord& rec = calls[i];
        if (!c.receive || c.receive->fault.kind == Fault::Kind::Fail) {
            EXPECT_TRUE(Failed(rec)) << "the fault did not fall due";
        } else if (c.receive->fault.kind == Fault::Kind::NoBytes) {
            EXPECT_FALSE(Failed(rec));
            EXPECT_EQ(rec.ibcntl, 0);
        } else {
            EXPECT_EQ(rec.bytes, c.receive->fault.bytes.substr(0, 255));  // never more than the buffer
        }
        return i;
    }
    ADD_FAILURE() << "the run made no such call";
    return std::nullopt;
}

// Each refresh of the run wrote what its replies call for.
void CheckRefreshes(const Rig& r, const std::vector<Exchange>& ex, const std::vector<Refresh>& refreshes,
                    const std::optional<Case>& c, std::optional<std::size_t> faulty) {
    const auto& calls = r.bus.calls();
    ASSERT_EQ(refreshes.size(), r.snapshots.size());
    for (std::size_t k = 0; k < refreshes.size(); ++k) {
        SCOPED_TRACE("refresh " + std::to_string(k + 1) + " of " + std::to_string(refreshes.size()));
        const Refresh& f = refreshes[k];
        const Snapshot& before = r.snapshots[k];
        const Snapshot after = k + 1 < refreshes.size()
                                   ? r.snapshots[k + 1]
                                   : Snapshot{r.text("txtStatus"), r.text("txtPosition")};

        // The status: the first failed exchange ends the check with its error text;
        // otherwise the last query asked decides among its texts.
        std::optional<std::string> error;
        std::size_t last = f.first;
        for (std::size_t i = f.first; i < f.position; ++i) {
            EXPECT_FALSE(error) << "a status query after a failed one";
            last = i;
            if (Failed(calls[ex[i].send])) {
                error = kTransmission;
                EXPECT_FALSE(ex[i].receive) << "a reply read after a failed send";
            } else if (!ex[i].receive) {
                ADD_FAILURE() << "a status query without its reply";
            } else if (Failed(calls[*ex[i].receive])) {
                error = kReceiving;
            }
        }
        if (error) {
            EXPECT_EQ(after.status, *error);
        } else if (ex[last].line == Line::AxisStatus) {
            EXPECT_EQ(after.status, kNotSelectable);
        } else if (ex[last].line == Line::OperationStatus) {
            EXPECT_TRUE(after.status == kInOperation || after.status == kOriginDetection || after.status == kStoppage)
                << after.status;
        } else {
            EXPECT_TRUE(after.status == kNotConnected || after.status == kCwLimit || after.status == kCcwLimit ||
                        after.status == kCwSoftLimit || after.status == kCcwSoftLimit || after.status == before.status)
                << after.status;
        }

        // The position: "0" after a failed read, else the reply in plain decimal.
        const Exchange& pos = ex[f.position];
        ASSERT_TRUE(pos.receive) << "the position is read whatever its send gave";
        const CallRecord& reply = calls[*pos.receive];
        const bool garbled = faulty == *pos.receive;
        if (Failed(reply)) {
            EXPECT_EQ(after.position, "0");
        } else if (!garbled) {
            EXPECT_EQ(after.position, PlainOf(reply.bytes));
        }

        // The refresh holding the faulty call shows exactly what that fault calls for.
        if (!faulty || *faulty < ex[f.first].send || *faulty > *pos.receive) continue;
        for (std::size_t i = f.first; i < f.position; ++i) {
            if (*faulty == ex[i].send) {
                EXPECT_EQ(after.status, kTransmission);
                EXPECT_EQ(i, last) << "no further status query after a failed send";
            }
            if (ex[i].receive && *faulty == *ex[i].receive) {
                const Reading& reading = ReadingOf(*c->receive, ex[i].line);
                if (reading.kind == Reading::Text) { EXPECT_EQ(after.status, reading.text); }
                if (reading.kind == Reading::Keeps) { EXPECT_EQ(after.status, before.status); }
                if (reading.kind == Reading::Continues) { EXPECT_LT(i, last) << "the check goes on"; }
            }
        }
        if (*faulty == pos.send) { EXPECT_EQ(after.position, "0"); }  // the read finds no reply
        if (garbled) { EXPECT_EQ(after.position, c->receive->position); }
    }
}

void CheckCase(const Sequence& s, const Outcome& run, const std::optional<Case>& c) {
    const Rig& r = *run.rig;
    const auto& calls = r.bus.calls();
    const std::optional<std::size_t> faulty = c ? FaultyCall(r, *c) : std::nullopt;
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
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].text, "GPIB board is notthing");
        for (const auto& call : calls) {
            EXPECT_TRUE(call.call == Call::ibfind || call.call == Call::ThreadIbsta) << call.str();
        }
        EXPECT_FALSE(r.window->isVisible());
        return;
    }
    if (c && c->call == Call::FindLstn) {
        EXPECT_FALSE(run.started);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].text, "Can not find listener.");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().str(), "ibonl 0 0");
        EXPECT_EQ(r.messages[0].calls, calls.size() - 1) << "the board goes offline once the box is closed";
        EXPECT_EQ(r.sent(Line::AxisStatus) + r.sent(Line::Position), 0);
        EXPECT_FALSE(r.window->isVisible());
        return;
    }
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(r.window->isVisible());
    for (const auto& m : r.messages) ADD_FAILURE() << "message shown: " << m.text;

    const std::vector<Exchange> ex = Exchanges(calls);
    const std::vector<Refresh> refreshes = Refreshes(ex);
    ASSERT_FALSE(refreshes.empty());
    CheckRefreshes(r, ex, refreshes, c, faulty);
    // Every sequence ends with a refresh, after any command or poll.
    EXPECT_EQ(refreshes.back().position, ex.size() - 1) << "the last exchange is not a refresh";

    // A garbled or failed poll ends the wait or lets it go on, as its reading says.
    for (std::size_t i = 0; i < ex.size(); ++i) {
        if (ex[i].line != Line::Poll || !faulty || (*faulty != ex[i].send && *faulty != ex[i].receive)) continue;
        bool later = false;
        for (std::size_t j = i + 1; j < ex.size(); ++j) later = later || ex[j].line == Line::Poll;
        bool first = true;
        for (std::size_t j = 0; j < i; ++j) first = first && ex[j].line != Line::Poll;
        bool goesOn = false;
        if (*faulty == ex[i].receive) {
            const Poll p = c->receive->poll;
            goesOn = p == Poll::Continues || (p == Poll::AsBefore && !first);
        }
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
    if (!s.startUp) { EXPECT_FALSE(r.timer()->isActive()); }
}

// The kinds of call a case can make fail, in the order a run first makes them.
constexpr Call kFaultable[] = {Call::ibfind, Call::ibonl, Call::ibsic, Call::ibsre,
                               Call::FindLstn, Call::Send, Call::Receive};

TEST(FaultMatrixTest, EveryCallOfEverySequenceFailsOrIsGarbledInTurn) {
    int total = 0;
    for (const Sequence& s : Sequences()) {
        int cases = 0;
        SCOPED_TRACE(s.name);
        std::map<Call, int> counts;
        {
            SCOPED_TRACE("clean");
            const Outcome clean = RunSequence(s, std::nullopt);
            CheckCase(s, clean, std::nullopt);
            EXPECT_EQ(clean.rig->text("txtStatus"), s.cleanStatus);
            if (!s.cleanPosition.empty()) { EXPECT_EQ(clean.rig->text("txtPosition"), s.cleanPosition); }
            for (const auto& call : clean.rig->bus.calls()) ++counts[call.call];
            if (HasFailure()) return;
        }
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
                    ++cases;
                }
            }
        }
        std::printf("%s: %d cases\n", s.name, cases);
        total += cases;
    }
    std::printf("%d cases in all\n", total);
}

}  // namespace
