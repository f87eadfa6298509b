// The simulated Velmora stage controller: six axes driven by the lines of
// its command set, read by a parser of its own, moving in time.
//
// Lines. Each ends in CR LF (a bare LF is taken too). A query is answered
// with its number in plain decimal followed by CR LF; a line that is not of
// the command set, or whose values the controller cannot take, is ignored
// and gets no reply, as the real controller gives none, so a query the panel
// gets wrong shows as a receive time-out. Keywords are matched exactly, case
// included ("GO" is the jog, "Go" the step). A number field may carry blanks
// around it, a sign, leading zeros, a decimal point and an E exponent
// (" 50 ", "+0200", "25E-1"); pulse counts, positions and origin modes must
// come out whole.
//
// Time. Nothing runs on its own: whenever a line arrives, every axis is first
// brought to the clock's present, so a query answers the state of that
// moment. On the virtual clock a test jumps through a move at once.
//
// Profile. A move starts at the initial speed L, ramps linearly up to the
// driving speed F, runs at F, and ramps down to L just as it reaches its
// target, where it stops. R, the acceleration rate, is the time in
// milliseconds of the ramp between L and F, so the acceleration is
// (F - L) / (R / 1000) pulses/s^2; R = 0 or F <= L moves at F with no ramp.
// A move too short to reach F ramps up and straight down again (a triangle).
// Speeds are taken from 1 to 10000000 pulses/s and R from 0 to 1000000 ms.
//
// Moves. The step ("Pulse n:Go CW" / "Go CCW") moves n pulses, 0 to
// 99999999, plus for CW and minus for CCW; 0 ends at once. The jog
// ("Pulse 99999999:GO CW") is the same motion with the count the panel sends
// and in practice ends by Stop or a limit. A move command for an axis that
// still moves is ignored, as is any move on an axis whose axis status lacks
// the selectable bit or whose stage is not connected. "Stop" ramps every
// moving axis down from its present speed to L at the move's rate and stops
// it (at once when it runs at L or has no ramp).
//
// Limits. A hardware limit stops the axis at once on the sensor; a move that
// starts on the limit of its direction does not run. A software limit shortens
// a move so that it ramps down and stops exactly on it; a move that starts at
// or beyond the software limit of its direction does not run.
//
// Origin return ("GO ORG") in the mode set by "Memsw0 m" (1 to 12, others
// ignored; 1 at power-on; the mode stays for later returns). Odd modes start
// towards CCW, even modes towards CW. The origin sensor is a point; the
// return ends stopped on it, where the counter becomes 0.
//   1, 2   at F towards the sensor, ramp down onto it;
//   3, 4   at L (no ramp) towards the sensor, stop on it;
//   5, 6   at F towards the sensor, run past it while ramping down to L,
//          come back at L and stop on it (approached from the far side);
//   7, 8   first at F to the limit of the start direction, then back as 1, 2;
//   9, 10  first at F to that limit, then back as 3, 4;
//   11, 12 first at F to that limit, then back as 5, 6.
// In modes 1 to 6, when the sensor lies behind the start direction, the axis
// runs on to that limit (at L in modes 3, 4, else at F) and turns back. An
// origin return ignores the software limits; Stop ends it where the ramp down
// ends, without touching the counter.
//
// Registers. They are plain state that tests may write through axis(n); a
// written value is answered until the motion model next changes it. The
// model writes operationStatus, limitStatus, moving and position of an axis
// while it moves, when a move on it starts or ends, and when a move command
// is refused at a limit; axisStatus only at power-on; nothing else touches
// them, not even the position-set command (the software limits show at the
// next move, as a controller checks them while it drives). Writing position
// by hand sets the counter, at any time, and leaves the mechanics where they
// are (the sensors do not move with it). Writing moving = true for an
// axis that has no move makes "MotionAll?" report it until "Stop".
//   axis status (SB3?)       0x01 when the axis can be selected;
//   operation status (SB1?)  0x40 while it moves; 0x10 from the end of an
//                            origin return until the next move starts;
//                            0x02 while a hardware limit sensor is on;
//                            0x04 while the counter is at or beyond a
//                            software limit; 0x02 always for an axis with no
//                            stage connected;
//   limit status (SB2?)      0x01 CW limit sensor on, 0x02 CCW limit sensor
//                            on, 0x04 counter at or beyond the CW software
//                            limit, 0x08 at or beyond the CCW one; 3 for an
//                            axis with no stage connected;
//   "MotionAll?"             bit n-1 set while axis n moves, 0 once none does.
// The position counter is 32 bits and wraps; "Position n" takes whole numbers
// within 32 bits and is ignored while the axis moves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Clock.h"
#include "sim/Device.h"
#include "sim/Stage.h"

namespace orvane::sim {

class VelmoraController final : public Device {
public:
    static constexpr int kAxes = 6;

    // Operation status bits (SB1?).
    static constexpr std::int32_t kInOperation = 0x40;
    static constexpr std::int32_t kOriginDetected = 0x10;
    static constexpr std::int32_t kLimitStop = 0x02;
    static constexpr std::int32_t kLimitHold = 0x04;
    // Limit status bits (SB2?).
    static constexpr std::int32_t kCwLimit = 0x01;
    static constexpr std::int32_t kCcwLimit = 0x02;
    static constexpr std::int32_t kCwSoftLimit = 0x04;
    static constexpr std::int32_t kCcwSoftLimit = 0x08;
    // Axis status bits (SB3?).
    static constexpr std::int32_t kSelectable = 0x01;

    struct Axis {
        std::int32_t position = 0;
        std::int32_t axisStatus = kSelectable;
        std::int32_t operationStatus = 0;
        std::int32_t limitStatus = 0;
        std::int32_t originMode = 1;
        bool moving = false;
    };

    // On the plain stage: every axis free, far from its limits.
    explicit VelmoraController(const Clock& clock);
    // A stage that fails StageProblem is made safe first: limits put in
    // order, origin and start moved between them, crossed software limits
    // dropped.
    VelmoraController(const Clock& clock, const StageDescription& stage);

    // Axis 1 to 6.
    Axis& axis(int number) { return axes_.at(static_cast<std::size_t>(number - 1)); }
    const Axis& axis(int number) const { return axes_.at(static_cast<std::size_t>(number - 1)); }

    // Every line received, without its line end, accepted or not. A long run
    // on the real clock switches the record off, as it grows with every poll.
    const std::vector<std::string>& lines() const { return lines_; }
    void setRecording(bool on) { recording_ = on; }

    void message(std::string_view bytes) override;

private:
    // One stretch of a leg's profile: constant acceleration from a speed.
    struct Segment {
        double seconds = 0;
        double speed = 0;  // pulses/s at the start
        double accel = 0;  // pulses/s^2, negative when ramping down
    };
    struct Speeds {
        double initial = 0;  // L, at most F
        double driving = 0;  // F
        double accel = 0;    // 0: no ramp
    };
    // A run in one direction from rest (or, after Stop, from the speed it had).
    struct Leg {
        std::int64_t from = 0;    // physical position where the leg's distance is counted from
        int direction = 1;        // +1 CW, -1 CCW
        double base = 0;          // distance already covered when the profile starts
        std::int64_t length = 0;  // whole pulses from `from` at which the leg ends
        std::int64_t startUs = 0;
        std::int64_t endUs = 0;
        Speeds speeds;
        std::array<Segment, 3> segments{};
        int segmentCount = 0;
    };
    struct Motion {
        std::vector<Leg> legs;  // back to back; legs[0] is under way
        bool originReturn = false;
        bool stopping = false;
    };
    struct Model {
        AxisDescription stage;
        std::int64_t physical = 0;  // place on the mechanics, between the limits
        std::int64_t offset = 0;    // counter minus physical
        std::int32_t shown = 0;     // the position last written into Axis
        bool originLatched = false;
        std::optional<Motion> motion;
    };

    static void shape(Leg& leg, double speed, double endSpeed, double topSpeed, double accel, double distance);
    static double distanceAt(const Leg& leg, double seconds);
    static double speedAt(const Leg& leg, double seconds);
    static double secondsTo(const Leg& leg, double distance);
    static double rampDistance(const Speeds& speeds);

    void line(std::string_view text, std::int64_t nowUs);
    void axisLine(int index, std::string_view fields, std::int64_t nowUs);
    void advance(std::int64_t nowUs);
    void advanceAxis(int index, std::int64_t nowUs);
    void stopAll(std::int64_t nowUs);
    void startMove(int index, int direction, std::int64_t pulses, const Speeds& speeds, std::int64_t nowUs);
    void startOriginReturn(int index, const Speeds& speeds, std::int64_t nowUs);
    void showPosition(int index);
    void updateRegisters(int index);
    std::int64_t counter(const Model& m) const { return m.physical + m.offset; }
    std::int32_t motionAll() const;

    // A leg from rest at `from`, `distance` pulses long, cut short at the
    // hardware limit of its direction.
    Leg plan(const Model& m, std::int64_t from, int direction, std::int64_t distance, const Speeds& speeds,
             std::int64_t startUs) const;

    const Clock& clock_;
    std::array<Axis, kAxes> axes_{};
    std::array<Model, kAxes> models_{};
    std::string input_;
    std::vector<std::string> lines_;
    bool recording_ = true;
};

}  // namespace orvane::sim
