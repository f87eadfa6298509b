#include "tests/support/SimulatedPanel.h"

#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace orvane::support {

void BusTap::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count, std::int32_t eotmode) {
    ++transfers;
    if (beforeSend && buffer && count > 0) {
        std::string_view line(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        if (line.ends_with("\r\n")) line.remove_suffix(2);
        beforeSend(line);
    }
    PassThroughDriver::Send(board, addr, buffer, count, eotmode);
}

void BusTap::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                     std::int32_t termination) {
    ++transfers;
    PassThroughDriver::Receive(board, addr, buffer, count, termination);
    if (afterReceive) afterReceive();
}

SimulatedPanel::SimulatedPanel(sim::Clock& clock, const BusSetup& setup)
    : bus(clock),
      route_(setup.route ? setup.route(bus, clock) : nullptr),
      tap(route_ ? *route_ : static_cast<driver::Driver&>(bus)),
      controllers_(bus, clock, setup.listeners, setup.stage, setup.recording) {
    bus.setRecording(setup.recording);
    window = std::make_unique<panel::OrvaneControl>(
        tap,
        [this](QWidget* parent, const QString& text) {
            messages.push_back(text);
            if (onMessage) onMessage(parent, text);
        },
        setup.sessionThread ? panel::OrvaneControl::Serving::SessionThread
                            : panel::OrvaneControl::Serving::WindowThread);
}

// The window goes first: its teardown may still run a handler that talks to
// the bus. A route's serving thread ends next, before the controllers go.
SimulatedPanel::~SimulatedPanel() {
    window.reset();
    route_.reset();
}

sim::VelmoraController& SimulatedPanel::controller(std::uint16_t address) {
    sim::VelmoraController* controller = controllers_.at(address);
    if (!controller) {
        std::fprintf(stderr, "no controller at address %u\n", static_cast<unsigned>(address));
        std::abort();
    }
    return *controller;
}

bool SimulatedPanel::start() {
    if (!window->Start()) return false;
    bus.clearCalls();
    return true;
}

void SimulatedPanel::Missing(const char* name) {
    std::fprintf(stderr, "the window has no control %s of that kind\n", name);
    std::abort();
}

QLineEdit* SimulatedPanel::box(const char* name) const { return find<QLineEdit>(name); }

QTimer* SimulatedPanel::timer() const { return find<QTimer>("Timer1"); }

QWindow* SimulatedPanel::handle() const { return window->windowHandle(); }

QPoint SimulatedPanel::at(const char* name, std::optional<QPoint> inside) const {
    QWidget* control = find(name);
    return control->mapTo(window.get(), inside.value_or(control->rect().center()));
}

void SimulatedPanel::tick() {
    if (!QMetaObject::invokeMethod(timer(), "timeout")) {
        std::fprintf(stderr, "Timer1 did not time out\n");
        std::abort();
    }
}

void SimulatedPanel::refresh() { window->Timer1_Timer(); }

std::vector<std::string> SimulatedPanel::lines() const {
    std::vector<std::string> out;
    for (const auto& c : bus.calls()) {
        if (c.call == sim::Call::Send) out.push_back(c.line());
    }
    return out;
}

std::vector<std::string> SimulatedPanel::linesTo() const {
    std::vector<std::string> out;
    for (const auto& c : bus.calls()) {
        if (c.call == sim::Call::Send) out.push_back(std::to_string(c.args[1]) + " " + c.line());
    }
    return out;
}

}  // namespace orvane::support
