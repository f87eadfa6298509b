// The panel state, owned by the session (protocol/PanelSession) for the
// whole run, read and written by the protocol routines it calls, and never
// by the window.
#pragma once

#include <cstdint>

#include "link/Truth.h"

namespace orvane::protocol {

struct PanelState {
    Truth bMoving = False;      // a step move or origin return is being awaited
    Truth bStop = False;        // Stop was clicked since the last press of a move button
    std::int16_t iBoard = 0;    // descriptor of "GPIB0", set when the bus opens
    std::int16_t iAddress = 0;  // the controller's address, read at every exchange
    std::int16_t iAxis = 1;     // selected axis, 1 to 6 for X to W
};

}  // namespace orvane::protocol
