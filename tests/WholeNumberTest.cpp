#include "driver/WholeNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

using orvane::driver::kAnyDigits;
using orvane::driver::SignedWholeNumber;
using orvane::driver::WholeNumber;

TEST(WholeNumber, TakesPlainDigitsWithinTheBoundsAndTheDigitCount) {
    struct Case {
        std::string_view text;
        std::size_t maxDigits;
        std::optional<unsigned> value;
    };
    const Case cases[] = {
        {"0", kAnyDigits, 0u},
        {"65535", 5, 65535u},
        {"00080", 5, 80u},                                         // leading zeros are digits
        {"000080", 5, std::nullopt},                               // and count against the bound
        {"65536", 5, std::nullopt},                                // above high
        {"", kAnyDigits, std::nullopt},                            //
        {"+1", kAnyDigits, std::nullopt},                          // no sign
        {"-0", kAnyDigits, std::nullopt},                          //
        {" 1", kAnyDigits, std::nullopt},                          // no blanks
        {"1 ", kAnyDigits, std::nullopt},                          //
        {"1a", kAnyDigits, std::nullopt},                          //
        {"0x10", kAnyDigits, std::nullopt},                        //
        {"99999999999999999999999999", kAnyDigits, std::nullopt},  // far past any width, no wrap
        {"18446744073709551617", kAnyDigits, std::nullopt},        // 2^64 + 1 would wrap to 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholeNumber(c.text, 0u, 65535u, c.maxDigits), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(WholeNumber<std::uint16_t>("7", 1, 30), std::uint16_t{7});
    EXPECT_EQ(WholeNumber<std::uint16_t>("0", 1, 30), std::nullopt);
}

TEST(WholeNumber, SignedTakesOneSignAndTheWholeRangeOfItsType) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"-2147483648", kMin},
        {"+2147483647", kMax},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"-0", 0},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"- 1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SignedWholeNumber(c.text, kMin, kMax), c.value) << '"' << c.text << '"';
}

}  // namespace
