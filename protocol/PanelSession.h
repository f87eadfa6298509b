// The panel's behaviour, free of the toolkit: the panel state, the held
// jogs and the move being waited for, and every sequence of lines the
// operator's actions put on the bus, in their order of steps. The window
// binds its controls to it: it checks the entries, passes on what the
// operator typed, and shows what the session hands back through PanelOutput.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "link/GpibLink.h"
#include "protocol/Commands.h"
#include "protocol/MotionWait.h"
#include "protocol/PanelState.h"

namespace orvane::protocol {

// Where the session's results go: the window's boxes, its timer and the operator.
class PanelOutput {
public:
    virtual ~PanelOutput() = default;
    // Writes the status box.
    virtual void StatusShow(std::string_view text) = 0;
    // Writes the position box; an empty text when the position was not read.
    virtual void PositionShow(std::string_view text) = 0;
    // Sets the refresh timer's interval, then runs it.
    virtual void TimerStart(int intervalMs) = 0;
    // Stops the refresh timer; its interval stays.
    virtual void TimerStop() = 0;
    // Tells the operator that Stop did not reach the controllers at these addresses.
    virtual void StopFailureTell(const std::vector<std::int16_t>& addresses) = 0;
};

// Carries out one exchange with the bus: at once on the caller's thread, or
// on a thread of its own while the window goes on serving its events.
class BusRunner {
public:
    virtual ~BusRunner() = default;
    // Runs exchange to its end and returns then; the window's events may be served meanwhile.
    virtual void Run(const std::function<void()>& exchange) = 0;
};

// Runs each exchange at once on the caller's thread: nothing is served meanwhile.
class InlineRunner final : public BusRunner {
public:
    void Run(const std::function<void()>& exchange) override { exchange(); }
};

class PanelSession {
public:
    // runner: where the exchanges run; none, at once on the caller's thread.
    PanelSession(driver::Driver& driver, PanelOutput& output, BusRunner* runner = nullptr);
    void RunnerSet(BusRunner& runner) { runner_ = &runner; }

    const PanelState& state() const { return state_; }
    PanelState& state() { return state_; }

    // The start-up's first steps: bStop and bMoving false, axis 1, the bus
    // brought up. Opened with listeners is the only start the panel goes on from.
    link::BusOpenResult BusOpen();
    // Puts the board offline; nothing is sent after it.
    void BusClose();
    // The bus is up and not yet taken down.
    bool open() const { return opened_ && !closed_; }
    // An exchange is under way. Stop and the release of a jog may come in
    // then (they go out as soon as it ends, ahead of all else); anything
    // else that talks to the bus must wait until it has ended.
    bool busy() const { return busy_; }

    // The address of the moment, for every later exchange but those of a move under way.
    void AddressChange(std::int16_t address) { state_.iAddress = address; }
    // Selects axis index + 1 and refreshes.
    void AxisChange(std::int16_t index);
    // The refresh: status, then position, of the selected axis at the
    // address of the moment. After a failed exchange it asks nothing more.
    void Refresh();
    // A tick of the refresh timer: a refresh, or during a wait a refresh the wait makes once it has served the input.
    void Tick();

    // A press of a move button, before anything else: bStop cleared.
    void PressBegin() { state_.bStop = False; }
    // Sends the continuous move and runs the refresh at 50 ms; the jog is
    // kept, by button index and mouse button, until its own release.
    void JogStart(std::int16_t index, int mouseButton, const SpeedTexts& speeds);
    // The release of a held jog: Stop to the controller that got it, then
    // Stop's other steps. False when no jog was held by that press.
    bool JogRelease(std::int16_t index, int mouseButton);
    // Whether a release may start a step or an origin return: the operator
    // let go (not lost), and no jog is held, which the controller would not
    // take a move on top of and whose release the wait would hold back.
    bool MoveMayStart(bool lost) const { return !lost && jogs_.empty(); }
    // Sends a step move, or the origin mode and the origin return, at the
    // address of the moment, which the wait then follows.
    void StepMoveSend(std::int16_t index, const SpeedTexts& speeds, std::string_view amount);
    void OriginReturnSend(std::int32_t originMode, const SpeedTexts& speeds);
    // A release is sending a move or awaits its end.
    bool waiting() const { return waitAddress_.has_value(); }
    // Polls the controller of the move until it stands, a poll fails or
    // Stop; pumpEvents serves the window's events between the polls, and the
    // refresh of a tick that came runs after the input that came with it.
    WaitEnd MotionWait(const std::function<void()>& pumpEvents);
    // After a wait: the refresh timer stops, unless a failed poll ended the
    // wait and left it open whether the axis still moves.
    void WaitFinish(WaitEnd end);
    // The final refresh of a move; a failed poll's text stays over its reading.
    void WaitRefresh(WaitEnd end);

    // Stop: the line to every controller that may be moving, bStop, bMoving,
    // the timer, one refresh, and the operator told of any Stop that did not go out.
    void Stop();
    // Stop for the end of the program: the same, but nobody to tell.
    void StopForEnd();

    // Sets the position counter of the selected axis; its send is not looked at.
    void PositionSet(std::int32_t position);

private:
    class Channel;

    // One exchange through the runner; a Stop that came in meanwhile goes out right after it.
    Truth Exchange(const std::function<Truth()>& call);
    // Sends the Stop that came in during an exchange, if one did.
    void UrgentServe();
    // Stop's sequence itself, with the operator told or not.
    void StopRun(bool tell);
    void JogStop(std::int16_t address);
    // One Stop line, never cut short; false when it did not go out.
    bool StopLineSend(std::int16_t address);
    // Sends Stop to the controller of the awaited move and those of the held
    // jogs, then to the address of the moment, each once; returns those it could not reach.
    std::vector<std::int16_t> StopSend();
    // Stop's steps after its line.
    void StopFinish();

    struct Jog {
        std::int16_t index;
        int mouseButton;
        std::int16_t address;
    };

    link::GpibLink link_;
    InlineRunner inline_;
    BusRunner* runner_;
    PanelOutput& output_;
    bool busy_ = false;
    // Counts the Stops served in the middle of a sequence: a sequence that
    // sees it change stops where it is, its remaining lines unsent.
    std::uint32_t epoch_ = 0;
    // A Stop that came in during an exchange, waiting for it to end.
    struct Urgent {
        enum class Kind { Stop, StopForEnd, Jog } kind;
        std::int16_t address;  // Jog: its controller
    };
    std::vector<Urgent> urgent_;
    PanelState state_;
    bool opened_ = false;
    bool closed_ = false;
    std::vector<Jog> jogs_;
    // The controller that got the move a release is sending or awaits. bMoving
    // alone does not say that a wait runs: Stop clears it in the middle of
    // the wait, while the release has not yet come back out of it.
    std::optional<std::int16_t> waitAddress_;
    // The controller of a move whose wait ended at a failed poll, until a Stop reached it.
    std::optional<std::int16_t> unsettled_;
    bool refreshDue_ = false;
};

}  // namespace orvane::protocol
