#include "protocol/ActionQueue.h"

#include <algorithm>

namespace orvane::protocol {

namespace {

template <typename... T>
bool Is(const Action& action) {
    return (std::holds_alternative<T>(action) || ...);
}

}  // namespace

bool StopsMotion(const Action& action) {
    return Is<action::Stop, action::JogRelease, action::Close, action::End>(action);
}

void ActionQueue::Post(Action action) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ended_ || quit_) return;
        if (Is<action::End>(action)) {
            // The end takes everything that waits with it: no refresh, no move,
            // no dialog. The address chosen before it stays: its Stop goes there.
            ended_ = true;
            urgent_.erase(std::remove_if(urgent_.begin(), urgent_.end(),
                                         [](const Action& a) { return !Is<action::AddressChange>(a); }),
                          urgent_.end());
            normal_.clear();
            urgent_.push_back(std::move(action));
        } else if (StopsMotion(action) || Is<action::AddressChange>(action)) {
            if (StopsMotion(action)) {
                MoveStartsDropLocked();
                // The Stop goes ahead of the presses before it: they must not clear what it sets.
                for (Action& a : normal_) {
                    if (auto* press = std::get_if<action::Press>(&a)) press->stoppedAfter = true;
                }
            }
            urgent_.push_back(std::move(action));
        } else if (Is<action::BoxShown>(action)) {
            MoveStartsDropLocked();
            return;
        } else if (Is<action::Tick>(action) &&
                   std::any_of(normal_.begin(), normal_.end(), [](const Action& a) { return Is<action::Tick>(a); })) {
            return;
        } else {
            normal_.push_back(std::move(action));
        }
    }
    wake_.notify_all();
}

std::optional<Action> ActionQueue::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return TakeLocked();
}

std::optional<Action> ActionQueue::TakeLocked() {
    std::deque<Action>& lane = urgent_.empty() ? normal_ : urgent_;
    if (lane.empty()) return std::nullopt;
    Action next = std::move(lane.front());
    lane.pop_front();
    ++serving_;
    return next;
}

void ActionQueue::Done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --serving_;
}

std::optional<Action> ActionQueue::TakeWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return quit_ || !urgent_.empty() || !normal_.empty(); });
    if (quit_) return std::nullopt;
    return TakeLocked();
}

void ActionQueue::MoveStartsDrop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    MoveStartsDropLocked();
}

void ActionQueue::MoveStartsDropLocked() {
    normal_.erase(std::remove_if(normal_.begin(), normal_.end(),
                                 [](const Action& a) { return Is<action::StepStart, action::OriginStart>(a); }),
                  normal_.end());
    // A press starts no jog now.
    for (Action& a : normal_) {
        if (auto* press = std::get_if<action::Press>(&a)) press->jog.reset();
    }
}

bool ActionQueue::urgent() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(urgent_.begin(), urgent_.end(), [](const Action& a) { return StopsMotion(a); });
}

bool ActionQueue::idle() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return urgent_.empty() && normal_.empty() && serving_ == 0;
}

void ActionQueue::Quit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

}  // namespace orvane::protocol
