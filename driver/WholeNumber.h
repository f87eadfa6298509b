// The whole numbers that the small readers of the programs' own texts take:
// ports, COM numbers, listener addresses, the integers of a stage file, the
// addresses an adapter names. Not for the controller's replies or the
// operator's entries, which have readers of their own (protocol/Numbers.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace orvane::driver {

// No bound on the count of digits.
inline constexpr std::size_t kAnyDigits = std::numeric_limits<std::size_t>::max();

namespace detail {

// The largest magnitude a std::intmax_t can have with its sign.
inline constexpr std::uintmax_t kMagnitudeCap = std::uintmax_t{std::numeric_limits<std::intmax_t>::max()} + 1;

// One or more decimal digits and nothing else, at most maxDigits; nullopt past kMagnitudeCap.
constexpr std::optional<std::uintmax_t> Magnitude(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uintmax_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uintmax_t>(c - '0');
        // Checked before it grows, so the product never wraps.
        if (value > (kMagnitudeCap - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

template <typename T>
constexpr std::optional<T> Within(bool negative, std::uintmax_t magnitude, T low, T high) {
    std::intmax_t value = 0;
    if (negative) {
        value = magnitude == kMagnitudeCap ? std::numeric_limits<std::intmax_t>::min()
                                           : -static_cast<std::intmax_t>(magnitude);
    } else {
        if (magnitude == kMagnitudeCap) return std::nullopt;
        value = static_cast<std::intmax_t>(magnitude);
    }
    if (std::cmp_less(value, low) || std::cmp_greater(value, high)) return std::nullopt;
    return static_cast<T>(value);
}

}  // namespace detail

// Plain decimal digits, at least one and at most maxDigits (leading zeros
// count), without sign or blanks, naming a value in [low, high]; nullopt for
// any other text.
template <typename T>
constexpr std::optional<T> WholeNumber(std::string_view text, T low, T high, std::size_t maxDigits = kAnyDigits) {
    const auto magnitude = detail::Magnitude(text, maxDigits);
    if (!magnitude) return std::nullopt;
    return detail::Within(false, *magnitude, low, high);
}

// The same after an optional "+" or "-".
template <typename T>
constexpr std::optional<T> SignedWholeNumber(std::string_view text, T low, T high) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
    const auto magnitude = detail::Magnitude(text, kAnyDigits);
    if (!magnitude) return std::nullopt;
    return detail::Within(negative, *magnitude, low, high);
}

}  // namespace orvane::driver
