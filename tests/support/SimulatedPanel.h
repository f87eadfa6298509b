// The main window on a simulated bus, as the benchmark and the widget tests
// run it: Velmora controllers at their addresses, the window talking to the
// bus through a tap that notes the transfers, the message boxes recorded
// instead of shown, and the window's controls found by their names. How the
// controls are operated is the business of each user: the tests go through
// QTest (tests/support/PanelOnBus.h), the benchmark posts its own events, so
// that no program needs the test library.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "panel/OrvaneControl.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

class QLineEdit;
class QTimer;
class QWidget;
class QWindow;

namespace orvane::support {

// The address of the controller where a set-up names no other.
inline constexpr std::uint16_t kAddress = 7;

// What stands on the bus.
struct BusSetup {
    sim::StageDescription stage = sim::PlainStage();  // every controller's
    std::vector<std::uint16_t> listeners{kAddress};   // a controller at each
    bool recording = true;  // the bus's and the controllers' records; a long run switches them off
    // The way from the window to the bus where it is not the bus itself (an
    // adapter driver and a simulated adapter serving the bus, say); made
    // before the window, handed the bus it must reach and the bus's clock.
    // It must not reach the bus before the window starts: the controllers
    // are attached after it is made.
    std::function<std::unique_ptr<driver::Driver>(sim::SimBus& bus, sim::Clock& clock)> route = nullptr;
    // The session served on a thread of its own, as the programs run it;
    // else at once on the window's thread, where nothing runs in between.
    bool sessionThread = false;
};

// Hands every call on to the bus and notes the transfers on the way.
class BusTap final : public driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;

    int transfers = 0;  // sends and receives handed on
    // Runs with each line, without its CR LF, before the bus gets it.
    std::function<void(std::string_view line)> beforeSend;
    // Runs once the bus has served each receive.
    std::function<void()> afterReceive;

    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override;
};

// The panel and its bus on a clock that someone else owns (OwnClock below
// holds one for a class that derives from both). A control the window does
// not have is a fault of the caller: the run ends there, naming it.
class SimulatedPanel {
public:
    SimulatedPanel(sim::Clock& clock, const BusSetup& setup);
    virtual ~SimulatedPanel();
    SimulatedPanel(const SimulatedPanel&) = delete;
    SimulatedPanel& operator=(const SimulatedPanel&) = delete;

    sim::SimBus bus;

private:
    std::unique_ptr<driver::Driver> route_;  // null: the window talks to the bus itself

public:
    BusTap tap;
    std::vector<QString> messages;  // the texts of the message boxes, in the order shown
    // Runs once a box is recorded, while the panel waits for it to close.
    std::function<void(QWidget* parent, const QString& text)> onMessage;
    std::unique_ptr<panel::OrvaneControl> window;

    // The controller at that address of the set-up.
    sim::VelmoraController& controller(std::uint16_t address = kAddress);

    // Runs the window's start-up; true when it was shown, and then the record of calls starts afresh.
    bool start();

    template <typename T = QWidget>
    T* find(const char* name) const {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        if (!control) Missing(name);
        return control;
    }
    QLineEdit* box(const char* name) const;
    QTimer* timer() const;
    QWindow* handle() const;

    // A point of a control in the window's coordinates; its centre unless given.
    QPoint at(const char* name, std::optional<QPoint> inside = std::nullopt) const;
    // One tick of Timer1, as its timeout would run it, whether or not the
    // timer runs: the session refreshes for it while the timer runs for it.
    void tick();
    // The refresh itself, as the start-up runs it.
    void refresh();

    // The lines sent, in order.
    std::vector<std::string> lines() const;
    // The lines sent, each as "<address> <line>".
    std::vector<std::string> linesTo() const;

private:
    [[noreturn]] static void Missing(const char* name);

    sim::ControllersOnBus controllers_;
};

namespace detail {
// Owns the clock ahead of the bus and the controllers that run on it: a
// panel on a clock of its own derives from this first.
template <typename ClockT>
struct OwnClock {
    ClockT clock;
};
}  // namespace detail

}  // namespace orvane::support
