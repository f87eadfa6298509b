// A seeded random run of an operator at the main window, through the real
// widgets, on a slow bus with controllers at 3 and 7: presses and releases
// of both move buttons with either mouse button, releases lost to another
// window or a modal box, Stop, the axis, the address, the method, the step
// amount, the origin mode, Position setting answered with a value or
// cancelled, and ticks of the refresh timer. The same actions also come from
// the bus itself while a line is on its way (the tap's beforeSend), as an
// operator clicks while a slow exchange runs. After every action the bus's
// record is held against what must hold whatever the operator does; a run
// ends with Stop, then Close or the end of the program, and then every
// controller stands.
#include "panel/OrvaneControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/dlgSetPosition.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "tests/support/BusTrace.h"
#include "tests/support/PanelOnBus.h"

namespace {

using orvane::panel::dlgSetPosition;
using orvane::sim::Call;

constexpr int kActions = 200;
// The slow bus: every line and every reply takes this long on the virtual clock.
constexpr std::int64_t kLineUs = 20'000, kReplyUs = 20'000;
// How many polls a wait runs before the operator gives up and clicks Stop.
constexpr int kPollsBeforeStop = 40;
// How many actions come from the bus during one action of the run.
constexpr int kInjectedPerAction = 3;

const char* const kMovers[] = {"btnMove0", "btnMove1"};
const char* const kAxes[] = {"optAxis0", "optAxis1", "optAxis2", "optAxis3", "optAxis4", "optAxis5"};
// Steps and origin returns three times as often as jogs: their waits are what is slow.
const char* const kMethods[] = {"optMoveStyle0", "optMoveStyle1", "optMoveStyle2", "optMoveStyle1",
                                "optMoveStyle2", "optMoveStyle1", "optMoveStyle2"};
// From a step that ends at once to one that runs until Stop.
const char* const kSteps[] = {"0", "200", "1500", "99999999"};

// X: the origin far off, so that a return runs until Stop; Y: close by
// towards CCW, so that a return in mode 1, 3 or 5 ends after a few polls.
orvane::sim::StageDescription SlowStage() {
    auto stage = orvane::sim::PlainStage();
    stage.axes[0].origin = 90'000'000;
    stage.axes[1].origin = -300;
    return stage;
}

bool IsMoveLine(std::string_view line) {
    return line.find(":GO ") != std::string_view::npos || line.find(":Go ") != std::string_view::npos;
}

const char* ButtonName(Qt::MouseButton button) { return button == Qt::LeftButton ? "left" : "right"; }

// Timer1's own timeouts come in real time, which would make a run depend on
// the machine's speed: they are dropped, and the run lets the timer fall due
// on the virtual clock instead.
class TimerEventsDropped final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

// Runs a function with each event that reaches the object, before the object takes it.
class EventsSeen final : public QObject {
public:
    explicit EventsSeen(std::function<void(QEvent&)> seen) : seen_(std::move(seen)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        seen_(*event);
        return false;
    }

private:
    std::function<void(QEvent&)> seen_;
};

// What the operator asked for, placed in the bus's record: before the call at index `at`.
struct Asked {
    enum Kind { Stop, Move, Void } kind;
    std::size_t at;
    std::string what;
};

class RandomRun {
public:
    explicit RandomRun(std::uint32_t seed) : rng_(seed), answerRng_(seed ^ 0x5bd1e995u) {
        other_.resize(100, 100);
        modal_.setWindowModality(Qt::ApplicationModal);
        modal_.setText(QStringLiteral("another program's box"));
        p_.timer()->installEventFilter(&dropped_);
        QObject::connect(p_.find<QPushButton>("btnStop"), &QPushButton::clicked, [this] { ++stopClicks_; });
        for (QShortcut* shortcut : p_.window->findChildren<QShortcut*>()) {
            if (shortcut->key() == QKeySequence(Qt::Key_Escape)) {
                QObject::connect(shortcut, &QShortcut::activated, [this] { ++stopClicks_; });
            }
        }
        for (const char* name : kMovers) p_.find(name)->installEventFilter(&moveEvents_);
        p_.tap.beforeSend = [this](std::string_view line) { OnLine(line); };
        p_.tap.afterReceive = [this] { p_.clock.advanceUs(kReplyUs); };
        answer_.setInterval(0);
        QObject::connect(&answer_, &QTimer::timeout, [this] { DialogAnswer(); });
    }
    ~RandomRun() {
        answer_.stop();
        p_.tap.beforeSend = nullptr;
        p_.tap.afterReceive = nullptr;
    }
    RandomRun(const RandomRun&) = delete;
    RandomRun& operator=(const RandomRun&) = delete;

    // The actions, then Stop and Close or the end; the first rule broken is
    // added as a failure, with the actions and the bus's transfers before it.
    void Run() {
        ASSERT_TRUE(p_.window->Start());
        ASSERT_TRUE(p_.activate());
        p_.bus.clearCalls();
        answer_.start();
        for (int i = 0; i < kActions; ++i) {
            action_ = i;
            where_ = "#" + std::to_string(i) + " ";
            injected_ = kInjectedPerAction;
            p_.clock.advanceUs(Pick(200) * 1000);  // the operator's pause
            // A closed dialog or box leaves no window active on the offscreen
            // platform, where a desktop gives the activation back to the panel.
            if (!p_.window->isActiveWindow()) {
                EXPECT_TRUE(p_.activate());
            }
            Act();
            if (!Settled()) return;
        }
        action_ = kActions;
        where_ = "end ";
        // Stop, then Close or the end of the program, whatever is held, and
        // at times with the address list turned from where a jog may run.
        if (Pick(2) == 0) AddressTurn();
        Stop();
        if (!Settled()) return;
        if (Pick(2) == 0) {
            Log("Close");
            Click("btnClose");
        } else {
            Log("the end is asked for");
            p_.window->EndRequest();
        }
        p_.settle();
        answer_.stop();
        ReleaseAll();  // late, with the window gone
        p_.settle();
        if (!Checked()) return;
        if (const auto problem = EveryMoveStopped()) return Fail(*problem);
        EXPECT_FALSE(p_.window->isVisible());
        EXPECT_FALSE(p_.bus.online());
        // Whatever the bus saw, every axis stands once it has had a minute to ramp down.
        p_.clock.advanceUs(60'000'000);
        for (std::uint16_t address : {3, 7}) {
            auto& controller = p_.controller(address);
            controller.message("MotionAll?\r\n");
            EXPECT_EQ(controller.output(), "0\r\n") << "the controller at " << address << " still moves";
        }
    }

private:
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    bool Method0() const { return p_.find<QRadioButton>("optMoveStyle0")->isChecked(); }
    bool Modal() const { return QApplication::activeModalWidget() != nullptr; }
    static int DialogsOpen() {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            open += qobject_cast<dlgSetPosition*>(widget) && widget->isVisible();
        }
        return open;
    }
    void DialogsCount() { mostDialogs_ = std::max(mostDialogs_, DialogsOpen()); }
    Qt::MouseButtons HeldButtons() const {
        Qt::MouseButtons buttons;
        for (const auto& [button, on] : held_) buttons |= button;
        return buttons;
    }

    void Log(const std::string& text) { log_.push_back(where_ + text); }
    // Where the bus's record stands for what is asked now: a line on its way is already gone.
    std::size_t Now() const { return p_.bus.calls().size() + (lineOnItsWay_ ? 1 : 0); }
    std::size_t Note(Asked::Kind kind, std::string what) {
        asked_.push_back({kind, Now(), where_ + std::move(what)});
        return asked_.size() - 1;
    }

    // One action of the operator, chosen by weight among those that can be taken now.
    void Act() {
        enum Kind { Press, Release, Lose, StopClick, Axis, Address, Method, Step, OriginMode, Position, Tick };
        struct Weighted {
            Kind kind;
            int weight;
        };
        const Weighted weights[] = {{Press, 6},  {Release, 6}, {Lose, 1},       {StopClick, 3}, {Axis, 2}, {Address, 2},
                                    {Method, 3}, {Step, 1},    {OriginMode, 1}, {Position, 1},  {Tick, 2}};
        const bool free = held_.size() < 2;
        const bool held = !held_.empty();
        const auto can = [&](Kind kind) {
            switch (kind) {
            case Press:
                return free;
            case Release:
            case Lose:
                return held;
            case Step:
                return !Modal() && p_.box("txtStep")->isEnabled();
            case OriginMode:
                return !Modal() && p_.find("cmbOrg")->isEnabled();
            case Tick:
                return p_.timer()->isActive();
            default:
                return true;
            }
        };
        int total = 0;
        for (const auto& w : weights) total += can(w.kind) ? w.weight : 0;
        int chosen = Pick(total);
        Kind kind = Tick;
        for (const auto& w : weights) {
            if (!can(w.kind)) continue;
            if (chosen < w.weight) {
                kind = w.kind;
                break;
            }
            chosen -= w.weight;
        }
        switch (kind) {
        case Press:
            MovePress();
            break;
        case Release:
            MoveRelease();
            break;
        case Lose:
            MouseLose();
            break;
        case StopClick:
            Stop();
            break;
        case Axis:
            Click(kAxes[Pick(6)]);
            break;
        case Address:
            AddressTurn();
            break;
        case Method:
            Click(kMethods[Pick(7)]);
            break;
        case Step:
            StepType();
            break;
        case OriginMode:
            OriginModeChoose();
            break;
        case Position:
            Click("btnSetPosition");
            break;
        case Tick:
            TimerFallsDue();
            break;
        }
    }

    void MovePress() {
        std::vector<Qt::MouseButton> free;
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            if (!held_.count(button)) free.push_back(button);
        }
        const Qt::MouseButton button = free[static_cast<std::size_t>(Pick(static_cast<int>(free.size())))];
        const char* name = kMovers[Pick(2)];
        Log(std::string("press ") + name + " " + ButtonName(button) + (Method0() ? ", a jog" : ""));
        held_[button] = name;
        ++pressing_;
        p_.press(name, button);
        --pressing_;
    }

    void MoveRelease() {
        auto it = held_.begin();
        std::advance(it, Pick(static_cast<int>(held_.size())));
        const auto [button, on] = *it;
        held_.erase(it);
        // Let go over the button, or off it over Stop, which that does not click.
        const char* over = Pick(4) == 0 ? "btnStop" : on;
        Log(std::string("release ") + ButtonName(button) + " of " + on + " over " + over);
        p_.release(over, button);
    }

    // The operator lets go of every mouse button held.
    void ReleaseAll() {
        while (!held_.empty()) {
            const auto [button, on] = *held_.begin();
            held_.erase(held_.begin());
            p_.release(on, button);
        }
    }

    // The mouse is taken from a held move button: another window becomes the
    // active one, or another program's modal box comes up; the operator lets
    // go meanwhile, and comes back to the panel.
    void MouseLose() {
        if (Modal()) {
            // A modal window is up already (the dialog opening): it has taken the mouse.
            Log("the mouse let go under the modal window");
            ReleaseAll();
            return;
        }
        losing_ = true;
        // Another window is activated only between exchanges: the offscreen
        // platform does not always hand the activation back to a window that
        // is inside the delivery of its own mouse event.
        if (!lineOnItsWay_ && Pick(2) == 0) {
            Log("another window is activated, the mouse let go there");
            other_.show();
            other_.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other_));
            EXPECT_TRUE(QTest::qWaitFor([this] { return !p_.window->isActiveWindow(); }));
            ReleaseAll();
            other_.hide();
        } else {
            Log("a modal box comes up, the mouse let go under it");
            modal_.show();
            ReleaseAll();
            modal_.hide();
        }
        EXPECT_TRUE(p_.activate());
        losing_ = false;
    }

    // A click on a control: with the mouse while no mouse button is held,
    // else from the keyboard, the control's focus and Space.
    void Click(const char* name) {
        QWidget* control = p_.find(name);
        if (held_.empty()) {
            Log(std::string("click ") + name);
            ++pressing_;
            p_.press(name);
            --pressing_;
            p_.release(name);
            return;
        }
        Log(std::string("Space on ") + name);
        control->setFocus(Qt::TabFocusReason);
        if (p_.window->focusWidget() == control) p_.key(Qt::Key_Space);
    }

    // Stop clicked, or Esc; counted as asked for only when it went through (a modal window blocks it).
    void Stop() {
        const std::size_t noted = Note(Asked::Stop, "Stop");
        const int before = stopClicks_;
        if (!held_.empty() && Pick(2) == 0) {
            Log("Esc");
            p_.key(Qt::Key_Escape);
        } else {
            Click("btnStop");
        }
        if (stopClicks_ == before) {
            asked_[noted].kind = Asked::Void;
            Log("(Stop did not click)");
        }
    }

    // The address list, given the focus, turned to the other controller by
    // the wheel over it or by an arrow key.
    void AddressTurn() {
        auto* list = p_.find<QComboBox>("cmbAddress");
        const bool next = list->currentIndex() == 0;
        list->setFocus(Qt::TabFocusReason);
        if (Pick(2) == 0) {
            Log("wheel over the address list, at " + list->currentText().toStdString());
            const QPointF over = p_.at("cmbAddress");
            QWheelEvent wheel(over, p_.handle()->mapToGlobal(over), QPoint(), QPoint(0, next ? -120 : 120),
                              HeldButtons(), {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(p_.handle(), &wheel);
        } else {
            Log("arrow key in the address list, at " + list->currentText().toStdString());
            p_.key(next ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    // A new movement amount typed over the old one.
    void StepType() {
        const char* text = kSteps[Pick(4)];
        Log(std::string("step amount ") + text);
        p_.box("txtStep")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(p_.handle(), Qt::Key_A, Qt::ControlModifier);
        for (const char* c = text; *c; ++c) QTest::keyClick(p_.handle(), *c);
    }

    // The origin mode one entry up or down, from the keyboard; modes 1 to 6,
    // which do not run to a limit first.
    void OriginModeChoose() {
        auto* list = p_.find<QComboBox>("cmbOrg");
        const bool up = list->currentIndex() >= 5 || (list->currentIndex() > 0 && Pick(2) == 0);
        Log(std::string("origin mode ") + (up ? "up" : "down") + " from " + list->currentText().toStdString());
        list->setFocus(Qt::TabFocusReason);
        p_.key(up ? Qt::Key_Up : Qt::Key_Down);
    }

    void TimerFallsDue() {
        p_.clock.advanceUs(std::int64_t{p_.timer()->interval()} * 1000);
        lastTickUs_ = p_.clock.nowUs();
        Log("tick");
        p_.tick();
    }
    // During a wait the timer falls due as the bus's time passes.
    void TickIfDue() {
        if (!p_.timer()->isActive()) return;
        if (p_.clock.nowUs() - lastTickUs_ < std::int64_t{p_.timer()->interval()} * 1000) return;
        lastTickUs_ = p_.clock.nowUs();
        p_.tick();
    }

    // Each line before the bus takes it: the slow bus, the wait's polls and what the operator does meanwhile.
    void OnLine(std::string_view line) {
        p_.clock.advanceUs(kLineUs);
        if (lineOnItsWay_) return;
        lineOnItsWay_ = true;
        const std::string saved = where_;
        where_ = "#" + std::to_string(action_) + " during '" + std::string(line) + "': ";
        DialogsCount();
        if (IsMoveLine(line)) polls_ = 0;
        if (line == "MotionAll?") {
            if (DialogsOpen() > 0 && !dialogAtPoll_) dialogAtPoll_ = Now() - 1;
            TickIfDue();
            if (++polls_ > kPollsBeforeStop) Stop();
        }
        if (injected_ > 0 && pressing_ == 0 && !losing_ && Pick(5) == 0) {
            --injected_;
            Act();
        }
        where_ = saved;
        lineOnItsWay_ = false;
    }

    // The operator at the set-position dialog, run from inside its modal display.
    void DialogAnswer() {
        DialogsCount();
        auto* dialog = qobject_cast<dlgSetPosition*>(QApplication::activeModalWidget());
        // Only once its display waits for an answer: events served from inside
        // an exchange may come while the dialog is still being opened.
        if (!dialog || answering_ || QThread::currentThread()->loopLevel() == 0) return;
        answering_ = true;
        ++pressing_;
        if (!dialogInWait_ && (!p_.find("btnMove0")->isEnabled() || p_.window->state().bMoving)) {
            dialogInWait_ =
                "the dialog is open while a move is awaited, at call " + std::to_string(p_.bus.calls().size());
        }
        const bool ok = answerRng_() % 3 != 0;
        const bool keys = !held_.empty();  // a mouse button held on the panel: the keyboard answers
        QPushButton* button = ok ? dialog->OKButton : dialog->CancelButton;
        std::string value;
        if (ok) {
            value = std::to_string(static_cast<std::int32_t>(answerRng_() % 2'000'001) - 1'000'000);
            QLineEdit* box = dialog->txtNewPosition;
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QString::fromStdString(value));
        }
        Log(std::string("the dialog: ") + (ok ? "OK with " + value : "Cancel") + (keys ? ", by the keyboard" : ""));
        if (keys) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        if (dialog->isVisible()) {
            ADD_FAILURE() << where_ << "the dialog did not close";
            dialog->hide();
        }
        --pressing_;
        answering_ = false;
    }

    // After each action: the window's events served, the session idle, and the rules hold.
    bool Settled() {
        p_.settle();
        if (!p_.window->idle()) {
            Fail("the session is not idle after the action");
            return false;
        }
        if (Modal()) {
            Fail("a modal window is still open after the action");
            return false;
        }
        return Checked();
    }

    bool Checked() {
        DialogsCount();
        std::optional<std::string> problem = RecordChecked();
        if (!problem && mostDialogs_ > 1) problem = std::to_string(mostDialogs_) + " set-position dialogs open at once";
        if (!problem && dialogAtPoll_) {
            problem =
                "a set-position dialog is open while MotionAll? goes out, at call " + std::to_string(*dialogAtPoll_);
        }
        if (!problem && dialogInWait_) problem = dialogInWait_;
        if (!problem) return true;
        Fail(*problem);
        return false;
    }

    // The record since the last check: no line between a query and its
    // reply; no move line that no press or release asked for since the last
    // Stop; every Stop reaches each controller that may be moving then;
    // nothing after the board went offline.
    std::optional<std::string> RecordChecked() {
        const auto& calls = p_.bus.calls();
        for (; checked_ < calls.size(); ++checked_) {
            for (; askedChecked_ < asked_.size() && asked_[askedChecked_].at <= checked_; ++askedChecked_) {
                const Asked& a = asked_[askedChecked_];
                if (a.kind == Asked::Stop) {
                    lastStop_ = a.what;
                    movesAsked_ = 0;
                    moveLines_ = 0;
                    if (!mayMove_.empty()) reaches_.push_back({a.what, mayMove_});
                } else if (a.kind == Asked::Move) {
                    ++movesAsked_;
                }
            }
            const auto& call = calls[checked_];
            const std::string at = " at call " + std::to_string(checked_);
            if (offline_ && call.call == Call::Send) return "a line goes out after the board went offline" + at;
            if (call.call == Call::ibonl && call.args.size() > 1 && call.args[1] == 0) offline_ = true;
            const auto transfer = orvane::support::TransferOf(call);
            if (!transfer) continue;
            const std::uint16_t address = transfer->address;
            if (query_) {
                if (transfer->sent || address != query_->first) {
                    return "'" + transfer->str() + "' comes between the query '" + query_->second + "' and its reply" +
                           at;
                }
                // Nothing moves at that controller any more: a Stop need not reach it.
                if (query_->second == "MotionAll?" && transfer->bytes == "0\r\n") {
                    mayMove_.erase(address);
                    for (Reach& reach : reaches_) reach.unreached.erase(address);
                }
                query_.reset();
                continue;
            }
            if (!transfer->sent) continue;
            const std::string line = transfer->line();
            if (line.ends_with("?")) query_.emplace(address, line);
            if (line == "MotionAll?" && mayMove_.count(address)) ++mayMove_[address].polls;
            if (line == "Stop") {
                mayMove_.erase(address);
                for (Reach& reach : reaches_) reach.unreached.erase(address);
            }
            if (!IsMoveLine(line)) continue;
            mayMove_[address] = {checked_, line, 0};
            if (lastStop_ && ++moveLines_ > movesAsked_) {
                return "the move '" + line + "' to " + std::to_string(address) + at + " goes out after '" + *lastStop_ +
                       "' with " + std::to_string(movesAsked_) + " move(s) asked for since";
            }
        }
        // Every Stop asked for so far has been served.
        for (Reach& reach : reaches_) {
            if (!reach.unreached.empty()) {
                return "'" + reach.stop + "' does not reach " + Moving(*reach.unreached.begin());
            }
        }
        reaches_.clear();
        return std::nullopt;
    }

    // Every controller that got a move line got a Stop after it, or the wait saw its move end.
    std::optional<std::string> EveryMoveStopped() {
        if (query_) return "the query '" + query_->second + "' has no reply";
        if (!mayMove_.empty()) return Moving(*mayMove_.begin()) + ", and no Stop after it, nor was its end seen";
        return std::nullopt;
    }

    struct Motion {
        std::size_t call;  // of the move line
        std::string line;
        int polls;  // of that controller since
    };
    static std::string Moving(const std::pair<const std::uint16_t, Motion>& at) {
        return "the controller at " + std::to_string(at.first) + ", which got '" + at.second.line + "' at call " +
               std::to_string(at.second.call) + " (" + std::to_string(at.second.polls) + " polls after it)";
    }

    void Fail(const std::string& problem) {
        std::string actions;
        const std::size_t from = log_.size() > 40 ? log_.size() - 40 : 0;
        for (std::size_t i = from; i < log_.size(); ++i) actions += "  " + log_[i] + "\n";
        const auto trace = orvane::support::Trace(p_.bus);
        std::string transfers;
        const std::size_t first = trace.size() > 40 ? trace.size() - 40 : 0;
        for (std::size_t i = first; i < trace.size(); ++i) transfers += "  " + trace[i] + "\n";
        ADD_FAILURE() << where_ << problem << "\nthe last actions:\n"
                      << actions << "the last transfers:\n"
                      << transfers;
    }

    std::mt19937 rng_;
    std::mt19937 answerRng_;  // the dialog's answers, apart: the dialog opens when the session lets it
    orvane::support::PanelOnBus<> p_{{.stage = SlowStage(), .listeners = {3, 7}}};
    TimerEventsDropped dropped_;
    // A move is asked for where the mouse reaches a move button, which is not
    // always when the test sends it: a press on one button first lets go of
    // the other, whose Stop is served before the press goes on. In continuous
    // movement the press asks for motion; otherwise its release does.
    EventsSeen moveEvents_{[this](QEvent& event) {
        const QEvent::Type type = event.type();
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if ((press && Method0()) || (type == QEvent::MouseButtonRelease && !Method0())) {
            Note(Asked::Move, press ? "a press" : "a release");
        }
    }};
    QWidget other_;
    QMessageBox modal_;
    QTimer answer_;

    std::map<Qt::MouseButton, const char*> held_;  // the mouse buttons the operator holds, and on which move button
    int action_ = 0;
    std::string where_;
    int injected_ = 0;  // actions the bus may still bring in during this one
    int polls_ = 0;     // of the wait under way
    std::int64_t lastTickUs_ = 0;
    int stopClicks_ = 0;
    bool lineOnItsWay_ = false;
    // A press is being delivered. Its handling may first serve the release of
    // a move button it lets go of, and only then take the press: nothing the
    // operator does later may come in between. The operator at the dialog counts as one.
    int pressing_ = 0;
    // The mouse is being taken from the panel by another window or box: the
    // operator is busy there while the Stop of a jog's release runs.
    bool losing_ = false;
    bool answering_ = false;
    std::vector<std::string> log_;

    std::vector<Asked> asked_;
    int mostDialogs_ = 0;
    std::optional<std::size_t> dialogAtPoll_;
    std::optional<std::string> dialogInWait_;
    // The check's place in the record and in what was asked.
    std::size_t checked_ = 0;
    std::size_t askedChecked_ = 0;
    std::optional<std::pair<std::uint16_t, std::string>> query_;  // sent, its reply not yet read
    std::optional<std::string> lastStop_;
    // The controllers that may be moving: a move line went out to them, and
    // neither a Stop nor the end of a wait came after it.
    std::map<std::uint16_t, Motion> mayMove_;
    // The Stops served since the last check, and whom of those that may have been moving they did not reach yet.
    struct Reach {
        std::string stop;
        std::map<std::uint16_t, Motion> unreached;
    };
    std::vector<Reach> reaches_;
    int movesAsked_ = 0;
    int moveLines_ = 0;
    bool offline_ = false;
};

class RandomOperatorTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomOperatorTest, NoActionBreaksTheRulesOfTheBus) {
    SCOPED_TRACE("seed " + std::to_string(GetParam()));
    RandomRun run(GetParam());
    run.Run();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperatorTest, testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
