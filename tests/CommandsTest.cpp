#include "protocol/Commands.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::protocol;

const SpeedTexts kDefaults{"100", "200", "1000"};

TEST(Commands, EveryLineOfTheCommandSet) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {ContinuousMoveCommand(1, kDefaults, 0),
         "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW"},
        {ContinuousMoveCommand(4, kDefaults, 1),
         "Axis4:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CCW"},
        {StepMoveCommand(1, kDefaults, "100", 1),
         "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CCW"},
        {StepMoveCommand(2, kDefaults, "100", 1),
         "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CCW"},
        {StepMoveCommand(3, kDefaults, "5", 0),
         "Axis3:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 5:Go CW"},
        {OriginModeCommand(3, 4), "Axis3:Memsw0 4"},
        {OriginModeCommand(6, 12), "Axis6:Memsw0 12"},
        {OriginReturnCommand(3, kDefaults), "Axis3:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:GO ORG"},
        {StopCommand(), "Stop"},
        {AxisStatusQuery(2), "Axis2:SB3?"},
        {OperationStatusQuery(2), "Axis2:SB1?"},
        {LimitStatusQuery(2), "Axis2:SB2?"},
        {PositionQuery(1), "Axis1:Position?"},
        {PositionSetCommand(1, -250), "Axis1:Position -250"},
        {PositionSetCommand(5, 0), "Axis5:Position 0"},
        {MotionQuery(), "MotionAll?"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(Commands, EntryTextsGoInAsTyped) {
    const SpeedTexts typed{" 50 ", "+0200", "25E-1"};
    EXPECT_EQ(StepMoveCommand(1, typed, "+007", 0),
              "Axis1:Unit 0:Selsp 0:LSpeed0  50 :Rate0 +0200:FSpeed0 25E-1:Pulse +007:Go CW");
}

TEST(Commands, AnyIndexButZeroIsTheMinusButton) {
    EXPECT_EQ(DirectionWord(0), "CW");
    EXPECT_EQ(DirectionWord(1), "CCW");
    EXPECT_EQ(DirectionWord(-1), "CCW");
}

}  // namespace
