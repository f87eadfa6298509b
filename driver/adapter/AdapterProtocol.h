// What both ends of a "++" adapter's connection agree on: the adapter
// driver on the host side and the simulated adapter on the other. Only the
// facts are shared; each end reads what it receives with its own code, so
// that one's mistake cannot hide the same mistake in the other.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::driver {

// Put before a data byte that the adapter would otherwise take for itself.
inline constexpr char kAdapterEscape = '\x1B';
// The bytes of a data line that go with an escape before them: the line
// ends, the escape itself, and "+", which would begin a "++" command.
inline constexpr std::string_view kAdapterEscaped = "\r\n\x1B+";
// The byte the driver has the adapter append (++eot_char) when EOI ended a read.
inline constexpr char kAdapterEoiMark = '\x04';
// No line of a stage controller comes near this; more bytes without an end
// are garbage, and neither end holds them.
inline constexpr std::size_t kAdapterMaxLine = 64 * 1024;

}  // namespace orvane::driver
