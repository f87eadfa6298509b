// A device's address as the driver calls take it: a 16-bit value with the
// primary address in its low byte and the secondary, if any, in its high
// byte (0, or 96 to 126 as the bus sends it), read apart for the routes
// that address devices themselves.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/Driver.h"

namespace orvane::driver {

struct GpibAddress {
    int pad = 0;
    int sad = 0;  // 0, or 96..126
};

// The primary and secondary address in a 16-bit address value; nullopt when it is not a GPIB address.
inline std::optional<GpibAddress> SplitGpibAddress(std::int32_t addr) {
    if (addr < 0 || addr > 0xFFFF) return std::nullopt;
    const GpibAddress a{addr & 0xFF, (addr >> 8) & 0xFF};
    if (a.pad > kHighestAddress) return std::nullopt;
    if (a.sad != 0 && (a.sad < 0x60 || a.sad > 0x7E)) return std::nullopt;
    return a;
}

}  // namespace orvane::driver
