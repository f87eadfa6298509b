#include "driver/TraceDriver.h"

#include "driver/Escape.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace orvane::driver {

std::int64_t TraceDriver::SystemMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

TraceDriver::TraceDriver(Driver& inner, std::ostream& out, WallClock wallClock, Failed failed)
    : PassThroughDriver(inner), out_(out), wallClock_(std::move(wallClock)), failed_(std::move(failed)) {}

void TraceDriver::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                       std::int32_t eotmode) {
    inner().Send(board, addr, buffer, count, eotmode);
    const std::string_view bytes =
        buffer && count > 0 ? std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count))
                            : std::string_view();
    write("->", addr, bytes);
}

void TraceDriver::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                          std::int32_t termination) {
    inner().Receive(board, addr, buffer, count, termination);
    // Only what the driver reports as stored, never beyond the buffer.
    const std::int32_t stored = std::clamp(inner().ibcntl(), std::int32_t{0}, std::max(count, std::int32_t{0}));
    const std::string_view bytes =
        buffer ? std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(stored))
               : std::string_view();
    write("<-", addr, bytes);
}

void TraceDriver::write(const char* arrow, std::int32_t addr, std::string_view bytes) {
    if (stopped_) return;
    const bool failed = (inner().ThreadIbsta() & Err) != 0;
    const std::int64_t us = wallClock_();
    char time[32];
    std::snprintf(time, sizeof time, "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    out_ << time << ' ' << arrow << ' ' << (static_cast<std::uint32_t>(addr) & 0xFFFF) << ' ' << EscapeBytes(bytes)
         << (failed ? " ERR" : "") << '\n'
         << std::flush;
    if (out_) return;
    stopped_ = true;
    if (failed_) failed_();
}

}  // namespace orvane::driver
