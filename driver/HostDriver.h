// The base of the drivers that run on the host's own clock, the routes to a
// real bus: their pause is the system's sleep, and on Windows they hold the
// system timer at 1 ms for their whole life, so that the link's 10 ms pause
// lasts 10 ms and not a tick of 15.6 ms.
#pragma once

#include <cstdint>

#include "driver/Driver.h"
#include "driver/Sleep.h"
#include "driver/TimerResolution.h"

namespace orvane::driver {

class HostDriver : public Driver {
public:
    void Sleep(std::uint32_t ms) final { SleepMs(ms); }

private:
    TimerResolution timer_;
};

}  // namespace orvane::driver
