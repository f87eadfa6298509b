#include "protocol/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvane::protocol {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Hexadecimal or octal digits as a correctly rounded double: octal digits are
// regrouped into hexadecimal ones, which from_chars converts exactly.
double RadixValue(std::string_view s, int base) {
    std::string hex;
    if (base == 16) {
        for (char c : s) {
            if (DigitValue(c, 16) < 0) break;
            hex += c;
        }
    } else {
        std::string bits;
        for (char c : s) {
            const int d = DigitValue(c, 8);
            if (d < 0) break;
            bits += static_cast<char>('0' + ((d >> 2) & 1));
            bits += static_cast<char>('0' + ((d >> 1) & 1));
            bits += static_cast<char>('0' + (d & 1));
        }
        bits.insert(0, (4 - bits.size() % 4) % 4, '0');
        for (std::size_t i = 0; i < bits.size(); i += 4) {
            const int nibble =
                (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
            hex += "0123456789ABCDEF"[nibble];
        }
    }
    if (hex.empty()) return 0.0;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, std::chars_format::hex);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return value;
}

bool IsSign(char c) { return c == '+' || c == '-'; }

bool IsExponentLetter(char c, ExponentLetters letters) {
    return c == 'E' || c == 'e' || (letters == ExponentLetters::EOrD && (c == 'D' || c == 'd'));
}

// Where the run of ASCII digits starting at i ends.
std::size_t DigitsEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i;
}

template <typename Int>
Int SaturatingRound(double value) {
    if (std::isnan(value)) return 0;
    constexpr auto lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<Int>::max());
    // Ties to even under the default rounding mode; the bounds are exact doubles.
    const double r = std::nearbyint(value);
    if (r <= lo) return std::numeric_limits<Int>::min();
    if (r >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

// The value of a lexeme made by NumberParse: sign, mantissa and "e" exponent. from_chars leaves the value
// alone when it is out of range; it is then an overflow when the first
// significant digit stands at a positive decimal exponent, else an underflow.
double DecimalValue(std::string_view lexeme) {
    bool negative = false;
    if (lexeme.front() == '+' || lexeme.front() == '-') {
        negative = lexeme.front() == '-';
        lexeme.remove_prefix(1);
    }
    double value = 0.0;
    const auto result =
        std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        const auto e = lexeme.find('e');
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = lexeme.substr(e + 1);
            const bool minus = digits.front() == '-';
            if (digits.front() == '+' || minus) digits.remove_prefix(1);
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
            // Far beyond any double either way; kept small enough to add to.
            constexpr long long kFar = std::numeric_limits<int>::max();
            if (parsed.ec == std::errc::result_out_of_range || exponent > kFar) exponent = kFar;
            if (minus) exponent = -exponent;
        }
        const std::string_view mantissa = lexeme.substr(0, e);
        const auto point = std::min(mantissa.find('.'), mantissa.size());
        const auto first = mantissa.find_first_not_of("0.");
        // 10^(position - 1) is the weight of the first significant digit.
        const long long position =
            first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
        value = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

double NumberParse(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') s += c;  // blank, tab, line feed
    }
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h') return RadixValue(std::string_view(s).substr(2), 16);
        if (s[1] == 'O' || s[1] == 'o') return RadixValue(std::string_view(s).substr(2), 8);
    }
    const DecimalExtent extent = DecimalScan(s, ExponentLetters::EOrD);
    if (extent.mantissaEnd == 0) return 0.0;
    std::string lexeme = s.substr(0, extent.mantissaEnd);
    if (extent.end > extent.mantissaEnd) {
        // from_chars knows no "D": every exponent letter becomes "e".
        lexeme += 'e';
        lexeme.append(s, extent.mantissaEnd + 1, extent.end - extent.mantissaEnd - 1);
    }
    return DecimalValue(lexeme);
}

DecimalExtent DecimalScan(std::string_view text, ExponentLetters letters) {
    std::size_t i = 0;
    if (i < text.size() && IsSign(text[i])) ++i;
    const std::size_t whole = DigitsEnd(text, i);
    bool digit = whole > i;
    i = whole;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = DigitsEnd(text, i + 1);
        digit = digit || fraction > i + 1;
        i = fraction;
    }
    if (!digit) return {0, 0};
    DecimalExtent extent{i, i};
    if (i < text.size() && IsExponentLetter(text[i], letters)) {
        std::size_t j = i + 1;
        if (j < text.size() && IsSign(text[j])) ++j;
        const std::size_t exponent = DigitsEnd(text, j);
        if (exponent > j) extent.end = exponent;
    }
    return extent;
}

std::int16_t Int16Round(double value) { return SaturatingRound<std::int16_t>(value); }

std::int32_t Int32Round(double value) { return SaturatingRound<std::int32_t>(value); }

template <typename Int>
std::optional<Int> Reading(double value) {
    const double r = std::nearbyint(value);
    if (std::isnan(r) || r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
    }
    return static_cast<Int>(r);
}

std::optional<std::int16_t> Int16Reading(double value) { return Reading<std::int16_t>(value); }

std::optional<std::int32_t> Int32Reading(double value) { return Reading<std::int32_t>(value); }

std::string PlainDecimal(std::int64_t value) { return std::to_string(value); }

}  // namespace orvane::protocol
