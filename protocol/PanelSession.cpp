#include "protocol/PanelSession.h"

#include <algorithm>
#include <string>

#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::protocol {

PanelSession::PanelSession(driver::Driver& driver, PanelOutput& output) : link_(driver), output_(output) {}

link::BusOpenResult PanelSession::BusOpen() {
    state_.bStop = False;
    state_.bMoving = False;
    state_.iAxis = 1;
    link::BusOpenResult bus = link_.BusOpen(state_.iBoard);
    // With no listener every exchange would go to an address nobody holds.
    opened_ = bus.outcome == link::BusOpenOutcome::Opened && !bus.listeners.empty();
    return bus;
}

void PanelSession::BusClose() {
    if (closed_) return;
    closed_ = true;
    link_.BusClose(state_.iBoard);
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
    // shown as none, not as 0, which reads as the origin.
    const auto status = StatusCheck(link_, state_);
    if (status) output_.StatusShow(*status);
    const std::optional<std::int32_t> position = StatusFailed(status) ? std::nullopt : PositionGet(link_, state_);
    output_.PositionShow(position ? PlainDecimal(*position) : std::string());
}

void PanelSession::Tick() {
    if (waiting()) {
        refreshDue_ = true;
        return;
    }
    Refresh();
}

void PanelSession::JogStart(std::int16_t index, int mouseButton, const SpeedTexts& speeds) {
    link_.CommandSend(state_.iAddress, ContinuousMoveCommand(state_.iAxis, speeds, index));
    jogs_.push_back({index, mouseButton, state_.iAddress});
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
    const bool sent = link_.CommandSend(address, StopCommand());
    StopFinish();
    if (!sent) output_.StopFailureTell({address});
    return true;
}

void PanelSession::StepMoveSend(std::int16_t index, const SpeedTexts& speeds, std::string_view amount) {
    link_.CommandSend(state_.iAddress, StepMoveCommand(state_.iAxis, speeds, amount, index));
    waitAddress_ = state_.iAddress;
}

void PanelSession::OriginReturnSend(std::int32_t originMode, const SpeedTexts& speeds) {
    // The return is sent even if the mode was not: what follows does not look at either send.
    link_.CommandSend(state_.iAddress, OriginModeCommand(state_.iAxis, originMode));
    link_.CommandSend(state_.iAddress, OriginReturnCommand(state_.iAxis, speeds));
    waitAddress_ = state_.iAddress;
}

WaitEnd PanelSession::MotionWait(const std::function<void()>& pumpEvents) {
    const WaitEnd end = protocol::MotionWait(link_, *waitAddress_, state_.bStop, [&] {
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
    waitAddress_.reset();
}

void PanelSession::WaitRefresh(WaitEnd end) {
    Refresh();
    // The end of the move was never seen: that stays on show rather than a
    // reading that looks like one taken after the move.
    if (const auto failure = WaitFailure(end)) output_.StatusShow(*failure);
}

void PanelSession::Stop() {
    const std::vector<std::int16_t> failed = StopSend();
    StopFinish();
    if (!failed.empty()) output_.StopFailureTell(failed);
}

void PanelSession::StopForEnd() {
    (void)StopSend();
    StopFinish();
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
    for (const Jog& jog : jogs_) add(jog.address);
    add(state_.iAddress);
    std::vector<std::int16_t> failed;
    for (std::int16_t address : targets) {
        if (!link_.CommandSend(address, StopCommand())) failed.push_back(address);
    }
    return failed;
}

void PanelSession::StopFinish() {
    state_.bStop = True;
    state_.bMoving = False;
    output_.TimerStop();
    Refresh();
}

void PanelSession::PositionSet(std::int32_t position) { protocol::PositionSet(link_, state_, position); }

}  // namespace orvane::protocol
