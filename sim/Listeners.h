// The listener addresses a simulation is given as text ("3,7"), by the
// simulator program's --listeners and by the simulated GPIB library.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::sim {

// Addresses 1 to 30 in plain decimal separated by commas, each once; none when the text is not such a list.
std::optional<std::vector<std::uint16_t>> ListenerAddresses(std::string_view text);

}  // namespace orvane::sim
