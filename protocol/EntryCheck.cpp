#include "protocol/EntryCheck.h"

#include <cmath>

#include "protocol/Numbers.h"

namespace orvane::protocol {

bool NumberTest(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    const auto last = text.find_last_not_of(' ');
    const std::string_view number = text.substr(first, last - first + 1);
    // The number must fill the text; with only "E" as exponent letter the
    // shape admits nothing NumberParse would skip or read differently, so its
    // value is the value of exactly this number.
    const DecimalExtent extent = DecimalScan(number, ExponentLetters::E);
    return extent.mantissaEnd != 0 && extent.end == number.size() && std::isfinite(NumberParse(number));
}

bool NumberAccepted(std::string_view text, std::int32_t lLow, std::int32_t lHigh) {
    if (!NumberTest(text) || text.find('.') != std::string_view::npos) return false;
    const double value = NumberParse(text);
    // Every 32-bit integer is exact in a double.
    return value >= static_cast<double>(lLow) && value <= static_cast<double>(lHigh);
}

}  // namespace orvane::protocol
