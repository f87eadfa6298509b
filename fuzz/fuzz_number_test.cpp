// The entry check against a plain automaton of the accepted shape: with each
// caller's bounds, the check accepts exactly the texts of spaces, a sign,
// digits and an E exponent whose value lies within the bounds, and the
// number test accepts exactly those of its wider shape whose value is finite.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/FuzzCheck.h"
#include "protocol/EntryCheck.h"
#include "protocol/Numbers.h"

namespace {

using orvane::protocol::EntryRule;

// States of the automaton; Ok* states accept.
enum State { Lead, Sign, OkWhole, OkPoint, Point, OkFraction, Exp, ExpSign, OkExpDigits, OkTrail, Dead };

bool Accepting(State s) { return s == OkWhole || s == OkPoint || s == OkFraction || s == OkExpDigits || s == OkTrail; }

State Next(State s, char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool sign = c == '+' || c == '-';
    const bool e = c == 'E' || c == 'e';
    switch (s) {
    case Lead:
        return c == ' ' ? Lead : sign ? Sign : digit ? OkWhole : c == '.' ? Point : Dead;
    case Sign:
        return digit ? OkWhole : c == '.' ? Point : Dead;
    case OkWhole:
        return digit ? OkWhole : c == '.' ? OkPoint : e ? Exp : c == ' ' ? OkTrail : Dead;
    case OkPoint:
    case OkFraction:
        return digit ? OkFraction : e ? Exp : c == ' ' ? OkTrail : Dead;
    case Point:
        return digit ? OkFraction : Dead;
    case Exp:
        return sign ? ExpSign : digit ? OkExpDigits : Dead;
    case ExpSign:
        return digit ? OkExpDigits : Dead;
    case OkExpDigits:
        return digit ? OkExpDigits : c == ' ' ? OkTrail : Dead;
    case OkTrail:
        return c == ' ' ? OkTrail : Dead;
    case Dead:
        return Dead;
    }
    return Dead;
}

bool Shaped(std::string_view text) {
    State s = Lead;
    for (char c : text) s = Next(s, c);
    return Accepting(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvane::fuzz::Fail;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double value = orvane::protocol::NumberParse(text);
    const bool shaped = Shaped(text);
    const bool point = text.find('.') != std::string_view::npos;

    if (orvane::protocol::NumberTest(text) != (shaped && std::isfinite(value))) Fail(text, "NumberTest disagrees");

    std::array<std::pair<std::int32_t, std::int32_t>, orvane::protocol::kMoveEntries.size() + 1> bounds{};
    for (std::size_t i = 0; i < orvane::protocol::kMoveEntries.size(); ++i) {
        bounds[i] = {orvane::protocol::kMoveEntries[i].lLow, orvane::protocol::kMoveEntries[i].lHigh};
    }
    bounds.back() = {orvane::protocol::kNewPositionLow, orvane::protocol::kNewPositionHigh};

    for (const auto& [low, high] : bounds) {
        const bool accepted = orvane::protocol::NumberAccepted(text, low, high);
        const std::string where = " in " + std::to_string(low) + ".." + std::to_string(high);
        if (accepted) {
            // What reaches a command line: nothing but these characters, ever.
            if (text.find_first_not_of(" +-0123456789Ee") != std::string_view::npos)
                Fail(text, "accepted a stray character" + where);
            if (!(value >= low && value <= high)) Fail(text, "accepted a value out of bounds" + where);
        }
        const bool expected = shaped && !point && value >= low && value <= high;
        if (accepted != expected) Fail(text, std::string(accepted ? "accepted" : "refused") + where);
    }
    return 0;
}
