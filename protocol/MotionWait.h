// The wait for the end of a step move or an origin return: poll the
// controller until it reports that no axis moves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "link/GpibLink.h"
#include "link/Truth.h"

namespace orvane::protocol {

// How a wait ended.
enum class WaitEnd {
    Stopped,        // bStop was set
    Ended,          // the controller answered 0: nothing moves
    SendFailed,     // a poll could not be sent
    ReceiveFailed,  // its reply could not be read
};

// The status text for a wait that a failed poll ended; nullopt for the others.
std::optional<std::string_view> WaitFailure(WaitEnd end);

// Each pass runs pumpEvents once, then leaves when bStop is set, sends
// "MotionAll?" to address, leaves when the send or the read of the reply
// fails, and leaves when the reply reads as 0. address is the controller
// that got the move, whatever the address list says by then: another
// controller's 0 says nothing of this one's axis. The handlers that the pump
// runs may set bStop, so it is read after every pump; the pump never runs
// between the query and its reply. The link's pauses pace the loop.
WaitEnd MotionWait(link::LineChannel& link, std::int16_t address, const Truth& bStop,
                   const std::function<void()>& pumpEvents);

}  // namespace orvane::protocol
