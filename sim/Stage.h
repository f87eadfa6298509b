// What the simulated stage looks like: per axis, whether a stage is wired to
// it, whether it can be selected, where its sensors sit and where it starts.
//
// Positions are in pulses. The hardware limits and the origin sensor are
// fixed places on the mechanics, given in the frame of the position counter
// at power-on (the counter then reads `start`); setting the counter or an
// origin return moves the counter's frame, not the sensors. The software
// limits are compared with the counter itself, as a controller does, so they
// follow the counter's frame.
//
// Stage file format (the text ParseStage reads):
//
//   # A comment runs from "#" to the end of the line; blank lines are skipped.
//   axis 1 cw-limit=5000 ccw-limit=-5000 soft-cw=4000 soft-ccw=-4000
//   axis Z connected=no
//   axis 4 selectable=no
//
// Each line is "axis", the axis (1 to 6 or X, Y, Z, U, V, W), then any number
// of key=value settings separated by blanks or tabs. Keys: connected and
// selectable (yes or no), cw-limit, ccw-limit, origin, start (integers),
// soft-cw and soft-ccw (integers, or none for no software limit). Integers
// are an optional sign and decimal digits within 32 bits. An axis may appear
// on several lines; later settings win. An axis not named keeps the plain
// axis of PlainStage(). The whole file must then hold together: ccw-limit
// below cw-limit, origin and start between them (inclusive), soft-ccw below
// soft-cw when both are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::sim {

struct AxisDescription {
    bool connected = true;
    bool selectable = true;
    std::int32_t cwLimit = 2'000'000'000;
    std::int32_t ccwLimit = -2'000'000'000;
    std::optional<std::int32_t> softCw;
    std::optional<std::int32_t> softCcw;
    std::int32_t origin = 0;
    std::int32_t start = 0;

    bool operator==(const AxisDescription&) const = default;
};

struct StageDescription {
    std::array<AxisDescription, 6> axes;

    bool operator==(const StageDescription&) const = default;
};

// A stage file is a few lines; a larger one is refused unread.
inline constexpr std::size_t kStageFileLimit = 1024 * 1024;

// Every axis connected and selectable, limits two thousand million pulses
// away, no software limits, origin and start at 0.
StageDescription PlainStage();

// The stage of orvane-control-sim when no file is given, on which an operator
// at the default speeds reaches every status the panel can show. The stage
// file sim/stages/example.stage writes it out with the reason for each axis;
// a test holds the two equal.
StageDescription DefaultStage();

// Empty when the description holds together; otherwise the first problem,
// naming the axis.
std::optional<std::string> StageProblem(const StageDescription& stage);

// Reads a stage file. On a fault returns nothing and, when error is given,
// stores one line that names the line number and what is wrong; for settings
// that do not hold together, the line of the later of them.
std::optional<StageDescription> ParseStage(std::string_view text, std::string* error);

// Reads and parses the stage file at path, which must be a regular file of
// at most kStageFileLimit bytes (a FIFO or a device is refused, never waited
// on). On a fault returns nothing and, when error is given, stores one line
// that names the file and what is wrong.
std::optional<StageDescription> ReadStageFile(const std::string& path, std::string* error);

}  // namespace orvane::sim
