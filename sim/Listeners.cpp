#include "sim/Listeners.h"

#include "driver/Driver.h"
#include "driver/WholeNumber.h"

namespace orvane::sim {

std::optional<std::vector<std::uint16_t>> ListenerAddresses(std::string_view text) {
    std::vector<std::uint16_t> addresses;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto address = driver::WholeNumber<std::uint16_t>(item, 1, driver::kHighestAddress, 2);
        if (!address) return std::nullopt;
        for (auto a : addresses) {
            if (a == *address) return std::nullopt;
        }
        addresses.push_back(*address);
        if (comma == std::string_view::npos) return addresses;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace orvane::sim
