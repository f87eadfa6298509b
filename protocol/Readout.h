// The status and position readout of the selected axis, and the one command
// that sets an axis's position counter. Toolkit-free: the window writes the
// results into its boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "link/GpibLink.h"
#include "protocol/PanelState.h"

namespace orvane::protocol {

// The texts a status check can write, kept word for word as the operator
// sees them, full stop or none: the CW limit texts end without one, the CCW
// ones with one.
inline constexpr std::string_view kStatusSendError = "GPIB transmission error has occurred.";
inline constexpr std::string_view kStatusReceiveError = "GPIB receiving error has occurred.";
inline constexpr std::string_view kStatusNotSelectable = "Axis selection is impossible.";
inline constexpr std::string_view kStatusInOperation = "In operation";
inline constexpr std::string_view kStatusOriginDetection = "Origin detection";
inline constexpr std::string_view kStatusStoppage = "Stoppage";
inline constexpr std::string_view kStatusNotConnected = "The stage has not been connected.";
inline constexpr std::string_view kStatusCwLimit = "CW limit detection";
inline constexpr std::string_view kStatusCcwLimit = "CCW limit detection.";
inline constexpr std::string_view kStatusCwSoftLimit = "CW software limit detection";
inline constexpr std::string_view kStatusCcwSoftLimit = "CCW software limit detection.";
// A status register whose reply lies beyond its width: no reading, an empty box.
inline constexpr std::string_view kStatusNoReading = "";
// Every text a status check can write.
inline constexpr std::string_view kStatusTexts[] = {
    kStatusSendError,       kStatusReceiveError, kStatusNotSelectable, kStatusInOperation,
    kStatusOriginDetection, kStatusStoppage,     kStatusNotConnected,  kStatusCwLimit,
    kStatusCcwLimit,        kStatusCwSoftLimit,  kStatusCcwSoftLimit,  kStatusNoReading,
};

// The status bits the check looks at; no other bit has an effect. Each mask
// has the width of the status it tests: the axis status is read as a 32-bit
// integer, the operation and limit status as 16-bit ones.
inline constexpr std::int32_t kAxisSelectable = 0x01;  // axis status
inline constexpr std::int16_t kOpInOperation = 0x40;   // operation status
inline constexpr std::int16_t kOpOriginDetection = 0x10;
inline constexpr std::int16_t kOpLimitStop = 0x02;  // either of these two: the limit status decides
inline constexpr std::int16_t kOpLimitHold = 0x04;
inline constexpr std::int16_t kLimitCw = 0x01;  // limit status; CW and CCW together: no stage
inline constexpr std::int16_t kLimitCcw = 0x02;
inline constexpr std::int16_t kLimitCwSoftware = 0x04;
inline constexpr std::int16_t kLimitCcwSoftware = 0x08;

// Asks the controller at iAddress for the axis, operation and (only when the
// operation status points at a limit) limit status of iAxis, and returns the
// text for the status box; nullopt when the limit status names no limit, so
// the box keeps what it shows. The first failed exchange ends the check.
std::optional<std::string_view> StatusCheck(link::LineChannel& link, const PanelState& state);

// True for the two texts of a status check that a failed exchange ended.
bool StatusFailed(std::optional<std::string_view> text);

// The position of iAxis as the controller reports it; nullopt when the query
// could not be sent, its reply not read, or its number lies beyond 32 bits. A failed send is not followed by
// a read, which would only wait out the time-out for a reply never asked for.
std::optional<std::int32_t> PositionGet(link::LineChannel& link, const PanelState& state);

// Sets the position counter of iAxis; the send's result is not looked at.
void PositionSet(link::LineChannel& link, const PanelState& state, std::int32_t position);

}  // namespace orvane::protocol
