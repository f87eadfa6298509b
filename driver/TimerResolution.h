// The system timer's period, held at 1 ms for as long as this object lives.
//
// On Windows a sleep ends on a tick of the system timer, 15.6 ms apart
// unless some process asks for less, so every 10 ms pause of the link would
// take about 15.6 ms. Elsewhere sleeps are as fine as asked and this does
// nothing.
#pragma once

namespace orvane::driver {

class TimerResolution {
public:
    // Asks for a 1 ms timer period (Windows).
    TimerResolution();
    // Gives the request back, if it was granted.
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

private:
    [[maybe_unused]] bool granted_ = false;  // used on Windows only
};

}  // namespace orvane::driver
