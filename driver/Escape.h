// Bytes on the bus as text for people: the trace's lines and the simulated
// bus's call records show them the same way.
#pragma once

#include <string>
#include <string_view>

namespace orvane::driver {

// CR and LF as \r and \n, other control bytes and bytes above 0x7E as \xHH,
// backslash as \\; every other byte as it is.
std::string EscapeBytes(std::string_view bytes);

}  // namespace orvane::driver
