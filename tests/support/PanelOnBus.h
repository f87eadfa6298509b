// The panel on a simulated bus (tests/support/SimulatedPanel.h), operated by the
// widget tests as an operator does. The mouse and the keys go through the
// window system's routing (the QWindow overloads of QTest), so the grab and
// double-clicks behave as for an operator.
#pragma once

#include <Qt>

#include <functional>

#include "tests/support/SimulatedPanel.h"
#include "sim/Clock.h"

namespace orvane::support {

// The panel and its bus on a clock that someone else owns (PanelOnBus below owns one).
class PanelOnClock : public SimulatedPanel {
public:
    using SimulatedPanel::SimulatedPanel;

    // Makes the window the active one; true once it is.
    bool activate();

    void press(const char* name, Qt::MouseButton button = Qt::LeftButton);
    void release(const char* name, Qt::MouseButton button = Qt::LeftButton);
    void click(const char* name);
    void key(Qt::Key key);

    // Clicks the named control and, once a modal window has opened (the
    // session opens the set-position dialog after the click has returned),
    // runs use on it inside its modal display; use must hide or close it.
    // True when use ran and the modal window is gone again.
    bool clickIntoModal(const char* name, const std::function<void(QWidget& modal)>& use);
    // Serves the window's events until the session is idle and nothing is pending.
    void settle();
};

// The panel on a bus of its own, on a clock of its own: the virtual clock
// unless a test asks for another.
template <typename ClockT = sim::VirtualClock>
class PanelOnBus : public detail::OwnClock<ClockT>, public PanelOnClock {
public:
    explicit PanelOnBus(const BusSetup& setup = {}) : PanelOnClock(this->clock, setup) {}
    using detail::OwnClock<ClockT>::clock;
};

}  // namespace orvane::support
