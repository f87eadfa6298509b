// Time for the simulated bus and the devices on it.
//
// The bus's Sleep is the clock's sleep, and devices read the time from the
// same clock, so on the virtual clock a test runs through hours of motion in
// no wall time at all, and on the real clock the stage moves as a real one.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane::sim {

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary start, never decreasing.
    virtual std::int64_t nowUs() const = 0;
    // Lets ms milliseconds pass for the caller.
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// Time that passes only when someone sleeps or a test advances it. The
// program under test and a simulated adapter serving it on a thread of its
// own may share one.
class VirtualClock final : public Clock {
public:
    std::int64_t nowUs() const override { return now_us_.load(); }
    void sleepMs(std::uint32_t ms) override { now_us_ += std::int64_t{ms} * 1000; }
    void advanceUs(std::int64_t us) { now_us_ += us; }

private:
    std::atomic<std::int64_t> now_us_{0};
};

// The machine's monotonic clock; sleeping really blocks the thread.
class RealClock final : public Clock {
public:
    std::int64_t nowUs() const override;
    void sleepMs(std::uint32_t ms) override;
};

}  // namespace orvane::sim
