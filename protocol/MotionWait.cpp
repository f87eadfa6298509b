#include "protocol/MotionWait.h"

#include <string>

#include "protocol/Commands.h"
#include "protocol/Numbers.h"

namespace orvane::protocol {

void MotionWait(link::GpibLink& link, const PanelState& state, const std::function<void()>& pumpEvents) {
    const std::string query = MotionQuery();
    // One reply text for the whole wait: a read that brings no bytes leaves the last answer standing.
    std::string reply;
    for (;;) {
        if (pumpEvents) pumpEvents();
        if (state.bStop) return;
        if (!link.CommandSend(state.iAddress, query)) return;
        if (!link.ReplyReceive(state.iAddress, reply)) return;
        if (NumberParse(reply) == 0.0) return;
    }
}

}  // namespace orvane::protocol
