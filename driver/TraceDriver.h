// A driver that passes every call on to another and writes each Send and
// Receive to a stream as it happens, one flushed line each:
//   <seconds since the Unix epoch, 6 decimals> -> <address> <bytes sent>
//   <seconds since the Unix epoch, 6 decimals> <- <address> <bytes received>
// Bytes are escaped as EscapeBytes (driver/Escape.h) does (CR LF as \r\n); a call that failed
// ends its line with " ERR". The address is the 16-bit value in decimal.
// Both programs trace through this one decorator, whichever driver is under
// it, so their traces of the same exchanges differ only in the times.
//
// A line the stream could not take ends the trace: nothing more is written
// (a reader of a pipe that went away must not get half a trace back later),
// the failure is told once, and every call still goes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/PassThroughDriver.h"

namespace orvane::driver {

class TraceDriver final : public PassThroughDriver {
public:
    // Microseconds since the Unix epoch.
    using WallClock = std::function<std::int64_t()>;
    static std::int64_t SystemMicros();
    // Told once, when a line could not be written and the trace stopped.
    using Failed = std::function<void()>;

    TraceDriver(Driver& inner, std::ostream& out, WallClock wallClock = SystemMicros, Failed failed = {});

    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override;

private:
    void write(const char* arrow, std::int32_t addr, std::string_view bytes);

    std::ostream& out_;
    WallClock wallClock_;
    Failed failed_;
    bool stopped_ = false;
};

}  // namespace orvane::driver
