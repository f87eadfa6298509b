// A driver that finds no GPIB board: ibfind fails and so does every other
// call. The bench program runs on it until the vendor library is loaded.
#pragma once

#include "driver/Driver.h"

namespace orvane::driver {

class MissingDriver final : public Driver {
public:
    std::int32_t ibfind(const char*) override { return fail(); }
    std::int32_t ibonl(std::int32_t, std::int32_t) override { return fail(); }
    std::int32_t ibsic(std::int32_t) override { return fail(); }
    std::int32_t ibsre(std::int32_t, std::int32_t) override { return fail(); }
    void FindLstn(std::int32_t, const std::uint16_t*, std::uint16_t*, std::int32_t) override { fail(); }
    void Send(std::int32_t, std::int32_t, const void*, std::int32_t, std::int32_t) override { fail(); }
    void Receive(std::int32_t, std::int32_t, void*, std::int32_t, std::int32_t) override { fail(); }
    std::int32_t ThreadIbsta() override { return Err; }
    std::int32_t ibcntl() override { return 0; }
    void Sleep(std::uint32_t) override {}

private:
    static std::int32_t fail() { return -1; }
};

}  // namespace orvane::driver
