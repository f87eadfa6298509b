/*
 * Queues lines from one thread for another that blocks in Take, with one mutex guarding the queue
 * and both flags.
 */
#include "app/ConsoleInput.h"

#include <utility>

namespace orvane::app {

void ConsoleInput::Add(std::string line) {
    {
        const std::lock_guard lock(mutex_);
        if (finished_) return;
        lines_.push_back(std::move(line));
    }
    changed_.notify_all();
}

void ConsoleInput::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void ConsoleInput::EndRequest() {
    {
        const std::lock_guard lock(mutex_);
        // Never reset: a line added later still enters the queue, but Take tests this flag first
        // and does not hand it out.
        endRequested_ = true;
        lines_.clear();
    }
    changed_.notify_all();
}

bool ConsoleInput::EndRequested() const {
    const std::lock_guard lock(mutex_);
    return endRequested_;
}

ConsoleInput::Next ConsoleInput::Take(std::string& line) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return endRequested_ || !lines_.empty() || finished_; });
    if (endRequested_) return Next::EndRequested;
    // Tests the queue, not finished_: with two lines left at Finish, Take returns Line twice, then
    // Finished.
    if (lines_.empty()) return Next::Finished;
    line = std::move(lines_.front());
    lines_.pop_front();
    return Next::Line;
}

}  // namespace orvane::app
