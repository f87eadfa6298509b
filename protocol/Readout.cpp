#include "protocol/Readout.h"

#include <string>

#include "protocol/Commands.h"
#include "protocol/Numbers.h"

namespace orvane::protocol {

std::optional<std::string_view> StatusCheck(link::GpibLink& link, const PanelState& state) {
    // One reply text for the whole check: a receive that brings no byte
    // leaves the previous reply of this check (or nothing) in place.
    std::string reply;
    // One query: nullopt when it went through, else the error text.
    auto query = [&](const std::string& line) -> std::optional<std::string_view> {
        if (!link.CommandSend(state.iAddress, line)) return kStatusSendError;
        if (!link.ReplyReceive(state.iAddress, reply)) return kStatusReceiveError;
        return std::nullopt;
    };

    if (auto error = query(AxisStatusQuery(state.iAxis))) return error;
    const std::int32_t axisStatus = Int32Round(NumberParse(reply));
    if ((axisStatus & 0x01) == 0) return kStatusNotSelectable;

    if (auto error = query(OperationStatusQuery(state.iAxis))) return error;
    const std::int16_t operation = Int16Round(NumberParse(reply));
    if (operation & 0x40) return kStatusInOperation;
    if (operation & 0x10) return kStatusOriginDetection;
    if ((operation & (0x02 | 0x04)) == 0) return kStatusStoppage;

    if (auto error = query(LimitStatusQuery(state.iAxis))) return error;
    const std::int16_t limit = Int16Round(NumberParse(reply));
    if ((limit & 0x03) == 0x03) return kStatusNotConnected;
    if (limit & 0x01) return kStatusCwLimit;
    if (limit & 0x02) return kStatusCcwLimit;
    if (limit & 0x04) return kStatusCwSoftLimit;
    if (limit & 0x08) return kStatusCcwSoftLimit;
    return std::nullopt;
}

std::int32_t PositionGet(link::GpibLink& link, const PanelState& state) {
    std::string reply;
    link.CommandSend(state.iAddress, PositionQuery(state.iAxis));
    if (!link.ReplyReceive(state.iAddress, reply)) return 0;
    return Int32Round(NumberParse(reply));
}

void PositionSet(link::GpibLink& link, const PanelState& state, std::int32_t position) {
    link.CommandSend(state.iAddress, PositionSetCommand(state.iAxis, position));
}

}  // namespace orvane::protocol
