#include "protocol/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

using orvane::protocol::DecimalScan;
using orvane::protocol::ExponentLetters;
using orvane::protocol::Int16Round;
using orvane::protocol::Int32Round;
using orvane::protocol::NumberParse;
using orvane::protocol::PlainDecimal;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberParse, ReadsTheNumberAtTheStartOfAnyText) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"64\r\n", 64},
        {" -150", -150},
        {"1 2", 12},
        {"12,5", 12},
        {"1.5E2", 150},
        {"&H40", 64},
        {"&h1f", 31},
        {"&O17", 15},
        {"&o777x", 511},
        {"&H", 0},
        {"&X12", 0},
        {"", 0},
        {"abc", 0},
        {"+7", 7},
        {"-.5", -0.5},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"2D3", 2000},
        {"2d-1", 0.2},
        {"25E-1", 2.5},
        {"1E", 1},
        {"1E+", 1},
        {"1e+x", 1},
        {"+", 0},
        {"-.", 0},
        {".", 0},
        {"\t3\n4", 34},
        {"3\r4", 3},  // a carriage return is not a blank
        {"0x10", 0},
        {"1E999", kInf},
        {"-1E999", -kInf},
        {"1E-999", 0},
        {"0.0000001E-320", 0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"&HFFFFFFFFFFFFFFFFFFFF", 1.2089258196146292e24},
        {"&O7777777777777777777777777", 3.7778931862957162e22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberParse(c.text), c.value);
    }
}

TEST(NumberParse, HugeHexadecimalAndLongExponentsDoNotMisbehave) {
    EXPECT_EQ(NumberParse("&H" + std::string(300, 'F')), kInf);
    EXPECT_EQ(NumberParse("1E99999999999999999999999"), kInf);
    EXPECT_EQ(NumberParse("1E-99999999999999999999999"), 0);
    EXPECT_EQ(NumberParse("600E9223372036854775807"), kInf);  // the largest exponent a 64-bit integer holds
    EXPECT_EQ(NumberParse("600E-9223372036854775807"), 0);
    EXPECT_EQ(NumberParse(std::string(400, '9')), kInf);
    EXPECT_EQ(NumberParse("0." + std::string(400, '0') + "1"), 0);
    EXPECT_EQ(NumberParse(std::string(10000, '0') + "1"), 1);
}

TEST(NumberParse, OnlyThePointIsADecimalSeparatorWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_EQ(NumberParse("1.5"), 1.5);
    EXPECT_EQ(NumberParse("1,5"), 1);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The scan both readers share: where the mantissa and the exponent end, and
// which letters open an exponent.
TEST(DecimalScan, EndsTheMantissaAndTakesOnlyACompleteExponent) {
    struct Case {
        std::string text;
        ExponentLetters letters;
        std::size_t mantissaEnd;
        std::size_t end;
    };
    const Case cases[] = {
        {"-12.5E+3x", ExponentLetters::E, 5, 8}, {"1.2.3", ExponentLetters::E, 3, 3},
        {"5.", ExponentLetters::E, 2, 2},        {".5e1", ExponentLetters::E, 2, 4},
        {"1E", ExponentLetters::E, 1, 1},        {"1e-", ExponentLetters::E, 1, 1},
        {"1E+x", ExponentLetters::E, 1, 1},      {"1D2", ExponentLetters::E, 1, 1},
        {"1d2", ExponentLetters::EOrD, 1, 3},    {"1E2", ExponentLetters::EOrD, 1, 3},
        {"+", ExponentLetters::EOrD, 0, 0},      {"-.", ExponentLetters::EOrD, 0, 0},
        {".E5", ExponentLetters::EOrD, 0, 0},    {"", ExponentLetters::EOrD, 0, 0},
        {" 5", ExponentLetters::EOrD, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto extent = DecimalScan(c.text, c.letters);
        EXPECT_EQ(extent.mantissaEnd, c.mantissaEnd);
        EXPECT_EQ(extent.end, c.end);
    }
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        std::int16_t i16;
        std::int32_t i32;
    };
    const Case cases[] = {
        {2.5, 2, 2},  {3.5, 4, 4},    {-2.5, -2, -2}, {12.5, 12, 12},     {13.5, 14, 14},          {0.5, 0, 0},
        {-0.5, 0, 0}, {63.5, 64, 64}, {1.4999, 1, 1}, {-120, -120, -120}, {32767.4, 32767, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Int16Round(c.value), c.i16);
        EXPECT_EQ(Int32Round(c.value), c.i32);
    }
}

TEST(Rounding, OutOfRangeSaturatesAtTheNearestEnd) {
    EXPECT_EQ(Int16Round(32767.5), 32767);
    EXPECT_EQ(Int16Round(-32768.5), -32768);
    EXPECT_EQ(Int16Round(1e9), 32767);
    EXPECT_EQ(Int16Round(-kInf), -32768);
    EXPECT_EQ(Int32Round(2147483647.5), 2147483647);
    EXPECT_EQ(Int32Round(-2147483648.4), -2147483647 - 1);
    EXPECT_EQ(Int32Round(-1e300), -2147483647 - 1);
    EXPECT_EQ(Int32Round(kInf), 2147483647);
    EXPECT_EQ(Int16Round(std::nan("")), 0);
    EXPECT_EQ(Int32Round(std::nan("")), 0);
}

TEST(PlainDecimal, HasNoBlanksZerosOrGrouping) {
    EXPECT_EQ(PlainDecimal(-250), "-250");
    EXPECT_EQ(PlainDecimal(0), "0");
    EXPECT_EQ(PlainDecimal(99999999), "99999999");
}

}  // namespace
