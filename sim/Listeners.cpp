#include "sim/Listeners.h"

#include <charconv>

#include "driver/Driver.h"

namespace orvane::sim {

std::optional<std::vector<std::uint16_t>> ListenerAddresses(std::string_view text) {
    std::vector<std::uint16_t> addresses;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        int address = 0;
        std::from_chars(item.data(), item.data() + item.size(), address);
        if (address < 1 || address > driver::kHighestAddress) return std::nullopt;
        for (auto a : addresses) {
            if (a == address) return std::nullopt;
        }
        addresses.push_back(static_cast<std::uint16_t>(address));
        if (comma == std::string_view::npos) return addresses;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace orvane::sim
