// A driver that passes every call on to another and writes each Send and
// Receive to a stream as it happens, one flushed line each:
//   <seconds since the Unix epoch, 6 decimals> -> <address> <bytes sent>
//   <seconds since the Unix epoch, 6 decimals> <- <address> <bytes received>
// Bytes are escaped as EscapeBytes does (CR LF as \r\n); a call that failed
// ends its line with " ERR". The address is the 16-bit value in decimal.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "driver/Driver.h"

namespace orvane::sim {

class TraceDriver final : public driver::Driver {
public:
    // Microseconds since the Unix epoch.
    using WallClock = std::function<std::int64_t()>;
    static std::int64_t SystemMicros();

    TraceDriver(driver::Driver& inner, std::ostream& out, WallClock wallClock = SystemMicros);

    std::int32_t ibfind(const char* name) override { return inner_.ibfind(name); }
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) override { return inner_.ibonl(ud, v); }
    std::int32_t ibsic(std::int32_t ud) override { return inner_.ibsic(ud); }
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) override { return inner_.ibsre(ud, v); }
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) override {
        inner_.FindLstn(board, padlist, resultlist, limit);
    }
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override;
    std::int32_t ThreadIbsta() override { return inner_.ThreadIbsta(); }
    std::int32_t ibcntl() override { return inner_.ibcntl(); }
    void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }

private:
    void write(const char* arrow, std::int32_t addr, std::string_view bytes);

    driver::Driver& inner_;
    std::ostream& out_;
    WallClock wallClock_;
};

}  // namespace orvane::sim
