#include "driver/TimerResolution.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#endif

namespace orvane::driver {

#if defined(_WIN32)
namespace {
constexpr UINT kPeriodMs = 1;
}  // namespace

TimerResolution::TimerResolution() : granted_(::timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR) {}

TimerResolution::~TimerResolution() {
    if (granted_) ::timeEndPeriod(kPeriodMs);
}
#else
TimerResolution::TimerResolution() = default;

TimerResolution::~TimerResolution() = default;
#endif

}  // namespace orvane::driver
