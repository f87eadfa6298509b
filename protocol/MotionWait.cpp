#include "protocol/MotionWait.h"

#include <string>

#include "protocol/Commands.h"
#include "protocol/Numbers.h"
#include "protocol/Readout.h"

namespace orvane::protocol {

std::optional<std::string_view> WaitFailure(WaitEnd end) {
    if (end == WaitEnd::SendFailed) return kStatusSendError;
    if (end == WaitEnd::ReceiveFailed) return kStatusReceiveError;
    return std::nullopt;
}

WaitEnd MotionWait(link::LineChannel& link, std::int16_t address, const Truth& bStop,
                   const std::function<void()>& pumpEvents) {
    const std::string query = MotionQuery();
    std::string reply;
    for (;;) {
        if (pumpEvents) pumpEvents();
        if (bStop) return WaitEnd::Stopped;
        // A Stop can come in while an exchange is under way, where the
        // exchanges run apart from the window: it ends the wait there.
        const bool sent = link.CommandSend(address, query);
        if (bStop) return WaitEnd::Stopped;
        if (!sent) return WaitEnd::SendFailed;
        // A reply without a byte is a failed read (the link says so), never
        // an earlier answer taken again nor a 0 that would end the wait.
        const bool read = link.ReplyReceive(address, reply);
        if (bStop) return WaitEnd::Stopped;
        if (!read) return WaitEnd::ReceiveFailed;
        if (NumberParse(reply) == 0.0) return WaitEnd::Ended;
    }
}

}  // namespace orvane::protocol
