// The real drivers' sleep.
#pragma once

#include <cstdint>

namespace orvane::driver {

// Suspends the calling thread for ms milliseconds; as fine as the system
// timer's period, which a TimerResolution (driver/TimerResolution.h) holds
// at 1 ms on Windows.
void SleepMs(std::uint32_t ms);

}  // namespace orvane::driver
