#include "protocol/PanelSession.h"

#include <algorithm>
#include <string>

#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::protocol {

// The link's calls as one sequence makes them: through the runner, and
// failing without a transfer once a Stop has been served in the middle of
// the sequence, so that none of its remaining lines goes out after the Stop.
class PanelSession::Channel final : public link::LineChannel {
public:
    explicit Channel(PanelSession& session) : session_(session), epoch_(session.epoch_) {}
    // A Stop was served since the sequence began: its lines and results are void.
    bool cut() const { return session_.epoch_ != epoch_; }
    Truth CommandSend(std::int16_t iAddress, std::string_view text) override {
        if (cut() || session_.closed_) return False;
        return session_.Exchange([&] { return session_.link_.CommandSend(iAddress, text); });
    }
    Truth ReplyReceive(std::int16_t iAddress, std::string& text) override {
        if (cut() || session_.closed_) return False;
        return session_.Exchange([&] { return session_.link_.ReplyReceive(iAddress, text); });
    }

private:
    PanelSession& session_;
    std::uint32_t epoch_;
};

PanelSession::PanelSession(driver::Driver& driver, PanelOutput& output, BusRunner* runner)
    : link_(driver), runner_(runner ? runner : &inline_), output_(output) {}

Truth PanelSession::Exchange(const std::function<Truth()>& call) {
    Truth result = False;
    busy_ = true;
    runner_->Run([&] { result = call(); });
    busy_ = false;
    UrgentServe();
    return result;
}

void PanelSession::UrgentServe() {
    while (!urgent_.empty()) {
        const Urgent urgent = urgent_.front();
        urgent_.erase(urgent_.begin());
        // The sequence under way stops where it is: nothing of it goes out after the Stop.
        ++epoch_;
        if (urgent.kind == Urgent::Kind::Jog) {
            JogStop(urgent.address);
        } else {
            StopRun(urgent.kind == Urgent::Kind::Stop);
        }
    }
}

link::BusOpenResult PanelSession::BusOpen() {
    state_.bStop = False;
    state_.bMoving = False;
    state_.iAxis = 1;
    link::BusOpenResult bus;
    busy_ = true;
    runner_->Run([&] { bus = link_.BusOpen(state_.iBoard); });
    busy_ = false;
    // With no listener every exchange would go to an address nobody holds.
    opened_ = bus.outcome == link::BusOpenOutcome::Opened && !bus.listeners.empty();
    return bus;
}

void PanelSession::BusClose() {
    if (closed_) return;
    closed_ = true;
    busy_ = true;
    runner_->Run([&] { link_.BusClose(state_.iBoard); });
    busy_ = false;
}

void PanelSession::AxisChange(std::int16_t index) {
    state_.iAxis = static_cast<std::int16_t>(index + 1);
    Refresh();
}

void PanelSession::Refresh() {
    if (closed_) return;
    // A failed exchange ends the refresh: on a bus that has gone or stalled
    // each further query would only wait out a time-out of its own, ahead of
    // whatever the operator clicks next. A position that was not read is
    // shown as none, not as 0, which reads as the origin. A Stop served in
    // the middle refreshes on its own; this one's results are void then.
    Channel channel(*this);
    const auto status = StatusCheck(channel, state_);
    if (channel.cut()) return;
    if (status) output_.StatusShow(*status);
    const std::optional<std::int32_t> position = StatusFailed(status) ? std::nullopt : PositionGet(channel, state_);
    if (channel.cut()) return;
    output_.PositionShow(position ? PlainDecimal(*position) : std::string());
}

void PanelSession::Tick() {
    if (waiting()) {
        refreshDue_ = true;
        return;
    }
    // A refresh or another exchange is under way: this tick's would only come after it.
    if (busy_) return;
    Refresh();
}

void PanelSession::JogStart(std::int16_t index, int mouseButton, const SpeedTexts& speeds) {
    // Held from before its line goes out: a release that comes while it is
    // on its way stops this controller.
    jogs_.push_back({index, mouseButton, state_.iAddress});
    Channel channel(*this);
    channel.CommandSend(state_.iAddress, ContinuousMoveCommand(state_.iAxis, speeds, index));
    if (channel.cut()) return;
    output_.TimerStart(50);
}

bool PanelSession::JogRelease(std::int16_t index, int mouseButton) {
    // A jog ends with its Stop at the controller that got it, even when the
    // address or the method was changed while the button was held.
    const auto jog = std::find_if(jogs_.begin(), jogs_.end(),
                                  [&](const Jog& j) { return j.index == index && j.mouseButton == mouseButton; });
    if (jog == jogs_.end()) return false;
    const std::int16_t address = jog->address;
    jogs_.erase(jog);
    if (busy_) {
        urgent_.push_back({Urgent::Kind::Jog, address});
        return true;
    }
    JogStop(address);
    return true;
}

void PanelSession::JogStop(std::int16_t address) {
    const std::uint32_t epoch = epoch_;
    const bool sent = StopLineSend(address);
    if (!sent) output_.StopFailureTell({address});
    if (epoch_ != epoch) return;  // a Stop served meanwhile has finished for this one
    StopFinish();
}

bool PanelSession::StopLineSend(std::int16_t address) {
    if (closed_) return false;
    return Exchange([&] { return link_.CommandSend(address, StopCommand()); }) != False;
}

void PanelSession::StepMoveSend(std::int16_t index, const SpeedTexts& speeds, std::string_view amount) {
    // Awaited from before its line goes out: a Stop that comes while it is on its way reaches this controller.
    waitAddress_ = state_.iAddress;
    Channel channel(*this);
    channel.CommandSend(state_.iAddress, StepMoveCommand(state_.iAxis, speeds, amount, index));
}

void PanelSession::OriginReturnSend(std::int32_t originMode, const SpeedTexts& speeds) {
    const std::int16_t address = state_.iAddress;
    waitAddress_ = address;
    // The return is sent even if the mode was not: what follows does not look
    // at either send. A Stop that came in between keeps the return from going out.
    Channel channel(*this);
    channel.CommandSend(address, OriginModeCommand(state_.iAxis, originMode));
    channel.CommandSend(address, OriginReturnCommand(state_.iAxis, speeds));
}

WaitEnd PanelSession::MotionWait(const std::function<void()>& pumpEvents) {
    Channel channel(*this);
    const WaitEnd end = protocol::MotionWait(channel, *waitAddress_, state_.bStop, [&] {
        if (pumpEvents) pumpEvents();
        // A tick that came is served once the input that came with it has
        // been, and what came in during its refresh is served before the poll.
        if (refreshDue_ && !state_.bStop && open()) {
            refreshDue_ = false;
            Refresh();
            if (pumpEvents) pumpEvents();
        }
    });
    refreshDue_ = false;
    return end;
}

void PanelSession::WaitFinish(WaitEnd end) {
    // A failed poll leaves it open whether the axis still moves: the refresh
    // goes on, so that the panel goes on showing what the controller reports,
    // until Stop or the next move.
    if (!WaitFailure(end)) output_.TimerStop();
    // A move whose end was never seen may still run: Stop goes on reaching its controller.
    unsettled_ = WaitFailure(end) ? waitAddress_ : std::nullopt;
    waitAddress_.reset();
}

void PanelSession::WaitRefresh(WaitEnd end) {
    Refresh();
    // The end of the move was never seen: that stays on show rather than a
    // reading that looks like one taken after the move.
    if (const auto failure = WaitFailure(end)) output_.StatusShow(*failure);
}

void PanelSession::Stop() {
    if (busy_) {
        urgent_.push_back({Urgent::Kind::Stop, 0});
        return;
    }
    StopRun(true);
}

void PanelSession::StopForEnd() {
    if (busy_) {
        urgent_.push_back({Urgent::Kind::StopForEnd, 0});
        return;
    }
    StopRun(false);
}

void PanelSession::StopRun(bool tell) {
    const std::vector<std::int16_t> failed = StopSend();
    StopFinish();
    if (tell && !failed.empty()) output_.StopFailureTell(failed);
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
    // Every Stop line goes out, whatever is served in between: a released
    // jog's Stop reaches only its own controller.
    std::vector<std::int16_t> failed;
    for (std::int16_t address : targets) {
        if (!StopLineSend(address)) failed.push_back(address);
        else if (unsettled_ == address) unsettled_.reset();
    }
    return failed;
}

void PanelSession::StopFinish() {
    state_.bStop = True;
    state_.bMoving = False;
    output_.TimerStop();
    Refresh();
}

void PanelSession::PositionSet(std::int32_t position) {
    Channel channel(*this);
    protocol::PositionSet(channel, state_, position);
}

}  // namespace orvane::protocol
