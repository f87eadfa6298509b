// The panel's behaviour, free of the toolkit: it owns the bus, the panel
// state, the held jogs, the move being waited for and the refresh timer's
// state, and it alone decides what runs when. The window hands it every
// action of the operator through one entry, Post, and shows what comes back
// through PanelOutput; it never talks to the bus and never waits for it.
//
// The actions wait in one queue (protocol/ActionQueue.h, where the rule of
// what goes first lives) and are served one after the other, each to its
// end: on a thread of the session's own once ThreadStart was called (the
// programs), else on the thread that posts, at once when nothing is being
// served (the start-up, and tests on a virtual clock). Posting only queues,
// so an action is never run inside another. A query and its reply are one
// exchange: nothing comes between them. A Stop that comes while a sequence
// runs goes out once the exchange under way has ended, and the rest of the
// sequence is not sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/Driver.h"
#include "link/GpibLink.h"
#include "protocol/ActionQueue.h"
#include "protocol/MotionWait.h"
#include "protocol/PanelAction.h"
#include "protocol/PanelState.h"

namespace orvane::protocol {

// Where the session's results go: the window's boxes, timer and controls,
// and the operator. Called on the thread that serves the session.
class PanelOutput {
public:
    virtual ~PanelOutput() = default;
    // Writes the status box.
    virtual void StatusShow(std::string_view text) = 0;
    // Writes the position box; an empty text when the position was not read.
    virtual void PositionShow(std::string_view text) = 0;
    // Sets the refresh timer's interval, then runs it; each of its ticks is posted as a Tick.
    virtual void TimerStart(int intervalMs) = 0;
    // Stops the refresh timer; its interval stays.
    virtual void TimerStop() = 0;
    // Locks (False) or unlocks (True) the motion controls for a wait.
    virtual void MotionControlsEnable(Truth enabled) = 0;
    // Disables or enables Close, for the time of a wait.
    virtual void CloseEnable(bool enabled) = 0;
    // Tells the operator that Stop did not reach the controllers at these addresses.
    virtual void StopFailureTell(const std::vector<std::int16_t>& addresses) = 0;
    // Opens the set-position dialog; its answer comes back as PositionEntered.
    virtual void PositionDialogShow() = 0;
    // The board is offline: the window closes, and the program ends.
    virtual void Unload() = 0;
};

class PanelSession {
public:
    PanelSession(driver::Driver& driver, PanelOutput& output);
    // Ends the session's thread; a wait under way ends without sending more.
    ~PanelSession();
    PanelSession(const PanelSession&) = delete;
    PanelSession& operator=(const PanelSession&) = delete;

    // The start-up's first steps, on the caller's thread before any action:
    // bStop and bMoving false, axis 1, the bus brought up. Opened with
    // listeners is the only start the panel goes on from. watch is told each
    // address the route probes; it may run on the thread that calls this
    // one, which may be any, before the session's thread starts.
    link::BusOpenResult BusOpen(driver::Driver::SearchWatch watch = {});
    // Takes the board offline after a start-up that found no listener.
    void BusClose();

    // The one entry: queues the operator's action by the queue's rules.
    // Safe from any thread; never runs it inside another action.
    void Post(Action action);
    // From now on the actions are served on the session's own thread.
    void ThreadStart();
    // Where the actions are served on the posting thread: what a wait runs
    // between its polls, before it serves the actions queued (the window's
    // event pump, which is where the operator's actions come from).
    void PumpSet(std::function<void()> pump) { pump_ = std::move(pump); }

    // Nothing is queued or being served. For the start-up and for tests.
    bool idle() const { return queue_.idle(); }
    // Read where the actions are served, or while the session is idle.
    const PanelState& state() const { return state_; }
    // A release is sending a move or awaits its end.
    bool waiting() const { return waitAddress_.has_value(); }

private:
    class Channel;

    struct Jog {
        std::int16_t index;
        int mouseButton;
        std::int16_t address;
    };

    // Serves what is queued, on the caller's thread; returns at once when it is serving already.
    void ServePending();
    // One action to its end, outside a wait.
    void Serve(Action& action);
    // One action that came during a wait: only the address, the axis, the
    // ticks and the Stops are served; moves, the dialog and the close box wait for nobody.
    void ServeInWait(Action& action);
    // What a wait runs between two polls: the pump, the actions queued, then
    // the refresh of a tick that came, then what came in during it.
    void WaitPump();

    // What a refresh read of the axis.
    enum class Reading { Standing, Moving, Failed, Cut };
    // The refresh: status, then position, of the selected axis at the
    // address of the moment, both taken once at its start.
    Reading Refresh();
    // After a Stop: the refresh goes on at 200 ms while the axis still runs
    // down its ramp, and stops once a refresh finds it standing or fails.
    void SettleFollow(Reading reading);
    void TimerStart(int intervalMs);
    void TimerStop();

    void Press(action::Press& press);
    // iAxis, then a refresh.
    void AxisChange(const action::AxisChange& change);
    // The jog held by the press of this release; end() when none is.
    std::vector<Jog>::iterator HeldJog(const action::JogRelease& release);
    void JogRelease(const action::JogRelease& release);
    void JogStop(std::int16_t address);
    // A step move or an origin return: its lines, then the wait for its end, then the final refresh.
    void MoveRun(std::int16_t address, const std::function<void(Channel&)>& send);
    // Whether a release may start a step or an origin return: no Stop came
    // since the press (the operator stopped; the wait would end before its
    // first poll and leave the move unwatched), no jog is held (the
    // controller would not take a move on top of it, and the wait would hold
    // its release back) and no dialog is open.
    bool MoveMayStart() const { return !state_.bStop && jogs_.empty() && !dialogOpen_; }
    WaitEnd MotionWait();
    // After a wait: the refresh timer stops, unless a failed poll ended the
    // wait and left it open whether the axis still moves.
    void WaitFinish(WaitEnd end);

    // Stop: the line to every controller that may be moving, bStop, bMoving,
    // the timer, one refresh, and the operator told of any Stop that did not go out.
    void StopRun();
    // Stop for the end of the program: the lines only, and nobody to tell.
    void StopForEnd();
    // Sends Stop to the controller of the awaited move and those of the held
    // jogs, then to the address of the moment, each once; returns those it could not reach.
    std::vector<std::int16_t> StopSend();
    // One Stop line, never cut short; false when it did not go out.
    bool StopLineSend(std::int16_t address);
    // Stop's steps after its line.
    void StopFinish();
    // Tells the operator of Stops that did not go out, the moves queued before dropped.
    void StopFailureTell(const std::vector<std::int16_t>& addresses);
    // The unload: the timer stops, the board goes offline, the window closes.
    void Unload();

    link::GpibLink link_;
    PanelOutput& output_;
    ActionQueue queue_;
    std::function<void()> pump_;
    bool serving_ = false;  // served on the posting thread, and serving now
    std::atomic<bool> threaded_{false};
    std::atomic<bool> quitting_{false};
    std::atomic<bool> closed_{false};

    PanelState state_;
    std::vector<Jog> jogs_;
    // The controller that got the move a release is sending or awaits. bMoving
    // alone does not say that a wait runs: Stop clears it in the middle of
    // the wait, while the wait has not yet come back out.
    std::optional<std::int16_t> waitAddress_;
    // The controller of a move whose wait ended at a failed poll, until a Stop reached it.
    std::optional<std::int16_t> unsettled_;
    int timerInterval_ = 0;  // 0: the refresh timer is stopped, and a tick that comes late is void
    bool settling_ = false;  // the timer runs after a Stop until the axis is seen standing
    bool refreshDue_ = false;
    bool dialogOpen_ = false;
    bool ending_ = false;     // the end was asked for: Stop went out, the teardown follows
    bool unloadDue_ = false;  // Close or an accepted close request came during a wait
    std::thread thread_;
};

}  // namespace orvane::protocol
