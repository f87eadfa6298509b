// The panel through the adapter driver and a simulated adapter served on
// loopback TCP, on the virtual clock, driven as an operator drives it: the
// start-up, a jog and a step send the controller the lines they send on the
// simulated bus itself.
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/PassThroughDriver.h"
#include "sim/adapter/AdapterServer.h"
#include "protocol/Readout.h"
#include "sim/adapter/SimAdapter.h"
#include "tests/support/PanelOnBus.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;

// A simulated Prologix serving the bus, and the adapter driver that reaches it.
struct ServedAdapter {
    sim::SimAdapter adapter;
    std::unique_ptr<sim::AdapterServer> server;
    std::unique_ptr<driver::AdapterDriver> driver;

    explicit ServedAdapter(sim::SimBus& bus)
        : adapter(bus, orvane::driver::AdapterKind::Prologix,
                  [&bus](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); }),
          server(sim::AdapterServer::tcp(adapter, "127.0.0.1", 0)) {
        driver::AdapterTimeouts timeouts;
        timeouts.searchPoll = 5ms;  // the listener search on the virtual clock of the bus, quickly
        const auto target = driver::ParseAdapterTarget("prologix:" + server->address());
        driver = std::make_unique<driver::AdapterDriver>(target.value(), timeouts);
    }
};

// The window's way to the bus through the adapter; the link's pauses pass
// on the bus's clock, as they do on the simulated bus itself.
class ThroughAdapter final : private ServedAdapter, public driver::PassThroughDriver {
public:
    ThroughAdapter(sim::SimBus& bus, sim::Clock& clock)
        : ServedAdapter(bus), PassThroughDriver(*ServedAdapter::driver), clock_(clock) {}

    void Sleep(std::uint32_t ms) override { clock_.sleepMs(ms); }

    // Runs f while the server serves nothing.
    template <typename F>
    decltype(auto) quiet(F&& f) {
        return server->withBus(std::forward<F>(f));
    }
    // The connection drops at the next ++read, before any byte of the reply: the cable pulled.
    void dropAtNextRead() {
        quiet([this] { adapter.injectFault(sim::FaultOn::Read, 1, sim::AdapterFault::drop()); });
    }

private:
    sim::Clock& clock_;
};

// The lines sent, with the repeats of a line (the motion polls of a wait,
// whose number depends on when the adapter passed the move on) as one.
std::vector<std::string> Folded(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (out.empty() || out.back() != line) out.push_back(line);
    }
    return out;
}

// The panel's way to the bus through a simulated adapter; through is set to it.
support::BusSetup ThroughAdapterSetup(ThroughAdapter*& through) {
    return {.route = [&through](sim::SimBus& bus, sim::Clock& clock) {
        auto route = std::make_unique<ThroughAdapter>(bus, clock);
        through = route.get();
        return std::unique_ptr<driver::Driver>(std::move(route));
    }};
}

// Start-up, then a jog held across one refresh, then a step.
void Operate(support::PanelOnClock& panel) {
    EXPECT_TRUE(panel.window->Start());
    EXPECT_TRUE(panel.activate());
    panel.press("btnMove0");
    panel.tick();
    panel.release("btnMove0");
    panel.click("optMoveStyle1");
    panel.click("btnMove0");
}

TEST(AdapterPanel, StartUpJogAndStepSendWhatTheySendOnTheSimulatedBus) {
    support::PanelOnBus<> direct;
    Operate(direct);
    const auto expected = Folded(direct.lines());

    ThroughAdapter* through = nullptr;
    support::PanelOnBus<> adapted(ThroughAdapterSetup(through));
    Operate(adapted);
    ASSERT_NE(through, nullptr);
    const auto got = through->quiet([&] { return Folded(adapted.lines()); });

    EXPECT_EQ(got, expected);
    EXPECT_TRUE(adapted.messages.empty());
    // The step's wait polled until the axis stood, and the panel refreshed.
    ASSERT_GE(expected.size(), 5u);
    const std::vector<std::string> last(expected.end() - 5, expected.end());
    EXPECT_EQ(last, (std::vector<std::string>{
                        "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 100:Go CW",
                        "MotionAll?",
                        "Axis1:SB3?",
                        "Axis1:SB1?",
                        "Axis1:Position?",
                    }));
}

// The connection dropped in the middle of a refresh: the panel shows its
// bus-error texts at once, and the operator can still close it.
TEST(AdapterPanel, ADroppedConnectionShowsTheBusErrorTexts) {
    ThroughAdapter* through = nullptr;
    support::PanelOnBus<> panel(ThroughAdapterSetup(through));
    ASSERT_TRUE(panel.start());
    ASSERT_TRUE(panel.activate());
    ASSERT_NE(through, nullptr);
    const auto status = [&] { return panel.box("txtStatus")->text().toStdString(); };
    EXPECT_EQ(status(), protocol::kStatusStoppage);

    through->dropAtNextRead();
    const auto start = std::chrono::steady_clock::now();
    panel.refresh();
    EXPECT_EQ(status(), protocol::kStatusReceiveError);
    panel.refresh();
    EXPECT_EQ(status(), protocol::kStatusSendError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    panel.click("btnClose");
    EXPECT_FALSE(panel.window->isVisible());
}

}  // namespace
