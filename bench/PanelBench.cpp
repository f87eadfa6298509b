// How much the panel spends on top of the pauses the bus makes it take, and
// how fast an operator's Stop reaches the bus. It runs the real window
// (offscreen) on the simulated bus with the real clock, prints one line per
// figure, "name value", and exits 0.
//
// Every send and every receive waits 10 ms before its transfer, so the
// figures are given against that: a ratio of 1.00 means the panel costs
// nothing beyond the pauses. A Stop or a release is served only between
// two exchanges, so its latency is given against its floor: the wait for
// the exchanges in progress to end, then Stop's own pause.
//
// The operator's clicks and releases that must land at random moments come
// from a second thread as mouse events posted to the window, the way the
// window system queues them: they wait for the panel's event loop, or for
// the pump of a motion wait, exactly as an operator's would.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "panel/OrvaneControl.h"
#include "sim/Clock.h"
#include "sim/Stage.h"
#include "bench/SimulatedPanel.h"
#include "driver/PassThroughDriver.h"
#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "sim/adapter/AdapterServer.h"
#include "sim/adapter/SimAdapter.h"
#include "driver/vxi11/Vxi11Driver.h"
#include "driver/vxi11/Vxi11Target.h"
#include "sim/vxi11/GatewayServer.h"
#include "sim/vxi11/SimGateway.h"

#include <asio.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using orvane::panel::OrvaneControl;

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

void Print(const std::string& name, double value) { std::printf("%s %.3f\n", name.c_str(), value); }

void PrintSpread(const std::string& name, const std::vector<double>& values) {
    Print(name + "_p50", Percentile(values, 50));
    Print(name + "_p99", Percentile(values, 99));
}

// One panel on its own simulated bus with a controller at address 7, on
// the real clock, started.
struct Panel : orvane::support::detail::OwnClock<orvane::sim::RealClock>, orvane::support::SimulatedPanel {
    explicit Panel(const orvane::sim::StageDescription& stage)
        : SimulatedPanel(clock, {.stage = stage, .recording = false}) {
        if (!start()) {
            std::fprintf(stderr, "the panel did not start\n");
            std::exit(1);
        }
    }

    void activateOrExit() {
        window->activateWindow();
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!window->isActiveWindow() && Clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!window->isActiveWindow()) {
            std::fprintf(stderr, "the window did not become active\n");
            std::exit(1);
        }
    }

    // A left click on the control, delivered at once through the window, as
    // the window system routes an operator's press and release.
    void click(const char* name) {
        const QPointF local = at(name);
        const QPointF global = handle()->mapToGlobal(at(name));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier,
                              QPointingDevice::primaryPointingDevice());
            QCoreApplication::sendEvent(handle(), &event);
        }
    }
};

// Where a posted mouse event lands; worked out on the window's thread.
struct Spot {
    QWindow* window;
    QPointF local;
    QPointF global;
    const QPointingDevice* device;
};

Spot SpotOf(const orvane::support::SimulatedPanel& panel, const char* name) {
    const QPoint local = panel.at(name);
    return {panel.handle(), local, panel.handle()->mapToGlobal(local), QPointingDevice::primaryPointingDevice()};
}

// Queues a left-button press or release at the spot; safe from any thread.
void PostMouse(const Spot& spot, QEvent::Type type) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QCoreApplication::postEvent(spot.window, new QMouseEvent(type, spot.local, spot.local, spot.global, Qt::LeftButton,
                                                             buttons, Qt::NoModifier, spot.device));
}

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

// The wall times of 30 refreshes of the selected axis, in ms; each must make
// its exchanges and fail none, or the run ends there, naming it.
std::vector<double> RefreshTimesMs(orvane::support::SimulatedPanel& panel, const char* name, int exchanges) {
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        panel.tap.transfers = 0;
        const auto start = Clock::now();
        panel.window->Timer1_Timer();
        times.push_back(Ms(Clock::now() - start));
        if (panel.tap.transfers != 2 * exchanges || !panel.messages.empty()) {
            std::fprintf(stderr, "%s: %d transfers, expected %d\n", name, panel.tap.transfers, 2 * exchanges);
            std::exit(1);
        }
    }
    return times;
}

// Wall time of a refresh over the pauses it must spend.
void RefreshRatio() {
    Panel panel(orvane::sim::DefaultStage());
    struct Case {
        const char* name;
        const char* axis;
        int exchanges;
    };
    // X stands still; W stands on its CCW limit, so the limit status is asked too.
    for (const Case& c : {Case{"refresh_ratio_stopped", "optAxis0", 3}, Case{"refresh_ratio_limit", "optAxis5", 4}}) {
        panel.click(c.axis);
        std::vector<double> ratios;
        for (const double ms : RefreshTimesMs(panel, c.name, c.exchanges)) {
            ratios.push_back(ms / (2 * c.exchanges * kPauseMs));
        }
        PrintSpread(c.name, ratios);
    }
}

// The panel set up for moves: a stage with no limit in reach, and a ramp of
// 1 ms, so that a Stop halts the axis at once and the next move is taken.
// The tap notes every poll of a wait, the moments the panel serves events
// again, and the moment "Stop" goes out.
struct MovePanel : Panel {
    // Passes of the wait, each from one "MotionAll?" to the next.
    std::vector<double> passRatios;      // against the poll's own two pauses
    std::vector<double> passOverPauses;  // against every pause in it, a refresh run by the pump included
    Clock::time_point lastPoll{};
    int lastPollTransfers = -1;
    double firstPollCpuMs = 0;
    Clock::time_point firstPoll{};

    bool stopped = false;
    bool stoppedInWait = false;
    Clock::time_point stopAt{};
    double stopCpuMs = 0;
    std::function<void()> onStop;

    // The moments a poll's reply or a refresh's position has been read: then
    // the panel serves the events that came meanwhile (inside a wait, its
    // pump; in a jog, the event loop, until the next tick).
    std::vector<Clock::time_point> served;
    // The refreshes of Timer1, from its tick to the position read.
    struct Span {
        Clock::time_point from, to;
    };
    std::vector<Span> ticks;
    std::string lastLine;

    // Notes the start of each tick before the window's handler runs it.
    class TickWatch : public QObject {
    public:
        explicit TickWatch(MovePanel& panel) : panel_(panel) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer) panel_.ticks.push_back({Clock::now(), {}});
            return false;
        }

    private:
        MovePanel& panel_;
    } tickWatch{*this};

    MovePanel() : Panel(orvane::sim::PlainStage()) {
        activateOrExit();
        timer()->installEventFilter(&tickWatch);
        tap.afterReceive = [this] {
            if (lastLine != "MotionAll?" && !lastLine.ends_with(":Position?")) return;
            const auto now = Clock::now();
            served.push_back(now);
            if (lastLine.ends_with(":Position?") && !ticks.empty() && ticks.back().to == Clock::time_point{}) {
                ticks.back().to = now;
            }
        };
        find<QLineEdit>("txtRate")->setText(QStringLiteral("1"));
        find<QLineEdit>("txtStep")->setText(QStringLiteral("99999999"));
        tap.beforeSend = [this](std::string_view line) {
            const auto now = Clock::now();
            lastLine = line;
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
                stopAt = now;
                stopped = true;
                stoppedInWait = window->state().bMoving != 0;
                if (onStop) onStop();
            }
        };
    }

    // A step move of 99999999 pulses from the release of a move button; its
    // wait runs until an operator clicks Stop. Returns once the wait is over
    // and that Stop has gone out.
    void stepUntilStopped(const char* mover) {
        stopped = false;
        lastPollTransfers = -1;
        served.clear();
        ticks.clear();
        click(mover);
        // A wait that ended before the click: the click is still to be served.
        while (!stopped) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // How long an event queued at that moment of a wait waits for the pump:
    // the wait never lets the panel idle, it serves events only between exchanges.
    double pumpWaitMs(Clock::time_point queued) const {
        const auto next = std::find_if(served.begin(), served.end(), [&](auto t) { return t >= queued; });
        return next == served.end() ? 0.0 : Ms(*next - queued);
    }
    // How long an event queued at that moment of a jog waits for the refresh
    // in progress to end; none when the panel was idle.
    double refreshWaitMs(Clock::time_point queued) const {
        for (const Span& tick : ticks) {
            if (tick.from <= queued && queued < tick.to) return Ms(tick.to - queued);
        }
        return 0.0;
    }
};

// A latency beside its floor, the part of it that no panel can avoid, and
// what it takes beyond that floor, each from the same events.
void PrintAgainstFloor(const std::string& name, const std::vector<double>& latency, const std::vector<double>& floor) {
    std::vector<double> over;
    for (std::size_t i = 0; i < latency.size(); ++i) over.push_back(latency[i] - floor[i]);
    PrintSpread(name + "_latency_ms", latency);
    PrintSpread(name + "_floor_ms", floor);
    PrintSpread(name + "_latency_over_floor", over);
}

// The process's CPU time over the wall time of a wait of a few seconds.
void WaitCpu(MovePanel& panel) {
    panel.click("optMoveStyle1");
    Operator stop(SpotOf(panel, "btnStop"), std::chrono::milliseconds(2500), true);
    panel.stepUntilStopped("btnMove0");
    if (!panel.stoppedInWait) {
        std::fprintf(stderr, "the long wait ended before its Stop\n");
        std::exit(1);
    }
    Print("wait_cpu_percent", 100.0 * (panel.stopCpuMs - panel.firstPollCpuMs) / Ms(panel.stopAt - panel.firstPoll));
}

// From a Stop click queued at a random moment of a wait to "Stop" at the
// driver. Timer1 refreshes every 200 ms of the wait, from the release on, so
// moments spread evenly over 70 to 270 ms after the release cover one whole
// period: 140 ms of polls, then a refresh of three exchanges. The floor of
// each click is its wait for the pump, then Stop's pause.
void StopLatency(MovePanel& panel, std::mt19937& random) {
    panel.click("optMoveStyle1");
    const Spot stop = SpotOf(panel, "btnStop");
    std::uniform_int_distribution<int> delayUs(70'000, 270'000);
    std::vector<double> ms;
    std::vector<double> floor;
    int early = 0;
    for (int i = 0; ms.size() < 90; ++i) {
        Operator op(stop, std::chrono::microseconds(delayUs(random)), true);
        panel.stepUntilStopped(i % 2 ? "btnMove1" : "btnMove0");
        const Clock::time_point queued = op.queued();
        if (panel.stoppedInWait) {
            ms.push_back(Ms(panel.stopAt - queued));
            floor.push_back(panel.pumpWaitMs(queued) + kPauseMs);
        } else if (++early > 10) {
            std::fprintf(stderr, "waits keep ending before their Stop\n");
            std::exit(1);
        }
    }
    PrintAgainstFloor("stop", ms, floor);
}

// From the release of a move button, queued at a random moment of a jog, to
// "Stop" at the driver. The jog's refresh every 50 ms takes longer than
// that, so from the first tick on the refreshes follow each other; the
// moments cover one refresh and a little more of that steady run. The floor
// of each release is its wait for the refresh in progress, then Stop's pause.
void ReleaseLatency(MovePanel& panel, std::mt19937& random) {
    panel.click("optMoveStyle0");
    const Spot movers[] = {SpotOf(panel, "btnMove0"), SpotOf(panel, "btnMove1")};
    std::uniform_int_distribution<int> delayUs(60'000, 130'000);
    std::vector<double> ms;
    std::vector<double> floor;
    for (int i = 0; i < 100; ++i) {
        const Spot& mover = movers[i % 2];
        QEventLoop loop;
        panel.stopped = false;
        panel.ticks.clear();
        panel.onStop = [&loop] { loop.quit(); };
        PostMouse(mover, QEvent::MouseButtonPress);
        Operator op(mover, std::chrono::microseconds(delayUs(random)), false);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        panel.onStop = nullptr;
        const Clock::time_point queued = op.queued();
        if (!panel.stopped) {
            std::fprintf(stderr, "a release sent no Stop\n");
            std::exit(1);
        }
        // Let the refresh that follows the Stop finish before the next press.
        QCoreApplication::processEvents();
        ms.push_back(Ms(panel.stopAt - queued));
        floor.push_back(panel.refreshWaitMs(queued) + kPauseMs);
    }
    PrintAgainstFloor("release", ms, floor);
}

// A controller slow to answer: every reply comes kReplyDelay late, well
// inside any time-out, as through an adapter or a gateway that lags.
constexpr auto kReplyDelay = std::chrono::milliseconds(200);

class SlowReplies final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override {
        std::this_thread::sleep_for(kReplyDelay);
        PassThroughDriver::Receive(board, addr, buffer, count, termination);
    }
};

// From the release of a held move button, queued at a random moment of the
// jog's refreshes, to "Stop" at the driver, with the slow controller: on the
// bus thread, as the programs run, and with each exchange on the window's
// thread, where a release waits for the whole refresh under way. The floor
// is the exchange under way (at most one reply's delay) and Stop's pause.
void SlowPeerLatency(bool busThread, const char* name) {
    struct Slow : orvane::support::detail::OwnClock<orvane::sim::RealClock>, orvane::support::SimulatedPanel {
        explicit Slow(bool thread)
            : SimulatedPanel(clock, {.recording = false,
                                     .route = [](orvane::sim::SimBus& bus,
                                                 orvane::sim::Clock&) { return std::make_unique<SlowReplies>(bus); },
                                     .sessionThread = thread}) {}
    } panel(busThread);
    if (!panel.start()) {
        std::fprintf(stderr, "the slow panel did not start\n");
        std::exit(1);
    }
    std::mutex mutex;
    Clock::time_point stopAt{};
    QEventLoop* waiting = nullptr;
    // On the thread that makes the exchanges.
    panel.tap.beforeSend = [&](std::string_view line) {
        if (line != "Stop") return;
        const std::lock_guard<std::mutex> lock(mutex);
        stopAt = Clock::now();
        if (waiting) QMetaObject::invokeMethod(waiting, "quit", Qt::QueuedConnection);
    };
    const Spot mover = SpotOf(panel, "btnMove0");
    std::mt19937 random(11);
    std::uniform_int_distribution<int> delayUs(100'000, 900'000);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopAt = {};
            waiting = &loop;
        }
        PostMouse(mover, QEvent::MouseButtonPress);
        Operator op(mover, std::chrono::microseconds(delayUs(random)), false);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const Clock::time_point queued = op.queued();
        Clock::time_point at;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            waiting = nullptr;
            at = stopAt;
        }
        if (at == Clock::time_point{}) {
            std::fprintf(stderr, "a release sent no Stop\n");
            std::exit(1);
        }
        ms.push_back(Ms(at - queued));
        // The Stop's own refresh ends before the next press.
        const auto end = Clock::now() + 4 * kReplyDelay;
        while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    PrintSpread(std::string("slow_release_latency_ms_") + name, ms);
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

// A simulated Prologix on loopback TCP in front of the bus, and the adapter
// driver that reaches it: the way a panel through an Ethernet adapter runs.
class ThroughPrologix final : public orvane::driver::PassThroughDriver {
public:
    explicit ThroughPrologix(orvane::sim::SimBus& bus) : ThroughPrologix(bus, std::make_unique<Parts>(bus)) {}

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
    ThroughPrologix(orvane::sim::SimBus&, std::unique_ptr<Parts> parts)
        : PassThroughDriver(*parts->driver), parts_(std::move(parts)) {}
    std::unique_ptr<Parts> parts_;
};

// A simulated VXI-11 gateway on loopback TCP in front of the bus, and the
// driver that reaches it: the way a panel through a LAN/GPIB gateway runs.
class ThroughGateway final : public orvane::driver::PassThroughDriver {
public:
    explicit ThroughGateway(orvane::sim::SimBus& bus) : ThroughGateway(std::make_unique<Parts>(bus)) {}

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
    explicit ThroughGateway(std::unique_ptr<Parts> parts)
        : PassThroughDriver(*parts->driver), parts_(std::move(parts)) {}
    std::unique_ptr<Parts> parts_;
};

// A way to the bus that is not the bus itself, and the round trips on the
// network each exchange of the link needs along it.
struct Route {
    const char* name;
    int roundTripsPerExchange;
    std::function<std::unique_ptr<orvane::driver::Driver>(orvane::sim::SimBus&)> make;
};

// Wall time of a refresh of a standing axis through a route over its floor:
// the bus's pauses and the route's round trips, at the loopback round trip
// measured in this run.
void RouteRefreshRatio(const Route& route, double roundTripMs) {
    struct Routed : orvane::support::detail::OwnClock<orvane::sim::RealClock>, orvane::support::SimulatedPanel {
        explicit Routed(const Route& r)
            : SimulatedPanel(clock, {.recording = false, .route = [&r](orvane::sim::SimBus& bus, orvane::sim::Clock&) {
                                         return r.make(bus);
                                     }}) {}
    } panel(route);
    if (!panel.start()) {
        std::fprintf(stderr, "%s: the panel did not start\n", route.name);
        std::exit(1);
    }
    constexpr int kExchanges = 3;
    const double floorMs = kExchanges * (2 * kPauseMs + route.roundTripsPerExchange * roundTripMs);
    std::vector<double> ratios;
    for (const double ms : RefreshTimesMs(panel, route.name, kExchanges)) ratios.push_back(ms / floorMs);
    PrintSpread(std::string("route_refresh_ratio_") + route.name, ratios);
}

void RouteRefreshRatios() {
    const double roundTripMs = LoopbackRoundTripMs();
    Print("loopback_round_trip_ms", roundTripMs);
    // A Prologix answers only the read: a data line goes out without a reply.
    RouteRefreshRatio(
        {"prologix_tcp", 1, [](orvane::sim::SimBus& bus) { return std::make_unique<ThroughPrologix>(bus); }},
        roundTripMs);
    // A gateway answers every call: the line's device_write and the reply's device_read.
    RouteRefreshRatio({"vxi11", 2, [](orvane::sim::SimBus& bus) { return std::make_unique<ThroughGateway>(bus); }},
                      roundTripMs);
}

// The child side of the start-up figure: start, say so once shown, and end.
int StartOnce(int argc, char** argv) {
    QApplication app(argc, argv);
    Panel panel(orvane::sim::DefaultStage());
    std::fputs(panel.window->isVisible() ? "shown\n" : "hidden\n", stdout);
    std::fflush(stdout);
    return 0;
}

// From the start of a fresh process of this program to its window shown.
void Startup(const char* self) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        int out[2];
        if (pipe(out) != 0) std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char flag[] = "--start-once";
        char* argv[] = {const_cast<char*>(self), flag, nullptr};
        const auto start = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) std::exit(1);
        close(out[1]);
        char line[16] = {};
        const auto n = read(out[0], line, sizeof line - 1);
        const auto shown = Clock::now();
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (n <= 0 || std::strncmp(line, "shown", 5) != 0) {
            std::fprintf(stderr, "the start-up child did not show its window\n");
            std::exit(1);
        }
        ms.push_back(Ms(shown - start));
    }
    // Bring-up: 100 ms after interface clear and 10 ms before the search;
    // then one refresh of a standing axis, three exchanges of two pauses.
    const double pauses = 100 + 10 + 3 * 2 * kPauseMs;
    Print("startup_ms", Percentile(ms, 50));
    Print("startup_over_pauses_ms", Percentile(ms, 50) - pauses);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0) return StartOnce(argc, argv);
    QApplication app(argc, argv);
    RefreshRatio();
    RouteRefreshRatios();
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
    SlowPeerLatency(true, "bus_thread");
    SlowPeerLatency(false, "inline");
    Startup(argv[0]);
    return 0;
}
