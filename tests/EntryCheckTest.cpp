#include "protocol/EntryCheck.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "protocol/Numbers.h"

namespace {

using orvane::protocol::EntryBox;
using orvane::protocol::kMoveEntries;
using orvane::protocol::kNewPositionHigh;
using orvane::protocol::kNewPositionLow;
using orvane::protocol::kNewPositionMessage;
using orvane::protocol::NumberAccepted;
using orvane::protocol::NumberParse;
using orvane::protocol::NumberTest;

using namespace std::string_literals;

TEST(NumberTest, AcceptsOneNumberWithSpacesAroundIt) {
    const char* const accepted[] = {
        "0",     "100",
        "+50",   "-5",
        "050",   " 50 ",
        "   7",  "7   ",
        "1.0",   "1.",
        ".5",    "-.5",
        "+0.",   "5E2",
        "5e2",   "25E-1",
        "1E+5",  "-1e-5",
        "1.5E2", ".5E1",
        "5.E1",  "1E-999",  // below the smallest double: reads as 0
        "1E308", "-1.7976931348623157E308",
    };
    for (const char* text : accepted) EXPECT_TRUE(NumberTest(text)) << '"' << text << '"';
}

TEST(NumberTest, RefusesAnythingElse) {
    const std::string refused[] = {
        "",
        " ",
        "   ",
        "abc",
        "12abc",
        "1 2",
        "+",
        "-",
        ".",
        "+.",
        "E5",
        "1E",
        "1E+",
        "1e-",
        "1.2.3",
        "1..",
        "--5",
        "+-5",
        "5-",
        "5+",
        "(5)",
        "1,000",
        "12,5",
        "$5",
        "5$",
        "1D2",
        "1d2",
        "&H10",
        "&O17",
        "0x10",
        "1E2.5",
        "1E2E3",
        "inf",
        "nan",
        "\t5",
        "5\t",
        "5\r",
        "5\n",
        "5\r\n",
        "\n5",
        "1:2",
        "5:",
        "\xEF\xBC\x91",  // fullwidth 1
        "\xEF\xBC\x91\xEF\xBC\x90",
        "5\xC2\xA0",
        "\xC2\xA0"
        "5",
        "5"s + '\0',
        "\0"s + "5",
        "1\0"
        "2"s,
        "1E999",
        "-1E999",
        "1E309",
        "1.8E308",
        std::string(400, '9'),
        "-" + std::string(400, '9'),
    };
    for (const auto& text : refused) EXPECT_FALSE(NumberTest(text)) << '"' << text << '"';
}

TEST(NumberTest, HandlesLongTexts) {
    const std::string digits(10'000, '1');
    EXPECT_FALSE(NumberTest(digits));  // far beyond a double
    EXPECT_FALSE(NumberTest(std::string(10'000, ' ')));
    // Leading zeros do not make a number large.
    EXPECT_TRUE(NumberTest(std::string(10'000, '0') + "5"));
    EXPECT_TRUE(NumberTest(std::string(5'000, ' ') + "5" + std::string(5'000, ' ')));
    EXPECT_FALSE(NumberTest(std::string(5'000, '1') + "x"));
}

TEST(NumberAccepted, AppliesTheBoundsAndRefusesAnyPoint) {
    struct Case {
        std::string text;
        std::int32_t low;
        std::int32_t high;
        bool accepted;
    };
    const Case cases[] = {
        {"100", 1, 9999, true},
        {"1", 1, 9999, true},
        {"9999", 1, 9999, true},
        {"0", 1, 9999, false},
        {"10000", 1, 9999, false},
        {" 50 ", 1, 9999, true},
        {"+50", 1, 9999, true},
        {"050", 1, 9999, true},
        {"-5", 1, 9999, false},
        {"1.0", 1, 9999, false},
        {"1.", 1, 9999, false},
        {".5", 0, 9999, false},
        {"", 1, 9999, false},
        {"  ", 1, 9999, false},
        {"12abc", 1, 9999, false},
        {"1 2", 1, 9999, false},
        {"5E2", 1, 9999, true},
        {"1E5", 1, 9999, false},
        {"9.999E3", 1, 9999, false},  // the point refuses it, whatever its value
        {"25E-1", 0, 99999999, true},
        {"1E-999", 0, 99999999, true},  // reads as 0
        {"1E-999", 1, 9999, false},
        {"-0", 0, 99999999, true},
        {"0", 0, 99999999, true},
        {"99999999", 0, 99999999, true},
        {"100000000", 0, 99999999, false},
        {"99999999.5E0", 0, 99999999, false},
        {"999999995E-1", 0, 99999999, false},  // 99999999.5: just above
        {"-99999999", -99999999, 99999999, true},
        {"99999999", -99999999, 99999999, true},
        {"-100000000", -99999999, 99999999, false},
        {"100000000", -99999999, 99999999, false},
        {"12.5", -99999999, 99999999, false},
        {" 7 ", -99999999, 99999999, true},
        {"1E999", -99999999, 99999999, false},
        {"-1E999", -99999999, 99999999, false},
        {"2147483647", INT32_MIN, INT32_MAX, true},
        {"-2147483648", INT32_MIN, INT32_MAX, true},
        {"2147483648", INT32_MIN, INT32_MAX, false},
        {"1D2", 1, 9999, false},
        {"&H10", 1, 9999, false},
        {"1,000", 1, 9999, false},
        {"(5)", -9999, 9999, false},
        {"5-", -9999, 9999, false},
        {"\xEF\xBC\x95", 1, 9999, false},  // fullwidth 5
        {"5\t", 1, 9999, false},
        {"5\r", 1, 9999, false},
        {"5:", 1, 9999, false},
        {"5"s + '\0', 1, 9999, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberAccepted(c.text, c.low, c.high), c.accepted)
            << '"' << c.text << "\" in " << c.low << ".." << c.high;
    }
}

// Every text of up to four characters over an alphabet of the characters that
// matter: the test must agree with the plain grammar, and what the check
// accepts can hold only spaces, a sign, digits and an exponent.
TEST(NumberAccepted, AgreesWithTheGrammarOnEveryShortText) {
    const std::string alphabet = " +-.09Ee\tD,x";
    const std::regex number(R"( *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([Ee][+-]?[0-9]+)? *)");
    const std::regex whole(R"( *[+-]?[0-9]+([Ee][+-]?[0-9]+)? *)");
    std::vector<std::string> texts{""};
    for (std::size_t start = 0, length = 0; length < 4; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = start; i < end; ++i) {
            for (char c : alphabet) texts.push_back(texts[i] + c);
        }
        start = end;
    }
    int accepted = 0;
    for (const auto& text : texts) {
        // No short text overflows, so the grammar alone decides.
        ASSERT_EQ(NumberTest(text), std::regex_match(text, number)) << '"' << text << '"';
        const bool wide = NumberAccepted(text, INT32_MIN, INT32_MAX);
        const double value = NumberParse(text);
        ASSERT_EQ(wide, std::regex_match(text, whole) && value >= INT32_MIN && value <= INT32_MAX)
            << '"' << text << '"';
        if (wide) {
            ++accepted;
            EXPECT_EQ(text.find_first_not_of(" +-0123456789Ee"), std::string::npos) << '"' << text << '"';
        }
    }
    EXPECT_GT(accepted, 100);  // the alphabet does reach the accepted texts
}

TEST(EntryRules, HoldTheBoundsAndMessagesOfEachBoxInCheckOrder) {
    ASSERT_EQ(kMoveEntries.size(), 4u);
    struct Expected {
        EntryBox box;
        std::int32_t low;
        std::int32_t high;
        const char* press;
        const char* release;
    };
    const Expected expected[] = {
        {EntryBox::InitialSpeed, 1, 9999, "Input of the initial speed is erroneous.",
         " Input of the initial speed is erroneous."},
        {EntryBox::Rate, 1, 9999, "Input of the acceleration rate is erroneous",
         "Input of the acceleration/deceleration rate is erroneous."},
        {EntryBox::DrivingSpeed, 1, 999999, "Input of the driving speed is erroneous.",
         "Input of the driving speed is erroneous"},
        {EntryBox::MovementAmount, 0, 99999999, "", "Input of the movement amount is erroneous."},
    };
    for (std::size_t i = 0; i < kMoveEntries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& rule = kMoveEntries[i];
        EXPECT_EQ(rule.box, expected[i].box);
        EXPECT_EQ(rule.lLow, expected[i].low);
        EXPECT_EQ(rule.lHigh, expected[i].high);
        EXPECT_EQ(rule.pressMessage, expected[i].press);
        EXPECT_EQ(rule.checkedOnPress(), i < 3);
        EXPECT_EQ(rule.releaseMessage, expected[i].release);
        EXPECT_TRUE(rule.accepts(std::to_string(rule.lLow)));
        EXPECT_TRUE(rule.accepts(std::to_string(rule.lHigh)));
        EXPECT_FALSE(rule.accepts(std::to_string(std::int64_t{rule.lLow} - 1)));
        EXPECT_FALSE(rule.accepts(std::to_string(std::int64_t{rule.lHigh} + 1)));
    }
    EXPECT_EQ(kNewPositionLow, -99999999);
    EXPECT_EQ(kNewPositionHigh, 99999999);
    EXPECT_EQ(kNewPositionMessage, "The value is improper to the position input");
}

}  // namespace
