// The simulated controller as a stage: moves that take the time their profile
// predicts, limits, origin returns and the registers that follow them.
#include "sim/VelmoraController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "sim/Clock.h"
#include "sim/Stage.h"

namespace {

using orvane::sim::AxisDescription;
using orvane::sim::StageDescription;
using orvane::sim::VelmoraController;
using orvane::sim::VirtualClock;

// The values are strings rather than numbers so that tests can also put malformed or oddly typed
// text such as "1,5" or " 50 " into a line.
std::string Block(const std::string& l, const std::string& r, const std::string& f) {
    return ":Unit 0:Selsp 0:LSpeed0 " + l + ":Rate0 " + r + ":FSpeed0 " + f;
}
const std::string kDefaults = Block("100", "200", "1000");

// The sign of pulses becomes the direction and only the magnitude is sent: Step(1, -1000) ends in
// ":Pulse 1000:Go CCW". Zero goes out as CW.
std::string Step(int axis, long pulses, const std::string& speeds = kDefaults) {
    return "Axis" + std::to_string(axis) + speeds + ":Pulse " + std::to_string(std::labs(pulses)) +
           (pulses < 0 ? ":Go CCW" : ":Go CW");
}
// A jog is a step too long to finish within a test: 99999999 pulses at 1000 pulses/s would take
// more than a day, so it ends by Stop or at a limit. One more pulse, 100000000, is a count the
// controller refuses.
std::string Jog(int axis, int direction, const std::string& speeds = kDefaults) {
    return "Axis" + std::to_string(axis) + speeds + ":Pulse 99999999" + (direction < 0 ? ":GO CCW" : ":GO CW");
}
std::string Home(int axis, const std::string& speeds = kDefaults) {
    return "Axis" + std::to_string(axis) + speeds + ":GO ORG";
}

// A controller on the virtual clock (the plain stage unless use() gives another) and the queries a test asks it.
class Controller : public testing::Test {
protected:
    VirtualClock clock;
    // Declared after clock because it is built from it; the reverse order of destruction also lets
    // the controller go first.
    std::unique_ptr<VelmoraController> ctl = std::make_unique<VelmoraController>(clock);

    // Replaces the controller, and with it all axis state, but the clock keeps its time.
    // References obtained from ctl->axis() do not survive this.
    void use(const StageDescription& stage) { ctl = std::make_unique<VelmoraController>(clock, stage); }

    void send(const std::string& line) { ctl->message(line + "\r\n"); }
    // The reply to a line, empty when there is none.
    std::string ask(const std::string& line) {
        // Earlier output is dropped first, so the returned text belongs to this line alone and an
        // ignored line gives an empty string.
        ctl->output().clear();
        send(line);
        return ctl->output();
    }
    // stoll stops at the CR LF, so the ending is checked separately. An empty reply fails the
    // check and then makes stoll throw, which ends the test instead of letting it go on with an
    // invented value.
    long long number(const std::string& query) {
        const std::string reply = ask(query);
        EXPECT_TRUE(reply.size() > 2 && reply.substr(reply.size() - 2) == "\r\n") << query << " -> " << reply;
        return std::stoll(reply);
    }
    long long position(int axis) { return number("Axis" + std::to_string(axis) + ":Position?"); }
    long long operation(int axis) { return number("Axis" + std::to_string(axis) + ":SB1?"); }
    long long limits(int axis) { return number("Axis" + std::to_string(axis) + ":SB2?"); }
    long long motion() { return number("MotionAll?"); }
    // Rounds to whole microseconds, so a product that lands just under an integer does not lose
    // one. The time passes only on the virtual clock.
    void wait(double seconds) { clock.advanceUs(std::llround(seconds * 1e6)); }
};

// Positions are signed with CW positive, so the CCW limit is normally the negative one.
AxisDescription Bounded(int cw, int ccw) {
    AxisDescription a;
    a.cwLimit = cw;
    a.ccwLimit = ccw;
    return a;
}

// --- Profile ---------------------------------------------------------------

struct StepCase {
    const char* what;
    std::string speeds;
    long pulses;
    double seconds;  // worked out by hand from the profile
};

// Each case is sampled 2 ms before and 2 ms after its predicted end. For the first one, the ramps
// cover 220 of 1000 pulses and the other 780 take 0.78 s, giving 1.18 s: the axis must still move
// at 1.178 s and stand on its target at 1.182 s.
TEST_F(Controller, AStepEndsOnItsTargetAfterTheTimeOfItsProfile) {
    const StepCase cases[] = {
        // a = 900 / 0.2 s = 4500 pulses/s^2; each ramp takes 0.2 s over 110 pulses.
        {"trapezoid CW", kDefaults, 1000, 0.2 + 0.78 + 0.2},
        {"trapezoid CCW", kDefaults, -1000, 1.18},
        // 100 pulses: peak^2 = 100^2 + 4500 * 100, so the ramps meet at 678.2 pulses/s.
        {"triangle", kDefaults, 100, 2 * (std::sqrt(460000.0) - 100) / 4500},
        // a = 99 pulses/s^2: ramps of 1 s over 50.4995 pulses, 98.999 pulses at 100 pulses/s.
        {"slow ramp", Block("1", "1000", "100"), 200, 2 + (200 - 2 * 9999 / 198.0) / 100},
        {"no ramp", Block("100", "0", "500"), -250, 0.5},
        {"vanishing ramp", Block("100", "1E-320", "500"), 250, 0.5},
        {"initial above driving", Block("2000", "200", "1000"), 500, 0.5},
        // " 50 ", "25E-1", "+0200": a = 150 / 0.0025 s; ramps of 0.3125 pulses.
        {"typed forms", Block(" 50 ", "25E-1", "+0200"), 100, 0.005 + (100 - 0.625) / 200},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller puts the counter back to 0, so each target equals the pulse count of
        // its own case.
        ctl = std::make_unique<VelmoraController>(clock);
        send(Step(1, c.pulses, c.speeds));
        wait(c.seconds - 0.002);
        EXPECT_EQ(motion(), 1);
        EXPECT_EQ(operation(1), VelmoraController::kInOperation);
        // Magnitudes are compared because the counter runs negative on CCW moves.
        EXPECT_LT(std::llabs(position(1)), std::labs(c.pulses));
        wait(0.004);
        EXPECT_EQ(motion(), 0);
        EXPECT_EQ(operation(1), 0);
        EXPECT_EQ(position(1), c.pulses);
    }
}

// Ramp positions follow 100t + 2250t^2: at 0.1 s that is 32.5, read as 32 because the fraction is
// dropped. The ramp down mirrors it: 1.08 s is 0.1 s before the end, so 1000 - 32.5 = 967.5 reads
// as 967.
TEST_F(Controller, PositionFollowsTheRampsOfATrapezoid) {
    send(Step(2, 1000));
    const std::pair<double, long long> samples[] = {{0.1, 32}, {0.2, 110}, {0.5, 410}, {1.08, 967}, {1.2, 1000}};
    double now = 0;
    for (const auto& [at, expected] : samples) {
        // The sample times count from the start of the move, so only the difference from the
        // previous sample is waited.
        wait(at - now);
        now = at;
        EXPECT_EQ(position(2), expected) << "at " << at << " s";
    }
}

// The clock is not advanced between the command and the queries, so the move must be over within
// the handling of the line itself.
TEST_F(Controller, AStepOfZeroEndsAtOnce) {
    send(Step(1, 0));
    EXPECT_EQ(motion(), 0);
    EXPECT_EQ(position(1), 0);
}

TEST_F(Controller, StopRampsDownFromThePresentSpeed) {
    struct Case {
        const char* what;
        std::string speeds;
        double stopAt;
        long long stopsAt;
        double rampSeconds;
    } const cases[] = {
        // At 2 s: 110 pulses of ramp, then 1.8 s at 1000; the ramp down adds 110.
        {"cruising", kDefaults, 2.0, 2020, 0.2},
        // At 0.1 s the axis runs at 550 after 32.5 pulses; ramping down takes 32.5 more.
        {"ramping up", kDefaults, 0.1, 65, 0.1},
        {"no ramp", Block("100", "0", "1000"), 1.0, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctl = std::make_unique<VelmoraController>(clock);
        send(Jog(1, +1, c.speeds));
        wait(c.stopAt);
        send("Stop");
        // With a ramp, the axis must still be moving 5 ms before the predicted stop. Without one
        // there is no such interval to sample, and Stop has to take effect immediately.
        if (c.rampSeconds > 0) {
            wait(c.rampSeconds - 0.005);
            EXPECT_EQ(motion(), 1);
            EXPECT_LT(position(1), c.stopsAt);
            wait(0.005);
        }
        wait(0.001);
        EXPECT_EQ(motion(), 0);
        EXPECT_EQ(position(1), c.stopsAt);
        EXPECT_EQ(operation(1), 0);
    }
}

// Axis n owns bit n - 1, so axes 1 and 3 give 0b101. The 5000 pulse step takes 5.18 s and is
// therefore still under way when both are queried after 1 s.
TEST_F(Controller, MotionAllHasABitPerMovingAxis) {
    EXPECT_EQ(motion(), 0);
    send(Jog(1, +1));
    send(Step(3, -5000));
    wait(1);
    EXPECT_EQ(motion(), 0b101);
    send("Stop");
    EXPECT_NE(motion(), 0);  // still ramping down
    wait(0.3);
    EXPECT_EQ(motion(), 0);
}

TEST_F(Controller, AMoveCommandForAMovingAxisIsIgnored) {
    send(Step(1, 1000));
    wait(0.5);
    send(Step(1, -1000));
    // Long enough to tell ignoring from queueing: the first step ends at 1.18 s, and a queued step
    // back would be finished at 2.36 s with the counter at 0.
    wait(2);
    EXPECT_EQ(position(1), 1000);
}

// --- Limits -----------------------------------------------------------------

TEST_F(Controller, AJogStopsAtALimitAndTheLimitHoldsTheAxis) {
    StageDescription stage;
    stage.axes[0] = Bounded(3000, -3000);
    stage.axes[1] = Bounded(3000, -3000);
    // Axis 2 has the same hardware limits as axis 1 with software limits inside them, so a jog
    // meets the software limit first. Its 2000 pulses are 220 of ramps and 1780 at full speed,
    // 2.18 s in all.
    stage.axes[1].softCw = 2000;
    stage.axes[1].softCcw = -2000;
    struct Case {
        const char* what;
        int axis, direction;
        long long end;
        double seconds;  // when it gets there
        long long operation, limits;
    } const cases[] = {
        // A hardware limit stops the axis at full speed: 0.2 s of ramp over 110 pulses, then 2890 at 1000.
        {"CW limit", 1, +1, 3000, 3.09, VelmoraController::kLimitStop, VelmoraController::kCwLimit},
        {"CCW limit", 1, -1, -3000, 3.09, VelmoraController::kLimitStop, VelmoraController::kCcwLimit},
        // A software limit is reached with a full ramp down.
        {"CW software limit", 2, +1, 2000, 2.18, VelmoraController::kLimitHold, VelmoraController::kCwSoftLimit},
        {"CCW software limit", 2, -1, -2000, 2.18, VelmoraController::kLimitHold, VelmoraController::kCcwSoftLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(stage);
        send(Jog(c.axis, c.direction));
        wait(c.seconds - 0.005);
        EXPECT_NE(motion(), 0);
        wait(0.01);
        EXPECT_EQ(motion(), 0);
        EXPECT_EQ(position(c.axis), c.end);
        EXPECT_EQ(operation(c.axis), c.operation);
        EXPECT_EQ(limits(c.axis), c.limits);

        // The clock stands still here, so motion() shows that the move was never started, not that
        // it ended early.
        send(Jog(c.axis, c.direction));  // further into the limit: refused
        EXPECT_EQ(motion(), 0);
        EXPECT_EQ(position(c.axis), c.end);

        send(Step(c.axis, -c.direction * 100));  // away from it
        wait(1);
        // Subtracting the direction moves back inside the range from either end: 3000 becomes 2900
        // and -3000 becomes -2900. Leaving the limit must also clear both status registers.
        EXPECT_EQ(position(c.axis), c.end - c.direction * 100);
        EXPECT_EQ(operation(c.axis), 0);
        EXPECT_EQ(limits(c.axis), 0);
    }
}

// The counter is set to 1000 while the axis stands at 0, so the two differ by 1000 from then on.
// The CW sensor at 3000 is reached when the counter reads 4000; had the limit moved with the
// counter, the jog would end at 3000.
TEST_F(Controller, SettingTheCounterLeavesTheSensorsInPlace) {
    StageDescription stage;
    stage.axes[0] = Bounded(3000, -3000);
    use(stage);
    send("Axis1:Position 1000");
    send(Jog(1, +1));
    wait(10);
    EXPECT_EQ(position(1), 4000);
    EXPECT_EQ(limits(1), VelmoraController::kCwLimit);
}

// --- Origin return -------------------------------------------------------------

TEST_F(Controller, OriginReturnEndsAtZeroOnTheSensorInEveryMode) {
    // The sensor at 500 lies CCW of the start at 1500, so odd modes head for it and even modes turn back at
    // the CW limit. Overrunning at F takes the 110 pulses of a ramp; L is 100 pulses/s.
    StageDescription stage;
    stage.axes[0] = Bounded(3000, -3000);
    stage.axes[0].origin = 500;
    stage.axes[0].start = 1500;
    struct Case {
        int mode;
        long long lowest, highest;  // counter during the return
        double seconds;
    } const cases[] = {
        {1, 500, 1500, 1.18},          {2, 500, 3000, 1.59 + 2.68},          {3, 500, 1500, 10},
        {4, 500, 3000, 15 + 25},       {5, 390, 1500, 1.29 + 1.1},           {6, 390, 3000, 1.59 + 2.79 + 1.1},
        {7, -3000, 1500, 4.59 + 3.68}, {8, 500, 3000, 1.59 + 2.68},          {9, -3000, 1500, 4.59 + 35},
        {10, 500, 3000, 1.59 + 25},    {11, -3000, 1500, 4.59 + 3.79 + 1.1}, {12, 390, 3000, 1.59 + 2.79 + 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        use(stage);
        send("Axis1:Memsw0 " + std::to_string(c.mode));
        send(Home(1));
        long long lowest = position(1), highest = lowest;
        double elapsed = 0;
        // Sampling ends 5 ms before the predicted finish so that the zeroed counter does not enter
        // lowest. The turning points at 1.29, 1.59 and 4.59 s are multiples of the 2 ms step, so a
        // sample falls on each extreme.
        while (elapsed < c.seconds - 0.005) {
            wait(0.002);
            elapsed += 0.002;
            const long long p = position(1);
            lowest = std::min(lowest, p);
            highest = std::max(highest, p);
            ASSERT_EQ(motion(), 1) << "at " << elapsed << " s";
        }
        // The count turns 0 in the instant the axis reaches the sensor, so the old count never shows 500
        // itself: a return that never passes the sensor reads as lowest 500.
        EXPECT_EQ(std::min(lowest, 500LL), c.lowest);
        EXPECT_EQ(highest, c.highest);
        wait(0.01);
        EXPECT_EQ(motion(), 0);
        EXPECT_EQ(position(1), 0);
        EXPECT_EQ(operation(1), VelmoraController::kOriginDetected);

        send(Jog(1, +1));  // the counter now reads 0 on the sensor, 2500 pulses from the CW limit
        EXPECT_EQ(operation(1), VelmoraController::kInOperation);
        wait(10);
        EXPECT_EQ(position(1), 2500);
    }
}

// The first step takes 5.18 s, so the axis stands at 5000 when the return begins. The stop leaves
// it at 3980, and the status must be 0 rather than origin detected, since the sensor was not
// reached.
TEST_F(Controller, StopEndsAnOriginReturnWithoutSettingTheCounter) {
    send(Step(1, 5000));
    wait(6);
    send("Axis1:Memsw0 1");
    send(Home(1));
    wait(1);  // 110 pulses of ramp and 800 at F towards the sensor at 0
    send("Stop");
    wait(1);
    EXPECT_EQ(motion(), 0);
    EXPECT_EQ(position(1), 5000 - 910 - 110);
    EXPECT_EQ(operation(1), 0);
}

TEST_F(Controller, AnOriginModeOutsideOneToTwelveIsNotTaken) {
    // A valid mode is set first, so a refused text shows as 7 staying in place, whatever the
    // initial mode is.
    send("Axis1:Memsw0 7");
    for (const char* mode : {"0", "13", "1.5", "-1", "x", "", "1E300"}) {
        send(std::string("Axis1:Memsw0 ") + mode);
        EXPECT_EQ(ctl->axis(1).originMode, 7) << mode;
    }
    send("Axis1:Memsw0  12 ");
    EXPECT_EQ(ctl->axis(1).originMode, 12);
}

// --- Counter -------------------------------------------------------------------

TEST_F(Controller, PositionSetTakesWholeNumbersWithinThirtyTwoBits) {
    const std::pair<const char*, long long> cases[] = {
        {"-250", -250},
        {" 12 ", 12},
        {"+7", 7},
        {"1E3", 1000},
        {"-2147483648", -2147483648LL},
        {"2147483647", 2147483647},
        {"12.5", 5},
        {"1E300", 5},
        {"2147483648", 5},
        {"-2147483649", 5},
        {"x", 5},
        {"", 5},
        {"1,5", 5},
    };
    for (const auto& [text, expected] : cases) {
        send("Axis1:Position 5");
        send(std::string("Axis1:Position ") + text);
        EXPECT_EQ(position(1), expected) << '"' << text << '"';
    }
}

// 2147483647 + 2 is 2147483649, which less 2^32 is -2147483647. The set to 0 arrives with no time
// passed since the step began, so the axis is still moving; if it were taken, the result could not
// be that wrapped value.
TEST_F(Controller, TheCounterWrapsAtThirtyTwoBitsAndIsNotSetDuringAMove) {
    send("Axis1:Position 2147483647");
    send(Step(1, 2));
    send("Axis1:Position 0");  // refused while it moves
    wait(1);
    EXPECT_EQ(position(1), -2147483647);
}

// --- Lines ---------------------------------------------------------------------

TEST_F(Controller, LinesItCannotTakeChangeNothing) {
    const std::string moves[] = {
        "Axis1" + kDefaults + ":Pulse 100:go CW",
        "Axis1" + kDefaults + ":Pulse 100:Go CW ",
        "Axis1" + kDefaults + ":Pulse 100:Go UP",
        "Axis1" + kDefaults + ":Pulse -100:Go CW",
        "Axis1" + kDefaults + ":Pulse 12.5:Go CW",
        "Axis1" + kDefaults + ":Pulse 1E300:Go CW",
        "Axis1" + kDefaults + ":Pulse 100000000:Go CW",
        "Axis1" + kDefaults + ":Pulse :Go CW",
        "Axis1" + Block("0", "200", "1000") + ":Pulse 100:Go CW",
        "Axis1" + Block("100", "200", "1E300") + ":Pulse 100:Go CW",
        "Axis1" + Block("100", "-1", "1000") + ":Pulse 100:Go CW",
        "Axis1" + Block("abc", "200", "1000") + ":Pulse 100:Go CW",
        "Axis1" + Block("1,5", "200", "1000") + ":Pulse 100:Go CW",
        "Axis1" + Block("100", "200", "1000:5") + ":Pulse 100:Go CW",
        "Axis1:Unit 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CW",
        "Axis1:Unit 0:Selsp 0:LSpeed0 100:FSpeed0 1000:Rate0 200:Pulse 100:Go CW",
        "Axis1" + kDefaults + ":GO org",
        "Axis7" + kDefaults + ":Pulse 100:Go CW",
        "Axis1 " + kDefaults + ":Pulse 100:Go CW",
        "Axis01" + kDefaults + ":Pulse 100:Go CW",
    };
    for (const std::string& line : moves) {
        EXPECT_EQ(ask(line), "") << line;
        EXPECT_EQ(motion(), 0) << line;
        EXPECT_EQ(position(1), 0) << line;
    }
    for (const char* query : {"Axis1:sb1?", "Axis1:SB1? ", "Axis1:SB1?:", "motionall?", "MotionAll? ", "Axis9:SB1?"}) {
        EXPECT_EQ(ask(query), "") << query;
    }
    // A well-formed query must still be answered, so the silence before it was refusal and not a
    // controller that had stopped replying.
    EXPECT_EQ(ask("Axis1:SB1?"), "0\r\n");
}

TEST_F(Controller, PulseCountsMayBeTypedInAnyWholeForm) {
    for (const char* pulses : {"0100", "+100", "1E2", " 100 "}) {
        ctl = std::make_unique<VelmoraController>(clock);
        send("Axis1" + kDefaults + ":Pulse " + pulses + ":Go CCW");
        wait(1);
        EXPECT_EQ(position(1), -100) << pulses;
    }
}

// --- Axes without a stage -----------------------------------------------------

TEST_F(Controller, AnAxisWithoutAStageOrSelectionDoesNotMove) {
    StageDescription stage;
    stage.axes[2].connected = false;
    stage.axes[3].selectable = false;
    use(stage);
    EXPECT_EQ(number("Axis3:SB3?"), 1);
    EXPECT_EQ(operation(3), VelmoraController::kLimitStop);
    EXPECT_EQ(limits(3), 3);
    EXPECT_EQ(number("Axis4:SB3?"), 0);
    for (int axis : {3, 4}) {
        send(Jog(axis, +1));
        send(Home(axis));
        EXPECT_EQ(motion(), 0);
        wait(1);
        EXPECT_EQ(position(axis), 0);
    }
    EXPECT_EQ(limits(3), 3);
}

// --- Registers written by hand --------------------------------------------------

TEST_F(Controller, RegistersWrittenByHandAreAnsweredUntilAMoveChangesThem) {
    // The reference writes straight into the controller's state, bypassing the command parser. It
    // stays valid because this test does not replace ctl.
    auto& axis = ctl->axis(2);
    axis.operationStatus = 0x12;
    axis.limitStatus = 5;
    axis.position = 40;
    EXPECT_EQ(operation(2), 0x12);
    EXPECT_EQ(limits(2), 5);
    EXPECT_EQ(position(2), 40);
    send(Step(2, 100));
    wait(1);
    // The step starts from the value written by hand, 40 + 100 = 140, and overwrites the two
    // status registers as it runs.
    EXPECT_EQ(position(2), 140);
    EXPECT_EQ(operation(2), 0);
    EXPECT_EQ(limits(2), 0);

    axis.axisStatus = 2;  // not selectable: the move is refused
    send(Step(2, 100));
    EXPECT_EQ(motion(), 0);

    // Only the flag is set, with no move behind it; bit 4 stands for axis 5, and Stop must clear
    // it without any time passing.
    ctl->axis(5).moving = true;
    EXPECT_EQ(motion(), 0b10000);
    send("Stop");
    EXPECT_EQ(motion(), 0);
}

// --- The default stage ------------------------------------------------------------

TEST_F(Controller, OnTheDefaultStageAJoggingOperatorMeetsEveryStatus) {
    using C = VelmoraController;
    use(orvane::sim::DefaultStage());
    // The second after Stop covers the 0.2 s ramp down from full speed, so the axis is at rest
    // when the lambda returns. If a limit ended the jog earlier, Stop finds nothing to slow down.
    auto jog = [&](int axis, int direction, double seconds) {
        send(Jog(axis, direction));
        wait(seconds);
        send("Stop");
        wait(1);
    };
    EXPECT_EQ(number("Axis4:SB3?") & C::kSelectable, 0);  // U
    EXPECT_EQ(limits(3), 3);                              // Z
    EXPECT_EQ(operation(6), C::kLimitStop);               // W starts on its CCW limit
    EXPECT_EQ(limits(6), C::kCcwLimit);
    EXPECT_EQ(operation(1), 0);

    send(Jog(1, +1));
    wait(1);
    // Only the one bit is compared, so other status bits may be set alongside it during the move.
    EXPECT_EQ(operation(1) & C::kInOperation, C::kInOperation);
    wait(10);
    EXPECT_EQ(operation(1), C::kLimitHold);
    EXPECT_EQ(limits(1), C::kCwSoftLimit);
    jog(1, -1, 15);
    EXPECT_EQ(limits(1), C::kCcwSoftLimit);

    jog(2, +1, 5);
    EXPECT_EQ(operation(2), C::kLimitStop);
    EXPECT_EQ(limits(2), C::kCwLimit);
    jog(2, -1, 5);
    EXPECT_EQ(limits(2), C::kCcwLimit);

    // Starts from the CCW limit on which the previous jog ended, so this also checks that an
    // origin return can leave a limit and that its result replaces the limit stop status.
    send(Home(2));
    wait(5);
    EXPECT_EQ(operation(2), C::kOriginDetected);
    EXPECT_EQ(position(2), 0);
}

}  // namespace
