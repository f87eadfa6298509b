// The lines the bus console is given as they come, from a reader of
// standard input on a thread of its own, and the console's end request
// (Ctrl+C, a termination signal), which goes ahead of every line.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace orvane::app {

class ConsoleInput {
public:
    enum class Next { Line, Finished, EndRequested };

    // Adds a line that came, without its line end.
    void Add(std::string line);
    // The input is at its end: nothing comes after the lines added.
    void Finish();
    // Asks the console to end; the lines that came and were not taken are dropped.
    void EndRequest();
    // Whether the end was asked for.
    bool EndRequested() const;
    // Waits for what comes next: a line into line, the end of the input, or the end request, which comes first.
    Next Take(std::string& line);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool finished_ = false;
    bool endRequested_ = false;
};

}  // namespace orvane::app
