// A session of the GPIB link over a route to a simulated bus, for the tests
// that prove a route (an adapter, a gateway) against the bus itself: the
// devices on a bus of their own, the link's pauses on the bus's clock, and
// what each step of a session gave.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/Escape.h"
#include "driver/PassThroughDriver.h"
#include "link/GpibLink.h"
#include "sim/Clock.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"
#include "tests/support/BusTrace.h"
#include "tests/support/ScriptedDevice.h"

namespace orvane::support {

// Velmora controllers at 3 and 7 and a scripted device at 9, on a bus of their own.
struct Stand {
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::VelmoraController at3{clock, sim::PlainStage()};
    sim::VelmoraController at7{clock, sim::PlainStage()};
    sim::ScriptedDevice at9;

    Stand() {
        bus.attach(3, at3);
        bus.attach(7, at7);
        bus.attach(9, at9);
    }

    // The transfers the devices saw, as a trace shows them; a route's own
    // searches and set-up are not transfers.
    std::vector<std::string> transfers() const { return Trace(bus); }
};

// The link's pauses pass on the stand's clock, as they do on the simulated
// bus itself. (Where a moving axis is still depends on when the route
// passed each line on, which the host does not wait for: the sessions ask
// no position of a moving axis.)
class PausesOnClock final : public driver::PassThroughDriver {
public:
    PausesOnClock(driver::Driver& inner, sim::Clock& clock) : PassThroughDriver(inner), clock_(clock) {}
    void Sleep(std::uint32_t ms) override { clock_.sleepMs(ms); }

private:
    sim::Clock& clock_;
};

struct Exchange {
    std::int16_t address;
    std::string line;
    bool query;
};

// The link's side of a session: what each step gave, from the opening to the close.
inline std::vector<std::string> Session(link::GpibLink& link, const std::vector<Exchange>& exchanges) {
    std::vector<std::string> said;
    std::int16_t board = -1;
    const auto opened = link.BusOpen(board);
    std::string listeners;
    for (auto a : opened.listeners) listeners += " " + std::to_string(a);
    said.push_back("open " + std::to_string(static_cast<int>(opened.outcome)) + listeners);
    for (const auto& e : exchanges) {
        said.push_back("send " + std::to_string(link.CommandSend(e.address, e.line) == True));
        if (!e.query) continue;
        std::string text = "(none)";
        const bool ok = link.ReplyReceive(e.address, text) == True;
        said.push_back("receive " + std::to_string(ok) + " " + driver::EscapeBytes(text));
    }
    link.BusClose(board);
    return said;
}

// Opens the bus through the link; the outcome.
inline link::BusOpenOutcome Open(link::GpibLink& link) {
    std::int16_t board = -1;
    return link.BusOpen(board).outcome;
}

// The wall time since start.
inline std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace orvane::support
