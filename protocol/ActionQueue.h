// The one queue of the operator's actions, and the one home of the rule of
// what goes first. It is filled from the window's thread and emptied by the
// session, on its own thread or on the window's; nothing is ever run from it
// inside another action, because posting only queues.
//
// The rules, all of them here:
// - A Stop (the Stop button, a jog's release, Close, the end) goes out ahead
//   of everything queued, in its order among the other Stops. An address
//   choice goes with them, so that a Stop clicked after it goes to the
//   address the operator chose first.
// - A Stop, and a message box the window shows, drop the moves queued
//   before them: nothing the operator asked for earlier starts after it. A
//   press queued before a Stop starts no jog, and leaves bStop as the Stop
//   set it, as it would have been had they gone in the operator's order.
// - A tick that falls due while one is queued is dropped: it is kept once.
// - The end drops everything queued but the address choices, and after it
//   nothing more is queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "protocol/PanelAction.h"

namespace orvane::protocol {

class ActionQueue {
public:
    // Queues action by the rules above; safe from any thread.
    void Post(Action action);
    // The next action by the rules, or none when nothing is queued; Done follows each one taken.
    std::optional<Action> Take();
    // The next action, waiting for one; none once Quit was called. Done follows each one taken.
    std::optional<Action> TakeWaiting();
    // Drops the moves queued so far (the position dialog opens over them).
    void MoveStartsDrop();
    // An action taken has been served to its end.
    void Done();
    // A Stop is queued: whatever sequence is under way leaves its remaining lines unsent.
    bool urgent() const;
    // Nothing is queued, and every action taken has been served.
    bool idle() const;
    // Ends TakeWaiting, now and for good.
    void Quit();

private:
    void MoveStartsDropLocked();
    std::optional<Action> TakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Action> urgent_;  // Stops and address choices, in order
    std::deque<Action> normal_;  // everything else, in order
    int serving_ = 0;            // actions taken and not yet done; one taken inside another's wait counts too
    bool ended_ = false;
    bool quit_ = false;
};

// Whether an action stops motion, and so goes first and drops the moves queued before it.
bool StopsMotion(const Action& action);

}  // namespace orvane::protocol
