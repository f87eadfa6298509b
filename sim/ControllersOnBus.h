// A Velmora controller at each listener address of a simulated bus, each
// driving its own copy of one stage: what the simulator program, the
// simulated GPIB library and the panel's tests put on a bus.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/Clock.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

namespace orvane::sim {

class ControllersOnBus {
public:
    // Attaches the controllers to bus, which must outlive this; recording
    // false switches their records off for a long run.
    ControllersOnBus(SimBus& bus, const Clock& clock, const std::vector<std::uint16_t>& addresses,
                     const StageDescription& stage, bool recording = true);
    // Detaches them again.
    ~ControllersOnBus();
    ControllersOnBus(const ControllersOnBus&) = delete;
    ControllersOnBus& operator=(const ControllersOnBus&) = delete;

    // The controller at that address; null where there is none.
    VelmoraController* at(std::uint16_t address);

private:
    SimBus& bus_;
    std::map<std::uint16_t, std::unique_ptr<VelmoraController>> controllers_;
};

}  // namespace orvane::sim
