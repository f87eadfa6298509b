// The test of a number the operator typed, and the bounds and messages of
// each entry box. The window's check adds the focus and the selection on a
// refusal; everything that decides acceptance lives here, free of the toolkit.
//
// The callers copy an accepted text into a command line as typed, so the
// test admits no notation beyond blanks around the number, a sign, digits,
// one point and an E exponent: nothing else can ever reach the controller.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::protocol {

// One number and nothing else once the spaces before and after it are set
// aside: an optional sign, ASCII digits with at most one "." (first or last
// too) and at least one digit, an optional exponent "E"/"e" with an optional
// sign and one or more digits. Tabs, line ends and any other character fail,
// and so does a number too large for a double.
bool NumberTest(std::string_view text);

// The whole acceptance of an entry: NumberTest passes, the text holds no ".",
// and its NumberParse value lies between lLow and lHigh inclusive.
bool NumberAccepted(std::string_view text, std::int32_t lLow, std::int32_t lHigh);

// The entry boxes of a move.
enum class EntryBox { InitialSpeed, Rate, DrivingSpeed, MovementAmount };

// The bounds of one box and the messages that report its refusal. The press
// of a move button (continuous movement) and its release (step movement,
// origin return) word the same fault differently; an empty message means the
// box is not checked there.
struct EntryRule {
    EntryBox box;
    std::int32_t lLow;
    std::int32_t lHigh;
    std::string_view pressMessage;
    std::string_view releaseMessage;

    bool checkedOnPress() const { return !pressMessage.empty(); }
    bool accepts(std::string_view text) const { return NumberAccepted(text, lLow, lHigh); }
};

// The messages are kept word for word as the operator knows them: the leading
// blank of the initial speed's release message and the missing full stops of
// the rate's press and the driving speed's release message are their own.
inline constexpr EntryRule kInitialSpeedEntry{EntryBox::InitialSpeed, 1, 9999,
                                              "Input of the initial speed is erroneous.",
                                              " Input of the initial speed is erroneous."};
inline constexpr EntryRule kRateEntry{EntryBox::Rate, 1, 9999, "Input of the acceleration rate is erroneous",
                                      "Input of the acceleration/deceleration rate is erroneous."};
inline constexpr EntryRule kDrivingSpeedEntry{EntryBox::DrivingSpeed, 1, 999999,
                                              "Input of the driving speed is erroneous.",
                                              "Input of the driving speed is erroneous"};
inline constexpr EntryRule kMovementAmountEntry{
    EntryBox::MovementAmount, 0, 99999999, {}, "Input of the movement amount is erroneous."};

// The boxes of a move in the order they are checked; the press stops after
// the driving speed, the release checks all four.
inline constexpr std::array<EntryRule, 4> kMoveEntries{kInitialSpeedEntry, kRateEntry, kDrivingSpeedEntry,
                                                       kMovementAmountEntry};

// The new position of the set-position dialog; its one message is shown by the
// dialog's OK, kept word for word (no full stop).
inline constexpr std::int32_t kNewPositionLow = -99999999;
inline constexpr std::int32_t kNewPositionHigh = 99999999;
inline constexpr std::string_view kNewPositionMessage = "The value is improper to the position input";

}  // namespace orvane::protocol
