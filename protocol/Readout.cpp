#include "protocol/Readout.h"

#include <string>

#include "protocol/Commands.h"
#include "protocol/Numbers.h"

namespace orvane::protocol {

std::optional<std::string_view> StatusCheck(link::LineChannel& link, const PanelState& state) {
    // One reply text for the whole check: a receive that brings no byte
    // leaves the previous reply of this check (or nothing) in place.
    std::string reply;
    // One query: nullopt when it went through, else the error text.
    // The address is read once for a query and its reply: where the window
    // goes on serving its events during an exchange, the list may be turned
    // between the two, and the reply is read where the query went.
    auto query = [&](const std::string& line) -> std::optional<std::string_view> {
        const std::int16_t address = state.iAddress;
        if (!link.CommandSend(address, line)) return kStatusSendError;
        if (!link.ReplyReceive(address, reply)) return kStatusReceiveError;
        return std::nullopt;
    };

    // A register beyond its width is no reading: the box shows none rather
    // than bits of a value the controller never sent, and nothing more is asked.
    if (auto error = query(AxisStatusQuery(state.iAxis))) return error;
    const std::optional<std::int32_t> axisStatus = Int32Reading(NumberParse(reply));
    if (!axisStatus) return kStatusNoReading;
    if ((*axisStatus & kAxisSelectable) == 0) return kStatusNotSelectable;

    if (auto error = query(OperationStatusQuery(state.iAxis))) return error;
    const std::optional<std::int16_t> operationRead = Int16Reading(NumberParse(reply));
    if (!operationRead) return kStatusNoReading;
    const std::int16_t operation = *operationRead;
    if (operation & kOpInOperation) return kStatusInOperation;
    if (operation & kOpOriginDetection) return kStatusOriginDetection;
    if ((operation & (kOpLimitStop | kOpLimitHold)) == 0) return kStatusStoppage;

    if (auto error = query(LimitStatusQuery(state.iAxis))) return error;
    const std::optional<std::int16_t> limitRead = Int16Reading(NumberParse(reply));
    if (!limitRead) return kStatusNoReading;
    const std::int16_t limit = *limitRead;
    if ((limit & (kLimitCw | kLimitCcw)) == (kLimitCw | kLimitCcw)) return kStatusNotConnected;
    if (limit & kLimitCw) return kStatusCwLimit;
    if (limit & kLimitCcw) return kStatusCcwLimit;
    if (limit & kLimitCwSoftware) return kStatusCwSoftLimit;
    if (limit & kLimitCcwSoftware) return kStatusCcwSoftLimit;
    return std::nullopt;
}

bool StatusFailed(std::optional<std::string_view> text) {
    return text == kStatusSendError || text == kStatusReceiveError;
}

std::optional<std::int32_t> PositionGet(link::LineChannel& link, const PanelState& state) {
    std::string reply;
    const std::int16_t address = state.iAddress;
    if (!link.CommandSend(address, PositionQuery(state.iAxis))) return std::nullopt;
    if (!link.ReplyReceive(address, reply)) return std::nullopt;
    // A position beyond 32 bits is none: clamped, it would show a position the axis is not at.
    return Int32Reading(NumberParse(reply));
}

void PositionSet(link::LineChannel& link, const PanelState& state, std::int32_t position) {
    link.CommandSend(state.iAddress, PositionSetCommand(state.iAxis, position));
}

}  // namespace orvane::protocol
