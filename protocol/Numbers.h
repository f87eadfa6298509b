// Reading numbers out of replies and entry texts, and writing the numbers
// the panel formats itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::protocol {

// The number at the start of text, 0 when there is none. Blanks, tabs and
// line feeds anywhere are ignored; "&H"/"&O" introduce hexadecimal/octal
// digits; otherwise a sign, digits with one ".", and an exponent with E or
// D. Only "." is a decimal point, whatever the locale. A value too large for
// a double reads as plus or minus infinity.
double NumberParse(std::string_view text);

// The letters that may open an exponent: NumberParse reads "D" as well, the
// entry check admits only "E". Either case of each.
enum class ExponentLetters { E, EOrD };

// Where the parts of a decimal number at the start of a text end.
struct DecimalExtent {
    std::size_t mantissaEnd;  // past the sign, digits and point; 0 when no digit stands there
    std::size_t end;          // past the exponent, or mantissaEnd when none follows
};

// The one lexeme rule of NumberParse and the entry check: an optional sign,
// ASCII digits with at most one "." and at least one digit, then an exponent
// letter, an optional sign and digits, counted only when a digit follows.
DecimalExtent DecimalScan(std::string_view text, ExponentLetters letters);

// The nearest integer, halves to the even neighbour. Values beyond the range
// (infinities included) saturate at its nearest end; NaN gives 0.
std::int16_t Int16Round(double value);
std::int32_t Int32Round(double value);
// The same as a reading: none when the rounded value lies beyond the range
// or is NaN, where a saturated value would be one the controller never sent.
std::optional<std::int16_t> Int16Reading(double value);
std::optional<std::int32_t> Int32Reading(double value);

// Plain decimal: no leading zeros, no blanks, no grouping, "-" before a negative value.
std::string PlainDecimal(std::int64_t value);

}  // namespace orvane::protocol
