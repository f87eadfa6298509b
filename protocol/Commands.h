// The lines of the Velmora controller's command set. Each builder joins the
// pieces of one line; entry texts go in exactly as the operator typed them,
// and only the axis number, the origin mode and the position are formatted
// (plain decimal). No builder adds a line end: the link appends CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::protocol {

// The three speed entries of a move, as typed: initial speed L,
// acceleration rate R, driving speed F.
struct SpeedTexts {
    std::string_view initialSpeed;
    std::string_view rate;
    std::string_view drivingSpeed;
};

// The direction word of a move button: index 0 is the plus button.
std::string_view DirectionWord(std::int16_t buttonIndex);

// Axis<n>:Unit 0:Selsp 0:LSpeed0 <L>:Rate0 <R>:FSpeed0 <F>:Pulse 99999999:GO <CW|CCW>
std::string ContinuousMoveCommand(std::int16_t axis, const SpeedTexts& speeds, std::int16_t buttonIndex);
// Axis<n>:Unit 0:Selsp 0:LSpeed0 <L>:Rate0 <R>:FSpeed0 <F>:Pulse <amount>:Go <CW|CCW>
std::string StepMoveCommand(std::int16_t axis, const SpeedTexts& speeds, std::string_view amount,
                            std::int16_t buttonIndex);
// Axis<n>:Memsw0 <mode>
std::string OriginModeCommand(std::int16_t axis, std::int32_t originMode);
// Axis<n>:Unit 0:Selsp 0:LSpeed0 <L>:Rate0 <R>:FSpeed0 <F>:GO ORG
std::string OriginReturnCommand(std::int16_t axis, const SpeedTexts& speeds);
// Stop
std::string StopCommand();
// Axis<n>:SB3?
std::string AxisStatusQuery(std::int16_t axis);
// Axis<n>:SB1?
std::string OperationStatusQuery(std::int16_t axis);
// Axis<n>:SB2?
std::string LimitStatusQuery(std::int16_t axis);
// Axis<n>:Position?
std::string PositionQuery(std::int16_t axis);
// Axis<n>:Position <position>
std::string PositionSetCommand(std::int16_t axis, std::int32_t position);
// MotionAll?
std::string MotionQuery();

}  // namespace orvane::protocol
