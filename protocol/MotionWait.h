// The wait for the end of a step move or an origin return: poll the
// controller until it reports that no axis moves.
#pragma once

#include <functional>

#include "link/GpibLink.h"
#include "protocol/PanelState.h"

namespace orvane::protocol {

// Each pass runs pumpEvents once, then leaves when state.bStop is set, sends
// "MotionAll?" to state.iAddress, leaves when the send or the read of the
// reply fails, and leaves when the reply reads as 0. The handlers that the
// pump runs may change state (Stop, the address list), so it is read afresh
// after every pump; the pump never runs between the query and its reply.
// An empty reply keeps the previous one, and the first pass starts from an
// empty text, which reads as 0. The link's pauses pace the loop.
void MotionWait(link::GpibLink& link, const PanelState& state, const std::function<void()>& pumpEvents);

}  // namespace orvane::protocol
