// NumberParse against a reading of its own: the lexeme is found here by an
// explicit automaton, written apart from the production scanner, and
// converted by the standard library; the two values must be the same double,
// sign of zero included.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "protocol/Numbers.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool Octal(char c) { return c >= '0' && c <= '7'; }

// An integer in hexadecimal digits (all of them valid), as from_chars rounds it.
double HexValue(std::string_view digits) {
    if (digits.empty()) return 0.0;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (ptr != digits.data() + digits.size()) std::abort();
    // A whole number can only be out of range by being too large.
    return ec == std::errc::result_out_of_range ? kInf : value;
}

// Octal digits regrouped, three bits each, into hexadecimal ones from the least significant end.
double OctalValue(std::string_view digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    unsigned bits = 0;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        bits |= static_cast<unsigned>(*it - '0') << count;
        count += 3;
        while (count >= 4) {
            hex += kHex[bits & 15];
            bits >>= 4;
            count -= 4;
        }
    }
    if (count > 0) hex += kHex[bits & 15];
    std::reverse(hex.begin(), hex.end());
    return HexValue(hex);
}

// The decimal number as an automaton over the blank-free text; Whole,
// Fraction and ExpDigits accept. The lexeme is the longest prefix that ends in
// an accepting state, so an exponent letter or sign with no digit after it is
// left out.
enum class Scan { Start, Sign, Whole, LonePoint, Fraction, Letter, ExpSign, ExpDigits, Stop };

bool Accepting(Scan s) { return s == Scan::Whole || s == Scan::Fraction || s == Scan::ExpDigits; }

Scan Step(Scan s, char c) {
    const bool digit = Digit(c);
    const bool sign = c == '+' || c == '-';
    const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd';
    switch (s) {
    case Scan::Start:
        return sign ? Scan::Sign : digit ? Scan::Whole : c == '.' ? Scan::LonePoint : Scan::Stop;
    case Scan::Sign:
        return digit ? Scan::Whole : c == '.' ? Scan::LonePoint : Scan::Stop;
    case Scan::Whole:
        return digit ? Scan::Whole : c == '.' ? Scan::Fraction : letter ? Scan::Letter : Scan::Stop;
    case Scan::LonePoint:
        return digit ? Scan::Fraction : Scan::Stop;
    case Scan::Fraction:
        return digit ? Scan::Fraction : letter ? Scan::Letter : Scan::Stop;
    case Scan::Letter:
        return sign ? Scan::ExpSign : digit ? Scan::ExpDigits : Scan::Stop;
    case Scan::ExpSign:
    case Scan::ExpDigits:
        return digit ? Scan::ExpDigits : Scan::Stop;
    case Scan::Stop:
        return Scan::Stop;
    }
    return Scan::Stop;
}

double DecimalValue(std::string_view s) {
    Scan state = Scan::Start;
    std::size_t accepted = 0;                       // length of the longest accepted prefix
    std::size_t letterAt = std::string_view::npos;  // where the exponent letter stands
    for (std::size_t i = 0; i < s.size(); ++i) {
        state = Step(state, s[i]);
        if (state == Scan::Stop) break;
        if (state == Scan::Letter) letterAt = i;
        if (Accepting(state)) accepted = i + 1;
    }
    if (accepted == 0) return 0.0;
    // from_chars takes neither a "+" nor a "D": drop the one, write the other as "e".
    std::string lexeme;
    for (std::size_t i = 0; i < accepted; ++i) {
        if (i == 0 && s[i] == '+') continue;
        lexeme += i == letterAt ? 'e' : s[i];
    }
    const bool negative = s[0] == '-';
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    if (ptr != lexeme.data() + lexeme.size()) std::abort();
    if (ec == std::errc::result_out_of_range) {
        // from_chars gives no value then; strtod tells an overflow from an underflow.
        const double c = std::strtod(lexeme.c_str(), nullptr);
        value = std::fabs(c) > 1.0 ? kInf : 0.0;
        if (negative) value = -value;
    }
    return value;
}

double Reference(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') s += c;
    }
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        std::size_t end = 2;
        while (end < s.size() && (hex ? Hex(s[end]) : Octal(s[end]))) ++end;
        const std::string_view digits = std::string_view(s).substr(2, end - 2);
        return hex ? HexValue(digits) : OctalValue(digits);
    }
    return DecimalValue(s);
}

std::string Show(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double got = orvane::protocol::NumberParse(text);
    const double want = Reference(text);
    if (std::isnan(got)) orvane::fuzz::Fail(text, "NaN");
    if (got != want || std::signbit(got) != std::signbit(want)) {
        orvane::fuzz::Fail(text, "read " + Show(got) + ", the standard library reads " + Show(want));
    }
    return 0;
}
