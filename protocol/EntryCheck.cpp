#include "protocol/EntryCheck.h"

#include <cmath>

#include "protocol/Numbers.h"

namespace orvane::protocol {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the run of ASCII digits starting at i ends.
std::size_t DigitsEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i;
}

bool IsSign(char c) { return c == '+' || c == '-'; }

// The grammar alone, on a text with its outer spaces already set aside.
bool NumberShape(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && IsSign(s[i])) ++i;
    const std::size_t whole = DigitsEnd(s, i);
    std::size_t digits = whole - i;
    i = whole;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fraction = DigitsEnd(s, i + 1);
        digits += fraction - (i + 1);
        i = fraction;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < s.size() && IsSign(s[i])) ++i;
        const std::size_t exponent = DigitsEnd(s, i);
        if (exponent == i) return false;
        i = exponent;
    }
    return i == s.size();
}

}  // namespace

bool NumberTest(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    const auto last = text.find_last_not_of(' ');
    const std::string_view number = text.substr(first, last - first + 1);
    // The shape admits nothing NumberParse would skip or read differently, so
    // its value is the value of exactly this number.
    return NumberShape(number) && std::isfinite(NumberParse(number));
}

bool NumberAccepted(std::string_view text, std::int32_t lLow, std::int32_t lHigh) {
    if (!NumberTest(text) || text.find('.') != std::string_view::npos) return false;
    const double value = NumberParse(text);
    // Every 32-bit integer is exact in a double.
    return value >= static_cast<double>(lLow) && value <= static_cast<double>(lHigh);
}

}  // namespace orvane::protocol
