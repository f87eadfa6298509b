// The properties every route's driver keeps whatever its peer sends, for
// the fuzz targets of the routes: a call stores no more than it was allowed
// and counts what it stored, a Send that did not fail counted all it was
// given, and a whole transfer ends within its route's bound.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/Driver.h"
#include "fuzz/FuzzCheck.h"

namespace orvane::fuzz {

// A listener search of addresses 1 to 30 with room for 5: it stores at most 5, only searched addresses, and nothing past its count.
inline void CheckListenerSearch(driver::Driver& d, std::string_view input) {
    constexpr int kHighest = driver::kHighestAddress;
    std::array<std::uint16_t, kHighest + 1> search{}, found{};
    for (int i = 0; i < kHighest; ++i) search[i] = static_cast<std::uint16_t>(i + 1);
    search[kHighest] = driver::NOADDR;
    found.fill(driver::NOADDR);
    constexpr int kLimit = 5;
    d.FindLstn(0, search.data(), found.data(), kLimit);
    const std::int32_t stored = d.ibcntl();
    if (stored < 0 || stored > kLimit) Fail(input, "FindLstn stored " + std::to_string(stored));
    for (int i = 0; i <= kHighest; ++i) {
        const bool searched = found[i] >= 1 && found[i] <= kHighest;
        if (i < stored && !searched) Fail(input, "FindLstn stored " + std::to_string(found[i]));
        if (i >= stored && found[i] != driver::NOADDR) Fail(input, "FindLstn wrote past its count");
    }
}

// A Send of line to address 7: it counts 0 to the line's length, and all of it unless it failed.
inline void CheckSend(driver::Driver& d, std::string_view input, std::string_view line) {
    const auto size = static_cast<std::int32_t>(line.size());
    d.Send(0, 7, line.data(), size, driver::DABend);
    const std::int32_t sent = d.ibcntl();
    if (sent < 0 || sent > size) Fail(input, "Send counted " + std::to_string(sent));
    if ((d.ThreadIbsta() & driver::Err) == 0 && sent != size)
        Fail(input, "Send succeeded with " + std::to_string(sent) + " of " + std::to_string(size) + " bytes");
}

// The time a call took on the driver's clock is within its bound.
template <typename Duration>
void CheckWithin(std::string_view input, const char* what, Duration took, Duration bound) {
    if (took > bound) Fail(input, std::string(what) + " took " + std::to_string(took.count()) + ", over its bound");
}

// A Receive of count bytes (at most 256) from address 7: it counts 0 to count and writes nothing past count.
inline void CheckReceive(driver::Driver& d, std::string_view input, std::int32_t count, std::int32_t termination) {
    std::array<char, 272> buffer;
    buffer.fill('\x55');
    d.Receive(0, 7, buffer.data(), count, termination);
    const std::int32_t n = d.ibcntl();
    if (n < 0 || n > count) Fail(input, "Receive of " + std::to_string(count) + " counted " + std::to_string(n));
    if (std::any_of(buffer.begin() + count, buffer.end(), [](char c) { return c != '\x55'; }))
        Fail(input, "Receive wrote past its count");
}

}  // namespace orvane::fuzz
