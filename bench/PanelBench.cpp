// How much the panel spends on top of the pauses the bus makes it take, and
// how fast an operator's Stop reaches the bus, as the programs run it: the
// real window (offscreen) with its session serving the bus on a thread of
// its own, on the simulated bus with the real clock, or through a simulated
// adapter, gateway or VISA library in front of it. It prints one line per
// figure, "name value", then holds the figures that have a bound to it: one
// that is exceeded is named on standard error and the run exits 1, as it
// does when a step of it goes wrong.
//
// Every send and every receive waits 10 ms before its transfer, so the
// figures are given against that: a ratio of 1.00 means the panel costs
// nothing beyond the pauses. A Stop or a jog's release goes out once the
// exchange under way has ended (a query's send and its reply), so its
// latency is given against its floor: the rest of that exchange, then
// Stop's own pause.
//
// The operator's clicks and releases that must land at random moments come
// from a second thread as mouse events posted to the window, the way the
// window system queues them. Meanwhile the window's thread serves its event
// loop, as the programs' does; the bench waits for a result by serving that
// loop until the session has handed the driver what it waits for, or is idle
// with what it handed the window delivered.
//
// Beside the panel: one raw query (a line and its reply, no pauses) through
// the simulated gateway by our VXI-11 driver, against the same query by the
// third-party Python VISA client (pyvisa with pyvisa-py) through the same
// gateway; `orvane-bench --raw-query` runs that comparison alone.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/SimulatedPanel.h"
#include "driver/PassThroughDriver.h"
#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/vxi11/Vxi11Driver.h"
#include "driver/vxi11/Vxi11Target.h"
#include "panel/MoveButton.h"
#include "panel/OrvaneControl.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/adapter/AdapterServer.h"
#include "sim/adapter/SimAdapter.h"
#include "sim/vxi11/GatewayServer.h"
#include "sim/vxi11/SimGateway.h"

#include "driver/visa/VisaDriver.h"
#include "tests/sim_visa/SimVisaControl.h"

#include <asio.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kPauseMs = 10.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Every figure printed, for the bounds.
std::map<std::string, double> figures;

void Print(const std::string& name, double value) {
    figures[name] = value;
    std::printf("%s %.3f\n", name.c_str(), value);
    std::fflush(stdout);
}

void PrintSpread(const std::string& name, const std::vector<double>& values) {
    Print(name + "_p50", Percentile(values, 50));
    Print(name + "_p99", Percentile(values, 99));
}

// ---- Waiting on the window's thread ---------------------------------------------------------

// Serves the window's events until done() holds; exits naming what, when
// that takes longer than limit. The session's thread ends an action without
// a word to the window, so the loop also looks again every millisecond.
void ServeUntil(const std::function<bool()>& done, const std::string& what, Clock::duration limit = 10s) {
    const auto end = Clock::now() + limit;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.start(1);
    while (!done()) {
        if (Clock::now() > end) Fail(what + ": not done in time");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Serves the window's events until the panel is at rest: its session idle,
// what the session handed the window delivered, and the refresh timer
// stopped (after a Stop it runs on while the axis ramps down).
void Settle(const orvane::support::SimulatedPanel& panel, const std::string& what) {
    ServeUntil(
        [&panel] {
            if (!panel.window->idle()) return false;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return panel.window->idle() && !panel.timer()->isActive();
        },
        what + ": the panel did not come to rest");
}

// ---- The ways to the bus --------------------------------------------------------------------

// A way from the window to the bus, with a knob for a controller slow to
// answer: every reply comes that many milliseconds late.
class Way : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    virtual void repliesLate(std::uint32_t ms) = 0;
};

// The bus itself; a late reply waits in the driver before the bus is read.
class OnBus final : public Way {
public:
    explicit OnBus(orvane::sim::SimBus& bus) : Way(bus) {}
    void repliesLate(std::uint32_t ms) override { lateMs_ = ms; }
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        if (const std::uint32_t ms = lateMs_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        PassThroughDriver::Receive(board, addr, buffer, count, termination);
    }

private:
    std::atomic<std::uint32_t> lateMs_{0};
};

// A simulated Prologix on loopback TCP in front of the bus, and the adapter
// driver that reaches it: the way a panel through an Ethernet adapter runs.
class ThroughPrologix final : public Way {
public:
    explicit ThroughPrologix(orvane::sim::SimBus& bus) : ThroughPrologix(std::make_unique<Parts>(bus)) {}
    void repliesLate(std::uint32_t ms) override {
        parts_->server->withBus([&] { parts_->adapter.setReplyDelay(ms); });
    }

private:
    struct Parts {
        orvane::sim::SimAdapter adapter;
        std::unique_ptr<orvane::sim::AdapterServer> server;
        std::unique_ptr<orvane::driver::AdapterDriver> driver;
        explicit Parts(orvane::sim::SimBus& bus)
            : adapter(bus, orvane::driver::AdapterKind::Prologix,
                      [&bus](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); }),
              server(orvane::sim::AdapterServer::tcp(adapter, "127.0.0.1", 0)),
              driver(std::make_unique<orvane::driver::AdapterDriver>(
                  orvane::driver::ParseAdapterTarget("prologix:" + server->address()).value())) {}
    };
    explicit ThroughPrologix(std::unique_ptr<Parts> parts) : Way(*parts->driver), parts_(std::move(parts)) {}
    std::unique_ptr<Parts> parts_;
};

// A simulated VXI-11 gateway on loopback TCP in front of the bus, and the
// driver that reaches it: the way a panel through a LAN/GPIB gateway runs.
class ThroughGateway final : public Way {
public:
    explicit ThroughGateway(orvane::sim::SimBus& bus) : ThroughGateway(std::make_unique<Parts>(bus)) {}
    void repliesLate(std::uint32_t ms) override {
        parts_->server->withBus([&] { parts_->gateway.setReplyDelay(ms); });
    }

private:
    struct Parts {
        orvane::sim::vxi11::SimGateway gateway;
        std::unique_ptr<orvane::sim::vxi11::GatewayServer> server;
        std::unique_ptr<orvane::driver::Vxi11Driver> driver;
        explicit Parts(orvane::sim::SimBus& bus)
            : gateway(bus, [&bus](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); }),
              server(orvane::sim::vxi11::GatewayServer::tcp(gateway, "127.0.0.1", 0)),
              // The server's "tcp:HOST:PORT" is the gateway's HOST:PORT.
              driver(std::make_unique<orvane::driver::Vxi11Driver>(
                  orvane::driver::ParseVxi11Target("vxi11:" + server->address().substr(4)).value())) {}
    };
    explicit ThroughGateway(std::unique_ptr<Parts> parts) : Way(*parts->driver), parts_(std::move(parts)) {}
    std::unique_ptr<Parts> parts_;
};

// The VISA driver on the stand-in VISA library, which holds a simulated bus
// of its own with a controller at address 7 (the default stage): the way a
// panel through a maker's VISA library runs. The bus handed in stays unused.
class ThroughVisa final : public Way {
public:
    explicit ThroughVisa(orvane::sim::SimBus&) : ThroughVisa(std::make_unique<Parts>()) {}
    void repliesLate(std::uint32_t ms) override { parts_->visa.replyLate(ms); }

private:
    struct Parts {
        sim_visa::Control visa{ORVANE_BENCH_SIM_VISA};
        orvane::driver::VisaDriver driver =
            orvane::driver::VisaDriver::ForTesting(ORVANE_BENCH_SIM_VISA, "GPIB0", [](std::string_view line) {
                std::fprintf(stderr, "visa: %.*s\n", static_cast<int>(line.size()), line.data());
            });
        Parts() {
            if (!visa.ok()) Fail(std::string("the stand-in VISA library is not at ") + ORVANE_BENCH_SIM_VISA);
            visa.reset("7");
        }
    };
    explicit ThroughVisa(std::unique_ptr<Parts> parts) : Way(parts->driver), parts_(std::move(parts)) {}
    std::unique_ptr<Parts> parts_;
};

// A way to the bus by name, and the round trips on the network each
// exchange of the link needs along it.
struct Route {
    const char* name;
    int roundTripsPerExchange;
    std::function<std::unique_ptr<Way>(orvane::sim::SimBus&)> make;
};

const Route kBus{"bus", 0, [](orvane::sim::SimBus& bus) { return std::make_unique<OnBus>(bus); }};

// The routes beside the bus itself, as the programs reach a bus through them.
std::vector<Route> Routes() {
    return {
        // A Prologix answers only the read: a data line goes out without a reply.
        {"prologix_tcp", 1, [](orvane::sim::SimBus& bus) { return std::make_unique<ThroughPrologix>(bus); }},
        // A gateway answers every call: the line's device_write and the reply's device_read.
        {"vxi11", 2, [](orvane::sim::SimBus& bus) { return std::make_unique<ThroughGateway>(bus); }},
        // The library is in the process: no network between the driver and the bus.
        {"visa", 0, [](orvane::sim::SimBus& bus) { return std::make_unique<ThroughVisa>(bus); }},
    };
}

// ---- What the session does, and when ----------------------------------------------------------

// Notes every exchange the session makes, on the thread that makes it: from
// the pause before its line to the end of its reply (a query's, the line
// ending in "?") or of the line itself. It sits between the window's tap and
// the way to the bus, and owns that way.
class Exchanges final : public orvane::driver::PassThroughDriver {
public:
    struct Span {
        Clock::time_point from, to;
        std::string line;
    };

    // The way is handed on as a driver: handed on as the pass-through it also
    // is, it would be copied, and its own calls passed over.
    explicit Exchanges(std::unique_ptr<Way> way)
        : PassThroughDriver(static_cast<orvane::driver::Driver&>(*way)), way_(std::move(way)) {}

    Way& way() { return *way_; }

    void Sleep(std::uint32_t ms) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) {
                open_ = true;
                from_ = Clock::now();
            }
        }
        PassThroughDriver::Sleep(ms);
    }
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override {
        std::string_view line(static_cast<const char*>(buffer), static_cast<std::size_t>(std::max(count, 0)));
        if (line.ends_with("\r\n")) line.remove_suffix(2);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            line_ = line;
            if (line == "Stop") {
                stopAt_ = Clock::now();
                if (waiting_) QMetaObject::invokeMethod(waiting_, "quit", Qt::QueuedConnection);
            }
        }
        PassThroughDriver::Send(board, addr, buffer, count, eotmode);
        if (!line.ends_with('?')) close();
    }
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        PassThroughDriver::Receive(board, addr, buffer, count, termination);
        close();
    }

    // Forgets the exchanges so far and the last Stop; only while the session is idle.
    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        spans_.clear();
        open_ = false;
        stopAt_.reset();
    }
    std::vector<Span> spans() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return spans_;
    }
    // The exchanges ended so far.
    std::size_t ended() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return spans_.size();
    }
    // What was left of the exchange under way at that moment, in ms; 0 when none was.
    double restMs(Clock::time_point at) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto span = std::find_if(spans_.begin(), spans_.end(), [at](const Span& s) { return s.to > at; });
        return span != spans_.end() && span->from <= at ? Ms(span->to - at) : 0.0;
    }

    // Serves the window's events until "Stop" has been handed to the way
    // since the last clear; the moment it was, or exits naming what.
    Clock::time_point awaitStop(const std::string& what, Clock::duration limit = 10s) {
        QEventLoop loop;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopAt_) return *stopAt_;
            waiting_ = &loop;
        }
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(limit), &loop, &QEventLoop::quit);
        loop.exec();
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = nullptr;
        if (!stopAt_) Fail(what + ": no Stop went out");
        return *stopAt_;
    }

private:
    void close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (open_) spans_.push_back({from_, Clock::now(), line_});
        open_ = false;
    }

    std::unique_ptr<Way> way_;
    mutable std::mutex mutex_;
    std::vector<Span> spans_;
    bool open_ = false;
    Clock::time_point from_{};
    std::string line_;
    std::optional<Clock::time_point> stopAt_;
    QEventLoop* waiting_ = nullptr;
};

// ---- The panel --------------------------------------------------------------------------------

// Where a posted mouse event lands; worked out on the window's thread.
struct Spot {
    QWindow* window;
    QPointF local;
    QPointF global;
    const QPointingDevice* device;
};

// Queues a left-button press or release at the spot; safe from any thread.
void PostMouse(const Spot& spot, QEvent::Type type) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QCoreApplication::postEvent(spot.window, new QMouseEvent(type, spot.local, spot.local, spot.global, Qt::LeftButton,
                                                             buttons, Qt::NoModifier, spot.device));
}

// The exchanges' notes are made with the route, while the panel's base is
// built: their holder comes first, so that what the route sets it to stays.
struct ExchangesHolder {
    Exchanges* exchanges = nullptr;
};

// One panel as the programs run it, on its own simulated bus with a
// controller at address 7 on the real clock, reached by a route, started.
struct Panel : orvane::support::detail::OwnClock<orvane::sim::RealClock>,
               ExchangesHolder,
               orvane::support::SimulatedPanel {
    Panel(const Route& route, const orvane::sim::StageDescription& stage)
        : SimulatedPanel(clock, {.stage = stage,
                                 .recording = false,
                                 .route =
                                     [this, &route](orvane::sim::SimBus& bus, orvane::sim::Clock&) {
                                         auto made = std::make_unique<Exchanges>(route.make(bus));
                                         exchanges = made.get();
                                         return made;
                                     },
                                 .sessionThread = true}),
          name(route.name) {
        // The start-up serves its refresh on the window's thread, before the session's thread starts.
        if (!start()) Fail(name + ": the panel did not start");
        exchanges->clear();
        // On the session's thread, as each line goes out.
        tap.beforeSend = [this](std::string_view line) {
            if (line == "Stop") movingAtStop = window->state().bMoving != 0;
            if (onLine) onLine(line);
        };
        // On the window's thread, right after its handler has handed the session the action.
        QObject::connect(find<QPushButton>("btnStop"), &QPushButton::clicked, [this] { handed = Clock::now(); });
        for (const char* mover : {"btnMove0", "btnMove1"}) {
            QObject::connect(find<orvane::panel::MoveButton>(mover), &orvane::panel::MoveButton::mouseUp,
                             [this] { handed = Clock::now(); });
        }
    }

    void activate() {
        window->activateWindow();
        ServeUntil([this] { return window->isActiveWindow(); }, name + ": the window did not become active", 5s);
    }

    void settle() { Settle(*this, name); }

    // A left click on the control, delivered at once through the window, as
    // the window system routes an operator's press and release.
    void click(const char* control) {
        const Spot spot = spotOf(control);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, spot.local, spot.local, spot.global, Qt::LeftButton, buttons, Qt::NoModifier,
                              spot.device);
            QCoreApplication::sendEvent(handle(), &event);
        }
    }

    Spot spotOf(const char* control) const {
        const QPoint local = at(control);
        return {handle(), local, handle()->mapToGlobal(local), QPointingDevice::primaryPointingDevice()};
    }

    // Moves of 99999999 pulses on a ramp of 1 ms, so that a Stop halts the
    // axis at once and the next move is taken.
    void setUpMoves() {
        box("txtRate")->setText(QStringLiteral("1"));
        box("txtStep")->setText(QStringLiteral("99999999"));
    }

    void noMessagesOrExit() const {
        if (!messages.empty()) Fail(name + ": the panel showed \"" + messages.front().toStdString() + "\"");
    }

    std::string name;
    std::atomic<bool> movingAtStop{false};         // a wait ran when the last Stop went out
    std::function<void(std::string_view)> onLine;  // set while the session is idle
    Clock::time_point handed{};                    // the last Stop click or move button release handed on
};

// An operator on a thread of its own: after a delay, a click (press and
// release) or a release alone at a spot, noting the moment it was queued.
class Operator {
public:
    Operator(const Spot& spot, Clock::duration delay, bool click) {
        thread_ = std::thread([this, spot, delay, click] {
            std::this_thread::sleep_for(delay);
            queued_ = Clock::now();
            if (click) PostMouse(spot, QEvent::MouseButtonPress);
            PostMouse(spot, QEvent::MouseButtonRelease);
        });
    }
    ~Operator() { join(); }
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // The moment the events were queued; waits for the thread first.
    Clock::time_point queued() {
        join();
        return queued_;
    }

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::thread thread_;
    Clock::time_point queued_{};
};

// One Stop's or one release's latency, from its events queued to "Stop" at
// the way, and its floor: the rest of the exchange under way when the window
// handed it on, then Stop's pause.
struct Latency {
    double ms;
    double floorMs;
};

// A Stop clicked at a moment of a step wait chosen by delay after the
// release of the move button. None when the click did not land in the wait.
std::optional<Latency> StopClick(Panel& panel, const char* mover, Clock::duration delay) {
    panel.exchanges->clear();
    Operator op(panel.spotOf("btnStop"), delay, true);
    panel.click(mover);
    const Clock::time_point stopAt = panel.exchanges->awaitStop(panel.name + ": Stop in a wait");
    const Clock::time_point queued = op.queued();
    panel.settle();
    panel.noMessagesOrExit();
    if (!panel.movingAtStop) return std::nullopt;
    return Latency{Ms(stopAt - queued), panel.exchanges->restMs(panel.handed) + kPauseMs};
}

// The release of a move button held for delay in continuous movement.
Latency JogRelease(Panel& panel, const char* mover, Clock::duration delay) {
    panel.exchanges->clear();
    const Spot spot = panel.spotOf(mover);
    PostMouse(spot, QEvent::MouseButtonPress);
    Operator op(spot, delay, false);
    const Clock::time_point stopAt = panel.exchanges->awaitStop(panel.name + ": a jog's release");
    const Clock::time_point queued = op.queued();
    panel.settle();
    panel.noMessagesOrExit();
    return {Ms(stopAt - queued), panel.exchanges->restMs(panel.handed) + kPauseMs};
}

// A latency beside its floor, and what it takes beyond that floor, each
// from the same events: what the window, Qt, the session's thread and the
// system add to what the design allows.
void PrintAgainstFloor(const std::string& name, const std::vector<Latency>& latencies, bool floors = true) {
    std::vector<double> ms, floor, over;
    for (const Latency& l : latencies) {
        ms.push_back(l.ms);
        floor.push_back(l.floorMs);
        over.push_back(l.ms - l.floorMs);
    }
    PrintSpread(name + "_latency_ms", ms);
    if (floors) PrintSpread(name + "_floor_ms", floor);
    PrintSpread(name + "_latency_over_floor", over);
}

// ---- The figures ------------------------------------------------------------------------------

// The wall times of 30 refreshes of the selected axis, in ms: from the
// refresh handed to the session to the end of its last reply. Each must
// make its exchanges and fail none, or the run ends there, naming it.
std::vector<double> RefreshTimesMs(Panel& panel, const std::string& name, int exchanges) {
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        panel.exchanges->clear();
        panel.tap.transfers = 0;
        const auto start = Clock::now();
        panel.refresh();
        ServeUntil([&] { return panel.exchanges->ended() >= static_cast<std::size_t>(exchanges); }, name);
        panel.settle();
        const auto spans = panel.exchanges->spans();
        if (panel.tap.transfers != 2 * exchanges || spans.size() != static_cast<std::size_t>(exchanges)) {
            Fail(name + ": " + std::to_string(panel.tap.transfers) + " transfers, expected " +
                 std::to_string(2 * exchanges));
        }
        panel.noMessagesOrExit();
        times.push_back(Ms(spans.back().to - start));
    }
    return times;
}

// Wall time of a refresh over the pauses it must spend.
void RefreshRatio() {
    Panel panel(kBus, orvane::sim::DefaultStage());
    struct Case {
        const char* name;
        const char* axis;
        int exchanges;
    };
    // X stands still; W stands on its CCW limit, so the limit status is asked too.
    for (const Case& c : {Case{"refresh_ratio_stopped", "optAxis0", 3}, Case{"refresh_ratio_limit", "optAxis5", 4}}) {
        panel.click(c.axis);
        panel.settle();
        std::vector<double> ratios;
        for (const double ms : RefreshTimesMs(panel, c.name, c.exchanges)) {
            ratios.push_back(ms / (2 * c.exchanges * kPauseMs));
        }
        PrintSpread(c.name, ratios);
    }
}

// One loopback TCP round trip of a short message, in ms: what the network
// part of a route costs per question and answer, measured where the routes
// run. The median of many, on a connection of its own with Nagle's delay off.
double LoopbackRoundTripMs() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::thread echo([&acceptor] {
        asio::ip::tcp::socket peer(acceptor.get_executor());
        acceptor.accept(peer);
        peer.set_option(asio::ip::tcp::no_delay(true));
        char bytes[64];
        asio::error_code error;
        for (;;) {
            const std::size_t n = peer.read_some(asio::buffer(bytes), error);
            if (error) return;
            asio::write(peer, asio::buffer(bytes, n), error);
            if (error) return;
        }
    });
    asio::ip::tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    socket.set_option(asio::ip::tcp::no_delay(true));
    std::vector<double> ms;
    char line[16] = "MotionAll?\r\n";
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        asio::write(socket, asio::buffer(line, sizeof line));
        asio::read(socket, asio::buffer(line, sizeof line));
        ms.push_back(Ms(Clock::now() - start));
    }
    socket.close();
    echo.join();
    return Percentile(ms, 50);
}

// Wall time of a refresh of a standing axis through each route over its
// floor: the bus's pauses and the route's round trips, at the loopback round
// trip measured in this run.
void RouteRefreshRatios(const std::vector<Route>& routes) {
    const double roundTripMs = LoopbackRoundTripMs();
    Print("loopback_round_trip_ms", roundTripMs);
    constexpr int kExchanges = 3;
    for (const Route& route : routes) {
        Panel panel(route, orvane::sim::PlainStage());
        const double floorMs = kExchanges * (2 * kPauseMs + route.roundTripsPerExchange * roundTripMs);
        std::vector<double> ratios;
        for (const double ms : RefreshTimesMs(panel, route.name, kExchanges)) ratios.push_back(ms / floorMs);
        PrintSpread(std::string("route_refresh_ratio_") + route.name, ratios);
    }
}

// The period of the refreshes while a jog is held: the timer ticks every
// 50 ms, a refresh of a moving axis takes three exchanges, and a tick that
// falls due during one runs right after it, so they follow back to back.
// Measured from the start of one refresh (the pause before its axis status)
// to the next; its floor is the six pauses of its three exchanges.
void JogRefreshPeriod() {
    Panel panel(kBus, orvane::sim::PlainStage());
    panel.activate();
    panel.setUpMoves();
    constexpr double kFloorMs = 3 * 2 * kPauseMs;
    std::vector<double> periods;
    double totalMs = 0;
    for (const char* mover : {"btnMove0", "btnMove1"}) {
        panel.exchanges->clear();
        const Spot spot = panel.spotOf(mover);
        PostMouse(spot, QEvent::MouseButtonPress);
        QEventLoop hold;
        QTimer::singleShot(2500, &hold, &QEventLoop::quit);
        hold.exec();
        PostMouse(spot, QEvent::MouseButtonRelease);
        const Clock::time_point stopAt = panel.exchanges->awaitStop("jog_refresh_period");
        panel.settle();
        panel.noMessagesOrExit();
        std::vector<Exchanges::Span> refreshes;
        for (const auto& span : panel.exchanges->spans()) {
            if (span.line == "Axis1:SB3?" && span.from < stopAt) refreshes.push_back(span);
        }
        if (refreshes.size() < 20) Fail("jog_refresh_period: only " + std::to_string(refreshes.size()) + " refreshes");
        for (std::size_t i = 1; i < refreshes.size(); ++i) {
            periods.push_back(Ms(refreshes[i].from - refreshes[i - 1].from) / kFloorMs);
        }
        totalMs += Ms(refreshes.back().from - refreshes.front().from);
    }
    const double meanMs = totalMs / static_cast<double>(periods.size());
    Print("jog_refresh_period_ms", meanMs);
    Print("jog_refresh_period_ratio", meanMs / kFloorMs);
    Print("jog_refresh_period_ratio_p99", Percentile(periods, 99));
}

// The panel set up for moves, noting every poll of a wait as it goes out.
struct MovePanel : Panel {
    // Passes of the wait, each from one "MotionAll?" to the next.
    std::vector<double> passRatios;      // against the poll's own two pauses
    std::vector<double> passOverPauses;  // against every pause in it, a refresh served in the wait included
    Clock::time_point lastPoll{};
    int lastPollTransfers = -1;  // -1: no poll of this wait yet
    double firstPollCpuMs = 0;
    Clock::time_point firstPoll{};
    double stopCpuMs = 0;

    MovePanel() : Panel(kBus, orvane::sim::PlainStage()) {
        activate();
        setUpMoves();
        onLine = [this](std::string_view line) {
            const auto now = Clock::now();
            if (line == "MotionAll?") {
                if (lastPollTransfers < 0) {
                    firstPoll = now;
                    firstPollCpuMs = CpuMs();
                } else {
                    const double ms = Ms(now - lastPoll);
                    passRatios.push_back(ms / (2 * kPauseMs));
                    passOverPauses.push_back(ms / ((tap.transfers - lastPollTransfers) * kPauseMs));
                }
                lastPoll = now;
                lastPollTransfers = tap.transfers;
            } else if (line == "Stop") {
                stopCpuMs = CpuMs();
                lastPollTransfers = -1;
            }
        };
    }
};

// The process's CPU time over the wall time of a wait of a few seconds,
// from its first poll to the Stop that ends it.
void WaitCpu(MovePanel& panel) {
    panel.click("optMoveStyle1");
    panel.exchanges->clear();
    Operator stop(panel.spotOf("btnStop"), 2500ms, true);
    panel.click("btnMove0");
    const Clock::time_point stopAt = panel.exchanges->awaitStop("wait_cpu_percent");
    stop.queued();
    panel.settle();
    if (!panel.movingAtStop) Fail("the long wait ended before its Stop");
    Print("wait_cpu_percent", 100.0 * (panel.stopCpuMs - panel.firstPollCpuMs) / Ms(stopAt - panel.firstPoll));
}

// From a Stop click queued at a random moment of a wait to "Stop" at the
// driver. Timer1 refreshes every 200 ms of the wait, from the release on, so
// moments spread evenly over 70 to 270 ms after the release cover one whole
// period: polls, then a refresh of three exchanges in their midst.
void StopLatency(MovePanel& panel, std::mt19937& random) {
    panel.click("optMoveStyle1");
    std::uniform_int_distribution<int> delayUs(70'000, 270'000);
    std::vector<Latency> latencies;
    int early = 0;
    for (int i = 0; latencies.size() < 90; ++i) {
        const auto latency =
            StopClick(panel, i % 2 ? "btnMove1" : "btnMove0", std::chrono::microseconds(delayUs(random)));
        if (latency) {
            latencies.push_back(*latency);
        } else if (++early > 10) {
            Fail("waits keep ending before their Stop");
        }
    }
    PrintAgainstFloor("stop", latencies);
}

// From the release of a move button, queued at a random moment of a jog, to
// "Stop" at the driver. The jog's refreshes follow each other back to back
// from the first tick on; the moments cover one refresh and a little more.
void ReleaseLatency(MovePanel& panel, std::mt19937& random) {
    panel.click("optMoveStyle0");
    std::uniform_int_distribution<int> delayUs(60'000, 130'000);
    std::vector<Latency> latencies;
    for (int i = 0; i < 100; ++i) {
        latencies.push_back(
            JogRelease(panel, i % 2 ? "btnMove1" : "btnMove0", std::chrono::microseconds(delayUs(random))));
    }
    PrintAgainstFloor("release", latencies);
}

// A controller slow to answer: every reply comes kReplyDelayMs late, well
// inside any time-out, as through an adapter or a gateway that lags.
constexpr std::uint32_t kReplyDelayMs = 200;
// Enough for a p99 that is not the slowest one alone.
constexpr int kSlowSamples = 60;

// Through a route whose every reply comes kReplyDelayMs late: Stop clicked
// at a random moment of a step wait (its line, polls of one exchange each,
// and the first exchange of the refresh of the wait's timer), and a move
// button released at a random moment of a jog (its line, the wait for the
// first tick, then refreshes). Each one's latency goes against its floor:
// the rest of the exchange under way, the reply's delay included, and
// Stop's pause. The replies come late up to the Stop: the refreshes that
// follow it are not measured, and go at the bus's pace, to keep the run short.
void SlowPeerLatency(const Route& route, std::mt19937& random) {
    Panel panel(route, orvane::sim::PlainStage());
    panel.activate();
    panel.setUpMoves();
    panel.onLine = [&panel](std::string_view line) {
        if (line == "Stop") panel.exchanges->way().repliesLate(0);
    };
    // Every query before the Stop took the delay and both its pauses at the least.
    const auto wereLate = [&panel] {
        for (const auto& span : panel.exchanges->spans()) {
            if (span.line == "Stop") return;
            if (span.line.ends_with('?') && Ms(span.to - span.from) < kReplyDelayMs + 2 * kPauseMs) {
                Fail(panel.name + ": a reply did not come late (" + span.line + ", " +
                     std::to_string(Ms(span.to - span.from)) + " ms)");
            }
        }
    };

    panel.click("optMoveStyle1");
    std::uniform_int_distribution<int> clickUs(20'000, 700'000);
    std::vector<Latency> stops;
    int early = 0;
    for (int i = 0; stops.size() < kSlowSamples; ++i) {
        panel.exchanges->way().repliesLate(kReplyDelayMs);
        const auto latency =
            StopClick(panel, i % 2 ? "btnMove1" : "btnMove0", std::chrono::microseconds(clickUs(random)));
        wereLate();
        if (latency) {
            stops.push_back(*latency);
        } else if (++early > 5) {
            Fail(panel.name + ": slow waits keep ending before their Stop");
        }
    }

    panel.click("optMoveStyle0");
    std::uniform_int_distribution<int> releaseUs(0, 500'000);
    std::vector<Latency> releases;
    for (int i = 0; i < kSlowSamples; ++i) {
        panel.exchanges->way().repliesLate(kReplyDelayMs);
        releases.push_back(
            JogRelease(panel, i % 2 ? "btnMove1" : "btnMove0", std::chrono::microseconds(releaseUs(random))));
        wereLate();
    }

    PrintAgainstFloor(std::string("slow_stop_") + route.name, stops, false);
    PrintAgainstFloor(std::string("slow_release_") + route.name, releases, false);
}

// The child side of the start-up figure: start, say so once shown, and end.
int StartOnce(int argc, char** argv) {
    QApplication app(argc, argv);
    Panel panel(kBus, orvane::sim::DefaultStage());
    std::fputs(panel.window->isVisible() ? "shown\n" : "hidden\n", stdout);
    std::fflush(stdout);
    return 0;
}

// From the start of a fresh process of this program to its window shown.
void Startup(const char* self) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        int out[2];
        if (pipe(out) != 0) Fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char flag[] = "--start-once";
        char* argv[] = {const_cast<char*>(self), flag, nullptr};
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) Fail("posix_spawn");
        close(out[1]);
        char line[16] = {};
        const auto n = read(out[0], line, sizeof line - 1);
        const auto shown = Clock::now();
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (n <= 0 || std::strncmp(line, "shown", 5) != 0) Fail("the start-up child did not show its window");
        ms.push_back(Ms(shown - start));
    }
    // Bring-up: 100 ms after interface clear and 10 ms before the search;
    // then one refresh of a standing axis, three exchanges of two pauses.
    const double pauses = 100 + 10 + 3 * 2 * kPauseMs;
    Print("startup_ms", Percentile(ms, 50));
    Print("startup_over_pauses_ms", Percentile(ms, 50) - pauses);
}

// ---- A raw query through the gateway, ours and the third-party client's ----------------------

// The query both clients make, its reply read to its end; the position of a
// standing axis, answered at once.
constexpr char kRawQueryLine[] = "Axis1:Position?";
// Each client in turn, round after round, so that both meet the same state
// of the machine: for seconds at a time it shifts both clients' figures by
// more than the difference between them.
constexpr int kRawQueryRounds = 10;
constexpr int kRawQuerySamples = 200;  // a round's, each client's
constexpr int kRawQueryWarmup = 50;
// The third-party Python VISA client and its script; the Python of the
// system, where Debian puts the client's packages.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kPyvisaScript[] = ORVANE_BENCH_PYVISA_SCRIPT;

// A simulated gateway on loopback TCP in front of a controller at address 7,
// on the real clock, records off: what the simulator program serves.
struct RawGateway {
    orvane::sim::RealClock clock;
    orvane::sim::SimBus bus{clock};
    std::optional<orvane::sim::ControllersOnBus> controllers;
    std::optional<orvane::sim::vxi11::SimGateway> gateway;
    std::unique_ptr<orvane::sim::vxi11::GatewayServer> server;

    RawGateway() {
        bus.setRecording(false);
        controllers.emplace(bus, clock, std::vector<std::uint16_t>{7}, orvane::sim::PlainStage(), false);
        gateway.emplace(bus, [this](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); });
        server = orvane::sim::vxi11::GatewayServer::tcp(*gateway, "127.0.0.1", 0);
    }
    ~RawGateway() { server->stop(); }
    // The port mapper's port, from "tcp:127.0.0.1:PORT".
    std::string port() const {
        const std::string address = server->address();
        return address.substr(address.rfind(':') + 1);
    }
};

// One round of our VXI-11 driver's query, timed: Send of the line, then
// Receive of its reply to END, straight on the driver, without the link's
// pauses; appended to ms. The driver connects and links to the device before
// the first sample, and lets the gateway go at the end, as the server serves
// one client at a time.
void OurRawQueriesMs(const RawGateway& gateway, std::vector<double>& ms) {
    orvane::driver::Vxi11Driver driver(
        orvane::driver::ParseVxi11Target("vxi11:127.0.0.1:" + gateway.port()).value(), {}, [](std::string_view line) {
            std::fprintf(stderr, "vxi11: %.*s\n", static_cast<int>(line.size()), line.data());
        });
    const std::int32_t ud = driver.ibfind(orvane::driver::kBoardName);
    if (driver.ThreadIbsta() & orvane::driver::Err) Fail("raw query: the driver did not reach the gateway");
    const std::string line = std::string(kRawQueryLine) + "\r\n";
    const auto query = [&] {
        driver.Send(orvane::driver::kBoardIndex, 7, line.data(), static_cast<std::int32_t>(line.size()),
                    orvane::driver::DABend);
        if (driver.ThreadIbsta() & orvane::driver::Err) Fail("raw query: the line did not go");
        char reply[256];
        driver.Receive(orvane::driver::kBoardIndex, 7, reply, sizeof reply, orvane::driver::STOPend);
        if ((driver.ThreadIbsta() & (orvane::driver::Err | orvane::driver::End)) != orvane::driver::End ||
            std::string_view(reply, static_cast<std::size_t>(driver.ibcntl())) != "0\r\n") {
            Fail("raw query: not the standing axis's position");
        }
    };
    for (int i = 0; i < kRawQueryWarmup; ++i) query();
    for (int i = 0; i < kRawQuerySamples; ++i) {
        const auto start = Clock::now();
        query();
        ms.push_back(Ms(Clock::now() - start));
    }
    driver.ibonl(ud, 0);
}

// One round of the third-party client's query through the same gateway,
// from its script's lines "ms MS", appended to ms; false, having said why,
// when the client is not there.
bool PyvisaRawQueriesMs(const RawGateway& gateway, std::vector<double>& ms) {
    if (access(kPython, X_OK) != 0) {
        std::fprintf(stderr, "raw query: %s is missing: the third-party client's comparison is skipped\n", kPython);
        return false;
    }
    int out[2];
    if (pipe(out) != 0) Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{kPython,
                                  kPyvisaScript,
                                  gateway.port(),
                                  kRawQueryLine,
                                  std::to_string(kRawQuerySamples),
                                  std::to_string(kRawQueryWarmup)};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ) != 0) Fail("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The script's own word for a client that is not installed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3 && text.starts_with("skipped: ")) {
        std::fprintf(stderr, "raw query: the third-party client's comparison is %s", text.c_str());
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("raw query: the third-party client failed: " + text);
    if (!text.starts_with("reply 0\n")) Fail("raw query: the third-party client got another reply than 0: " + text);
    const std::size_t before = ms.size();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, 3, "ms ") == 0) ms.push_back(std::strtod(text.c_str() + at + 3, nullptr));
        at = end + 1;
    }
    if (ms.size() - before != static_cast<std::size_t>(kRawQuerySamples)) {
        Fail("raw query: not " + std::to_string(kRawQuerySamples) + " samples from the third-party client: " + text);
    }
    return true;
}

// One line and its reply through the simulated gateway on loopback TCP, by
// our driver and by the third-party client, in turn on the same server;
// ours over theirs at the median.
void RawQueries() {
    RawGateway gateway;
    std::vector<double> ours, theirs;
    bool compared = true;
    for (int round = 0; round < kRawQueryRounds; ++round) {
        OurRawQueriesMs(gateway, ours);
        if (compared) compared = PyvisaRawQueriesMs(gateway, theirs);
    }
    const auto spread = [](const std::string& client, const std::vector<double>& ms) {
        for (const int p : {50, 90, 99})
            Print("raw_query_vxi11_" + client + "_p" + std::to_string(p) + "_ms", Percentile(ms, p));
    };
    spread("ours", ours);
    if (!compared) return;
    spread("pyvisa", theirs);
    Print("raw_query_vxi11_ratio", Percentile(ours, 50) / Percentile(theirs, 50));
}

// A figure and the most it may be.
struct Bound {
    std::string figure;
    double most;
};

// The bounds the design sets on the panel's figures.
std::vector<Bound> PanelBounds(const std::vector<Route>& routes) {
    // The refreshes of a held jog follow each other with nothing between them but Qt's and the system's cost.
    std::vector<Bound> bounds{{"jog_refresh_period_ratio", 1.03}};
    // A Stop waits for the exchange under way and nothing else, however slow the replies.
    std::vector<const char*> slow{kBus.name};
    for (const Route& route : routes) slow.push_back(route.name);
    for (const char* name : slow) {
        bounds.push_back({std::string("slow_stop_") + name + "_latency_over_floor_p99", 5.0});
        bounds.push_back({std::string("slow_release_") + name + "_latency_over_floor_p99", 5.0});
    }
    return bounds;
}

// Our driver's raw query is no slower than the third-party client's, where that was measured.
std::vector<Bound> RawQueryBounds() {
    if (!figures.count("raw_query_vxi11_ratio")) return {};
    return {{"raw_query_vxi11_ratio", 1.0}};
}

// True when every figure holds to its bound.
bool WithinBounds(const std::vector<Bound>& bounds) {
    bool within = true;
    for (const Bound& bound : bounds) {
        const auto figure = figures.find(bound.figure);
        if (figure == figures.end()) {
            std::fprintf(stderr, "bound: %s was not measured\n", bound.figure.c_str());
            within = false;
        } else if (figure->second > bound.most) {
            std::fprintf(stderr, "bound exceeded: %s %.3f, at most %.3f\n", bound.figure.c_str(), figure->second,
                         bound.most);
            within = false;
        }
    }
    return within;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0) return StartOnce(argc, argv);
    // The raw query's figures alone, in seconds instead of the whole run's minutes.
    if (argc > 1 && std::strcmp(argv[1], "--raw-query") == 0) {
        RawQueries();
        return WithinBounds(RawQueryBounds()) ? 0 : 1;
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: orvane-bench [--raw-query]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::vector<Route> routes = Routes();
    RefreshRatio();
    RouteRefreshRatios(routes);
    RawQueries();
    JogRefreshPeriod();
    {
        MovePanel panel;
        std::mt19937 random(8);
        WaitCpu(panel);
        StopLatency(panel, random);
        // Every pass of every wait so far: the long one and those ended by the clicks.
        PrintSpread("poll_ratio", panel.passRatios);
        PrintSpread("poll_over_pauses", panel.passOverPauses);
        ReleaseLatency(panel, random);
    }
    {
        std::mt19937 random(11);
        SlowPeerLatency(kBus, random);
        for (const Route& route : routes) SlowPeerLatency(route, random);
    }
    Startup(argv[0]);
    std::vector<Bound> bounds = PanelBounds(routes);
    for (Bound& bound : RawQueryBounds()) bounds.push_back(std::move(bound));
    return WithinBounds(bounds) ? 0 : 1;
}
