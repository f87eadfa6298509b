#include "protocol/PanelSession.h"

#include <algorithm>
#include <string>

#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::protocol {

namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The link's calls as one sequence makes them. A line is not sent once a
// Stop is queued (or the board is offline), and the sequence is then cut:
// none of its remaining lines goes out, and its results are void. A reply is
// always read after its query: a query and its reply are one exchange.
class PanelSession::Channel final : public link::LineChannel {
public:
    explicit Channel(PanelSession& session) : session_(session) {}
    bool cut() const { return cut_; }
    Truth CommandSend(std::int16_t iAddress, std::string_view text) override {
        if (cut_ || session_.closed_ || session_.quitting_ || session_.queue_.urgent()) {
            cut_ = true;
            return False;
        }
        return session_.link_.CommandSend(iAddress, text);
    }
    Truth ReplyReceive(std::int16_t iAddress, std::string& text) override {
        if (cut_) return False;
        return session_.link_.ReplyReceive(iAddress, text);
    }

private:
    PanelSession& session_;
    bool cut_ = false;
};

PanelSession::PanelSession(driver::Driver& driver, PanelOutput& output) : link_(driver), output_(output) {}

PanelSession::~PanelSession() {
    quitting_ = true;
    queue_.Quit();
    if (thread_.joinable()) thread_.join();
}

link::BusOpenResult PanelSession::BusOpen(driver::Driver::SearchWatch watch) {
    state_.bStop = False;
    state_.bMoving = False;
    state_.iAxis = 1;
    const link::BusOpenResult bus = link_.BusOpen(state_.iBoard, std::move(watch));
    // With no listener every exchange would go to an address nobody holds.
    if (bus.outcome != link::BusOpenOutcome::Opened || bus.listeners.empty()) closed_ = true;
    return bus;
}

void PanelSession::BusClose() { link_.BusClose(state_.iBoard); }

void PanelSession::Post(Action action) {
    queue_.Post(std::move(action));
    if (!threaded_) ServePending();
}

void PanelSession::ThreadStart() {
    if (threaded_) return;
    threaded_ = true;
    thread_ = std::thread([this] {
        while (auto next = queue_.TakeWaiting()) {
            Serve(*next);
            queue_.Done();
        }
    });
}

void PanelSession::ServePending() {
    if (serving_) return;
    serving_ = true;
    while (auto next = queue_.Take()) {
        Serve(*next);
        queue_.Done();
    }
    serving_ = false;
}

void PanelSession::Serve(Action& action) {
    // After the unload nothing reaches the bus; after the end only the end's own steps.
    if (closed_ || (ending_ && !std::holds_alternative<action::End>(action))) return;
    std::visit(Overloaded{
                   [&](action::Press& a) { Press(a); },
                   [&](action::JogRelease& a) { JogRelease(a); },
                   [&](action::StepStart& a) {
                       if (!MoveMayStart()) return;
                       MoveRun(state_.iAddress, [&](Channel& channel) {
                           channel.CommandSend(state_.iAddress,
                                               StepMoveCommand(state_.iAxis, a.speeds.texts(), a.amount, a.index));
                       });
                   },
                   [&](action::OriginStart& a) {
                       if (!MoveMayStart()) return;
                       // The return is sent even if the mode was not: what follows looks at neither send.
                       MoveRun(state_.iAddress, [&](Channel& channel) {
                           channel.CommandSend(state_.iAddress, OriginModeCommand(state_.iAxis, a.originMode));
                           channel.CommandSend(state_.iAddress, OriginReturnCommand(state_.iAxis, a.speeds.texts()));
                       });
                   },
                   [&](action::Stop&) { StopRun(); },
                   [&](action::Close&) {
                       StopRun();
                       Unload();
                   },
                   // Outside a wait bMoving is false: the unload rule lets the window go.
                   [&](action::CloseRequest&) { Unload(); },
                   [&](action::End&) {
                       StopForEnd();
                       Unload();
                   },
                   [&](action::AxisChange& a) { AxisChange(a); },
                   [&](action::AddressChange& a) { state_.iAddress = a.address; },
                   [&](action::Tick&) {
                       if (timerInterval_ == 0) return;
                       const Reading reading = Refresh();
                       if (settling_) SettleFollow(reading);
                   },
                   [&](action::Refresh&) { Refresh(); },
                   [&](action::PositionSetting&) {
                       if (dialogOpen_) return;
                       dialogOpen_ = true;
                       // Nothing asked for before the dialog starts from under it.
                       queue_.MoveStartsDrop();
                       output_.PositionDialogShow();
                   },
                   [&](action::PositionEntered& a) {
                       dialogOpen_ = false;
                       if (!a.position) return;
                       protocol::PositionSet(link_, state_, *a.position);
                       Refresh();
                   },
                   [&](action::BoxShown&) {},
               },
               action);
}

void PanelSession::ServeInWait(Action& action) {
    if (closed_) return;
    std::visit(Overloaded{
                   // The move buttons and Position setting are locked for the wait;
                   // what still comes from them was on its way before the lock.
                   [&](action::Press&) {},
                   [&](action::JogRelease& a) {
                       if (HeldJog(a) != jogs_.end()) JogRelease(a);
                   },
                   [&](action::StepStart&) {},
                   [&](action::OriginStart&) {},
                   [&](action::PositionSetting&) {},
                   [&](action::Stop&) { StopRun(); },
                   [&](action::Close&) {
                       StopRun();
                       unloadDue_ = true;
                   },
                   // Refused while the move is awaited; a Stop served before it has ended the wait.
                   [&](action::CloseRequest&) {
                       if (!state_.bMoving) unloadDue_ = true;
                   },
                   [&](action::End&) { StopForEnd(); },
                   [&](action::AxisChange& a) { AxisChange(a); },
                   [&](action::AddressChange& a) { state_.iAddress = a.address; },
                   // Served once the input that came with it has been.
                   [&](action::Tick&) { refreshDue_ = refreshDue_ || timerInterval_ != 0; },
                   [&](action::Refresh&) { Refresh(); },
                   [&](action::PositionEntered&) { dialogOpen_ = false; },
                   [&](action::BoxShown&) {},
               },
               action);
}

void PanelSession::WaitPump() {
    for (;;) {
        if (pump_ && !threaded_) pump_();
        while (auto next = queue_.Take()) {
            if (!ending_ || std::holds_alternative<action::End>(*next)) ServeInWait(*next);
            queue_.Done();
        }
        if (!refreshDue_ || state_.bStop || closed_ || quitting_) break;
        refreshDue_ = false;
        Refresh();
        // What came in during the refresh is served before the next poll.
    }
    refreshDue_ = false;
}

PanelSession::Reading PanelSession::Refresh() {
    if (closed_) return Reading::Cut;
    // A failed exchange ends the refresh: on a bus that has gone or stalled
    // each further query would only wait out a time-out of its own, ahead of
    // whatever the operator clicks next. A position that was not read is
    // shown as none, not as 0, which reads as the origin. A refresh cut by a
    // Stop shows nothing: the Stop refreshes on its own.
    const PanelState at = state_;
    Channel channel(*this);
    const auto status = StatusCheck(channel, at);
    if (channel.cut()) return Reading::Cut;
    if (status) output_.StatusShow(*status);
    const std::optional<std::int32_t> position = StatusFailed(status) ? std::nullopt : PositionGet(channel, at);
    if (channel.cut()) return Reading::Cut;
    output_.PositionShow(position ? PlainDecimal(*position) : std::string());
    if (StatusFailed(status) || !position) return Reading::Failed;
    return status == kStatusInOperation || status == kStatusOriginDetection ? Reading::Moving : Reading::Standing;
}

void PanelSession::SettleFollow(Reading reading) {
    // A controller ramps down after Stop: the one refresh of Stop would show
    // the axis running, and then nothing more while it runs on to where it stands.
    if (reading == Reading::Moving) {
        settling_ = true;
        if (timerInterval_ != 200) TimerStart(200);
        return;
    }
    // Cut: a Stop served meanwhile follows on its own.
    if (reading == Reading::Cut || !settling_) return;
    settling_ = false;
    TimerStop();
}

void PanelSession::TimerStart(int intervalMs) {
    timerInterval_ = intervalMs;
    output_.TimerStart(intervalMs);
}

void PanelSession::TimerStop() {
    timerInterval_ = 0;
    output_.TimerStop();
}

void PanelSession::Press(action::Press& press) {
    if (!press.stoppedAfter) state_.bStop = False;
    if (!press.jog || dialogOpen_) return;
    settling_ = false;
    // Held from before its line goes out: a release that comes while it is
    // on its way stops this controller.
    jogs_.push_back({press.index, press.mouseButton, state_.iAddress});
    Channel channel(*this);
    channel.CommandSend(state_.iAddress, ContinuousMoveCommand(state_.iAxis, press.jog->texts(), press.index));
    if (channel.cut()) return;
    TimerStart(50);
}

std::vector<PanelSession::Jog>::iterator PanelSession::HeldJog(const action::JogRelease& release) {
    return std::find_if(jogs_.begin(), jogs_.end(),
                        [&](const Jog& j) { return j.index == release.index && j.mouseButton == release.mouseButton; });
}

void PanelSession::AxisChange(const action::AxisChange& change) {
    state_.iAxis = static_cast<std::int16_t>(change.index + 1);
    Refresh();
}

void PanelSession::JogRelease(const action::JogRelease& release) {
    // A jog ends with its Stop at the controller that got it, even when the
    // address or the method was changed while the button was held.
    const auto jog = HeldJog(release);
    // The release does not know whether its press started a move: it stops in any case.
    if (jog == jogs_.end()) {
        StopRun();
        return;
    }
    const std::int16_t address = jog->address;
    jogs_.erase(jog);
    JogStop(address);
}

void PanelSession::JogStop(std::int16_t address) {
    const bool sent = StopLineSend(address);
    StopFinish();
    if (!sent) StopFailureTell({address});
}

void PanelSession::StopFailureTell(const std::vector<std::int16_t>& addresses) {
    // The operator is told that an axis may still run: nothing asked for
    // before the box starts motion while it is up.
    queue_.MoveStartsDrop();
    output_.StopFailureTell(addresses);
}

void PanelSession::MoveRun(std::int16_t address, const std::function<void(Channel&)>& send) {
    // Awaited from before its lines go out: a Stop that comes while they are
    // on their way reaches this controller.
    waitAddress_ = address;
    settling_ = false;
    Channel channel(*this);
    send(channel);
    state_.bMoving = True;
    output_.MotionControlsEnable(False);
    TimerStart(200);
    const WaitEnd end = MotionWait();
    state_.bMoving = False;
    output_.MotionControlsEnable(True);
    WaitFinish(end);
    // Close, an accepted close request or the end came during the wait: the
    // window goes now, with nobody left to read a final refresh.
    if (ending_ || unloadDue_) {
        Unload();
        return;
    }
    const Reading reading = Refresh();
    // The end of the move was never seen: that stays on show rather than a
    // reading that looks like one taken after the move.
    if (const auto failure = WaitFailure(end)) output_.StatusShow(*failure);
    // Stopped, the axis may still be ramping down.
    if (end == WaitEnd::Stopped) SettleFollow(reading);
}

WaitEnd PanelSession::MotionWait() {
    output_.CloseEnable(false);
    // The poll is never cut: it is the wait's own, and the pump before it serves the Stops.
    struct Poll final : link::LineChannel {
        PanelSession& s;
        explicit Poll(PanelSession& session) : s(session) {}
        Truth CommandSend(std::int16_t a, std::string_view t) override {
            return s.closed_ || s.quitting_ ? False : s.link_.CommandSend(a, t);
        }
        Truth ReplyReceive(std::int16_t a, std::string& t) override { return s.link_.ReplyReceive(a, t); }
    } poll(*this);
    const WaitEnd end = protocol::MotionWait(poll, *waitAddress_, state_.bStop, [this] {
        WaitPump();
        // A session that is let go ends its wait without a further poll.
        if (quitting_ || closed_) state_.bStop = True;
    });
    output_.CloseEnable(true);
    return end;
}

void PanelSession::WaitFinish(WaitEnd end) {
    // A failed poll leaves it open whether the axis still moves: the refresh
    // goes on, so that the panel goes on showing what the controller reports,
    // until Stop or the next move.
    if (!WaitFailure(end)) TimerStop();
    // A move whose end was never seen may still run: Stop goes on reaching its controller.
    unsettled_ = WaitFailure(end) ? waitAddress_ : std::nullopt;
    waitAddress_.reset();
}

void PanelSession::StopRun() {
    const std::vector<std::int16_t> failed = StopSend();
    StopFinish();
    if (!failed.empty()) StopFailureTell(failed);
}

void PanelSession::StopForEnd() {
    ending_ = true;
    // Once the end is asked for the bus carries the Stops and the teardown, and no refresh.
    StopSend();
    state_.bStop = True;
    state_.bMoving = False;
    TimerStop();
}

std::vector<std::int16_t> PanelSession::StopSend() {
    // The controller of the awaited move and those of the held jogs first:
    // the address list may name another one by now, and a Stop to a
    // controller that stands still does no harm.
    std::vector<std::int16_t> targets;
    const auto add = [&targets](std::int16_t address) {
        if (std::find(targets.begin(), targets.end(), address) == targets.end()) targets.push_back(address);
    };
    if (waitAddress_) add(*waitAddress_);
    if (unsettled_) add(*unsettled_);
    for (const Jog& jog : jogs_) add(jog.address);
    add(state_.iAddress);
    std::vector<std::int16_t> failed;
    for (std::int16_t address : targets) {
        if (!StopLineSend(address)) failed.push_back(address);
        else if (unsettled_ == address) unsettled_.reset();
    }
    return failed;
}

bool PanelSession::StopLineSend(std::int16_t address) {
    if (closed_) return false;
    return link_.CommandSend(address, StopCommand()) != False;
}

void PanelSession::StopFinish() {
    state_.bStop = True;
    state_.bMoving = False;
    settling_ = false;
    TimerStop();
    // Inside a wait the wait's own final refresh follows the ramp.
    const Reading reading = Refresh();
    if (!waiting()) SettleFollow(reading);
}

void PanelSession::Unload() {
    if (closed_) return;
    settling_ = false;
    if (timerInterval_ != 0) TimerStop();
    link_.BusClose(state_.iBoard);
    closed_ = true;
    output_.Unload();
}

}  // namespace orvane::protocol
