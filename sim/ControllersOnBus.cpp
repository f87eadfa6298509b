#include "sim/ControllersOnBus.h"

namespace orvane::sim {

ControllersOnBus::ControllersOnBus(SimBus& bus, const Clock& clock, const std::vector<std::uint16_t>& addresses,
                                   const StageDescription& stage, bool recording)
    : bus_(bus) {
    for (const std::uint16_t address : addresses) {
        auto& controller = controllers_[address];
        controller = std::make_unique<VelmoraController>(clock, stage);
        controller->setRecording(recording);
        bus_.attach(address, *controller);
    }
}

ControllersOnBus::~ControllersOnBus() {
    for (const auto& [address, controller] : controllers_) bus_.detach(address);
}

VelmoraController* ControllersOnBus::at(std::uint16_t address) {
    const auto found = controllers_.find(address);
    return found == controllers_.end() ? nullptr : found->second.get();
}

}  // namespace orvane::sim
