// Truth values as the panel keeps them: true is all bits set, false is 0.
// Any value other than 0 tests as true, so they read naturally in conditions.
#pragma once

#include <cstdint>

namespace orvane {

using Truth = std::int16_t;
inline constexpr Truth True = -1;
inline constexpr Truth False = 0;

constexpr Truth ToTruth(bool b) { return b ? True : False; }

}  // namespace orvane
