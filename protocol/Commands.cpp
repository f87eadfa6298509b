#include "protocol/Commands.h"

#include "protocol/Numbers.h"

namespace orvane::protocol {

namespace {

std::string AxisPrefix(std::int16_t axis) { return "Axis" + PlainDecimal(axis); }

// In LSpeed0, Rate0 and FSpeed0 the 0 belongs to the controller's keyword; the blank and the value follow it.
std::string SpeedBlock(const SpeedTexts& s) {
    std::string block = ":Unit 0:Selsp 0:LSpeed0 ";
    block.append(s.initialSpeed);
    block += ":Rate0 ";
    block.append(s.rate);
    block += ":FSpeed0 ";
    block.append(s.drivingSpeed);
    return block;
}

}  // namespace

std::string_view DirectionWord(std::int16_t buttonIndex) { return buttonIndex == 0 ? "CW" : "CCW"; }

std::string ContinuousMoveCommand(std::int16_t axis, const SpeedTexts& speeds, std::int16_t buttonIndex) {
    std::string line = AxisPrefix(axis) + SpeedBlock(speeds) + ":Pulse 99999999:GO ";
    line.append(DirectionWord(buttonIndex));
    return line;
}

std::string StepMoveCommand(std::int16_t axis, const SpeedTexts& speeds, std::string_view amount,
                            std::int16_t buttonIndex) {
    std::string line = AxisPrefix(axis) + SpeedBlock(speeds) + ":Pulse ";
    line.append(amount);
    line += ":Go ";  // kept word for word: the step move says "Go" where the other moves say "GO"
    line.append(DirectionWord(buttonIndex));
    return line;
}

std::string OriginModeCommand(std::int16_t axis, std::int32_t originMode) {
    return AxisPrefix(axis) + ":Memsw0 " + PlainDecimal(originMode);
}

std::string OriginReturnCommand(std::int16_t axis, const SpeedTexts& speeds) {
    return AxisPrefix(axis) + SpeedBlock(speeds) + ":GO ORG";
}

std::string StopCommand() { return "Stop"; }

std::string AxisStatusQuery(std::int16_t axis) { return AxisPrefix(axis) + ":SB3?"; }

std::string OperationStatusQuery(std::int16_t axis) { return AxisPrefix(axis) + ":SB1?"; }

std::string LimitStatusQuery(std::int16_t axis) { return AxisPrefix(axis) + ":SB2?"; }

std::string PositionQuery(std::int16_t axis) { return AxisPrefix(axis) + ":Position?"; }

std::string PositionSetCommand(std::int16_t axis, std::int32_t position) {
    return AxisPrefix(axis) + ":Position " + PlainDecimal(position);
}

std::string MotionQuery() { return "MotionAll?"; }

}  // namespace orvane::protocol
