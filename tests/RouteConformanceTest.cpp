// Every route on its simulated peer, held to one contract: the simulated bus
// itself, the adapter driver on the simulated adapter (Prologix and AR488,
// over loopback TCP and, not on Windows, a pseudo-terminal), the VXI-11
// driver on the simulated gateway over loopback TCP, the VISA driver on the
// stand-in VISA library and the vendor library's loader on the simulated
// GPIB library. Each peer reads what it is sent with its own code.
//
// One link session gives the same results at the link and the same transfers
// at the devices as on the simulated bus; each fault of the table that a
// peer can make comes out as a failed call within its bound, the reason told
// once where the route tells reasons, and the route serves the next exchange
// with its own answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/Escape.h"
#include "driver/PassThroughDriver.h"
#include "driver/SharedLibrary.h"
#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/stream/AsioStream.h"
#include "driver/vendor/VendorDriver.h"
#include "driver/visa/VisaAbi.h"
#include "driver/visa/VisaDriver.h"
#include "driver/vxi11/Vxi11Driver.h"
#include "driver/vxi11/Vxi11Target.h"
#include "link/GpibLink.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/adapter/AdapterServer.h"
#include "sim/adapter/SimAdapter.h"
#include "sim/vxi11/GatewayServer.h"
#include "sim/vxi11/SimGateway.h"
#include "sim/vxi11/Vxi11.h"
#include "tests/fake_gpib/FakeGpibControl.h"
#include "tests/sim_gpib/SimGpibRecord.h"
#include "tests/sim_visa/SimVisaControl.h"
#include "tests/support/BusTrace.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// The controllers every peer has on its bus.
const std::vector<std::uint16_t> kListeners = {3, 7, 9};
// A reply of bytes of every kind a route might take for its own: the
// adapters' escape and line ends, control bytes, a byte above 0x7F.
const std::string kOdd = std::string("+1\x1b\r+\n\x01\xff", 8) + "\r\n";

// The waits of the routes in the tests, so that a fault costs a fraction of a second.
driver::AdapterTimeouts ShortAdapter() {
    driver::AdapterTimeouts t;
    t.read = 200ms;
    t.grace = 300ms;
    t.searchPoll = 5ms;
    t.versionAnswer = 1000ms;
    t.bootWindow = 1000ms;
    t.bootRetry = 200ms;
    t.connect = 2000ms;
    t.write = 1000ms;
    t.drainQuiet = 10ms;
    t.drainBound = 200ms;
    return t;
}
driver::Vxi11Timeouts ShortGateway() {
    driver::Vxi11Timeouts t;
    t.io = 200ms;
    t.grace = 300ms;
    t.connect = 2000ms;
    return t;
}
// What a failing call may take at most with those waits: the time-out and
// its grace, and room for a loaded machine.
constexpr auto kFailBound = 200ms + 300ms + 1000ms;

std::chrono::milliseconds Since(Steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
}

// The controllers on a bus of their own, on a virtual clock.
struct Stand {
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::ControllersOnBus controllers{bus, clock, kListeners, sim::DefaultStage()};
};

// The link's pauses pass on the stand's clock, as they do on the simulated bus itself.
class PausesOnClock final : public driver::PassThroughDriver {
public:
    PausesOnClock(driver::Driver& inner, sim::Clock& clock) : PassThroughDriver(inner), clock_(clock) {}
    void Sleep(std::uint32_t ms) override { clock_.sleepMs(ms); }

private:
    sim::Clock& clock_;
};

// What a peer can make go wrong.
enum class Fault {
    PeerGone,             // the peer goes in the middle of a reply
    PeerGoneBeforeReply,  // the peer goes before it answers the read
    PeerGoneAtLine,       // the peer goes as the line is sent
    ReplyLate,            // no reply within the route's limit
    PeerTimedOut,         // the peer says its own time ran out for the read
    ReplyTrickled,        // the reply comes a little at a time, past the limit
    LineTrickled,         // the line is taken a little at a time, past the limit
    ShortWrite,           // the route takes part of the line and says it is done
    ErrorReply,           // the peer answers the read with an error, or with garbage
    ErrorAtLine,          // the peer answers the line with an error
    NoListener,           // a line to an address where no device is
    TooLittleRoom,        // a listener search with room for fewer than listen
    NoPeer,               // nothing at the route's address
    NoSuchBoard,          // the peer has no interface of the name the route gives
};

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::PeerGone:
        return "PeerGone";
    case Fault::PeerGoneBeforeReply:
        return "PeerGoneBeforeReply";
    case Fault::PeerGoneAtLine:
        return "PeerGoneAtLine";
    case Fault::ReplyLate:
        return "ReplyLate";
    case Fault::PeerTimedOut:
        return "PeerTimedOut";
    case Fault::ReplyTrickled:
        return "ReplyTrickled";
    case Fault::LineTrickled:
        return "LineTrickled";
    case Fault::ShortWrite:
        return "ShortWrite";
    case Fault::ErrorReply:
        return "ErrorReply";
    case Fault::ErrorAtLine:
        return "ErrorAtLine";
    case Fault::NoListener:
        return "NoListener";
    case Fault::TooLittleRoom:
        return "TooLittleRoom";
    case Fault::NoPeer:
        return "NoPeer";
    case Fault::NoSuchBoard:
        return "NoSuchBoard";
    }
    return "?";
}

void PrintTo(Fault fault, std::ostream* os) { *os << FaultName(fault); }

// The peer goes: every later call fails at once, until ibfind.
bool IsLoss(Fault fault) {
    return fault == Fault::PeerGone || fault == Fault::PeerGoneBeforeReply || fault == Fault::PeerGoneAtLine;
}

// A route and the peer it reaches.
class Peer {
public:
    virtual ~Peer() = default;
    // What the link drives.
    virtual driver::Driver& driver() = 0;
    // The next reply that a device hands the route is these bytes.
    virtual void replyNext(const std::string& bytes) = 0;
    // The transfers the devices saw, as the trace writes them.
    virtual Lines transfers() = 0;
    // The lines the route reported.
    const Lines& reports() const { return reports_; }
    // Whether the route tells a reason for the failure fault makes.
    virtual bool tellsReasonOf(Fault fault) const { return fault != Fault::TooLittleRoom; }
    // Makes fault fall on the next transfer; false when the peer cannot make it.
    virtual bool make(Fault fault) = 0;
    // Undoes what make did, where it lasts.
    virtual void heal() {}
    // Whether a Send to an address without a device fails: a "++" adapter cannot tell.
    virtual bool seesNoListener() const { return true; }
    // Whether the route gives its link up at fault: every later call fails at once until ibfind.
    virtual bool closesOn(Fault fault) const { return IsLoss(fault); }
    // Whether the route is taken again by a new ibfind once it gave its link up.
    virtual bool recovers() const { return true; }
    // The most a failing call may take.
    virtual std::chrono::milliseconds failBound() const { return kFailBound; }
    // The driver of the route where the peer is not there (NoPeer) or has no such board (NoSuchBoard).
    virtual std::shared_ptr<driver::Driver> absent(Fault fault) {
        (void)fault;
        return nullptr;
    }
    // The time on the bus's own clock, where the route's waits pass on it.
    virtual std::optional<std::chrono::milliseconds> busNow() { return std::nullopt; }
    // What the peer still holds of the route's after the bus was closed; empty for nothing.
    virtual std::string heldAfterClose() { return {}; }

protected:
    driver::EmulatedBoard::Report reporter() {
        return [this](std::string_view line) { reports_.emplace_back(line); };
    }
    Lines reports_;
};

// The simulated bus itself, the reference of every other route.
class BusPeer final : public Peer {
public:
    driver::Driver& driver() override { return stand_.bus; }
    void replyNext(const std::string& bytes) override {
        stand_.bus.injectFault(sim::Call::Receive, 1, sim::Fault::reply(bytes));
    }
    Lines transfers() override { return support::Trace(stand_.bus); }
    bool tellsReasonOf(Fault) const override { return false; }
    bool make(Fault fault) override {
        switch (fault) {
        case Fault::ErrorReply:
            stand_.bus.injectFault(sim::Call::Receive, 1, sim::Fault::fail());
            return true;
        case Fault::NoListener:
        case Fault::TooLittleRoom:
            return true;
        default:
            return false;
        }
    }

private:
    Stand stand_;
};

enum class Way { Tcp, Pty };

// The adapter driver on a simulated adapter, served over TCP or a pseudo-terminal.
class AdapterPeer final : public Peer {
public:
    AdapterPeer(driver::AdapterKind firmware, Way way)
        : firmware_(firmware),
          way_(way),
          adapter_(stand_.bus, firmware, [this](std::uint32_t ms) { stand_.bus.setReceiveTimeoutMs(ms); }) {
        stand_.bus.clearCalls();  // before the serving thread starts: from then on the bus is its
#ifndef _WIN32
        server_ =
            way == Way::Tcp ? sim::AdapterServer::tcp(adapter_, "127.0.0.1", 0) : sim::AdapterServer::pty(adapter_);
#else
        (void)way;
        server_ = sim::AdapterServer::tcp(adapter_, "127.0.0.1", 0);
#endif
        driver_ = open(server_->address());
        paused_.emplace(*driver_, stand_.clock);
    }
    ~AdapterPeer() override {
        paused_.reset();
        driver_.reset();
        server_->stop();
    }

    driver::Driver& driver() override { return *paused_; }
    void replyNext(const std::string& bytes) override {
        server_->withBus([&] { stand_.bus.injectFault(sim::Call::Receive, 1, sim::Fault::reply(bytes)); });
    }
    Lines transfers() override {
        return server_->withBus([&] { return support::Trace(stand_.bus); });
    }
    bool make(Fault fault) override {
        const auto inject = [this](sim::AdapterFault f) {
            server_->withBus([&] { adapter_.injectFault(sim::FaultOn::Read, 1, f); });
        };
        switch (fault) {
        case Fault::PeerGone:
            inject(sim::AdapterFault::drop(1));
            return true;
        case Fault::PeerGoneBeforeReply:
            inject(sim::AdapterFault::drop(0));
            return true;
        case Fault::ReplyLate:
            inject(sim::AdapterFault::silent());
            return true;
        case Fault::ErrorReply:
            inject(sim::AdapterFault::garbage("\x7f\x01garbage\r\n"));
            return true;
        case Fault::NoListener:
        case Fault::TooLittleRoom:
        case Fault::NoPeer:
            return true;
        default:
            return false;
        }
    }
    bool seesNoListener() const override { return false; }
    // A failed read is the adapter's own time-out, no reason of the connection's.
    bool tellsReasonOf(Fault fault) const override { return IsLoss(fault) || fault == Fault::NoPeer; }
    // A pseudo-terminal that went is not served again.
    bool recovers() const override { return way_ == Way::Tcp; }
    // The pseudo-terminal is closed once the partial reply is read.
    std::chrono::milliseconds failBound() const override { return kFailBound + (way_ == Way::Pty ? 2000ms : 0ms); }
    std::shared_ptr<driver::Driver> absent(Fault fault) override {
        if (fault != Fault::NoPeer) return nullptr;
        std::string address;
        {
            // A port that was served a moment ago, and now is not.
            Stand elsewhere;
            sim::SimAdapter adapter(elsewhere.bus, firmware_, [](std::uint32_t) {});
            address = sim::AdapterServer::tcp(adapter, "127.0.0.1", 0)->address();
        }
        return open(address);
    }

private:
    std::unique_ptr<driver::AdapterDriver> open(const std::string& address) {
        // As the simulator program says where it serves: the control program takes it after the kind.
        const auto target = driver::ParseAdapterTarget(std::string(driver::AdapterKindName(firmware_)) + ":" + address);
        if (!target) ADD_FAILURE() << "the server's address is no adapter text: " << address;
        return std::make_unique<driver::AdapterDriver>(target.value_or(driver::AdapterTarget{}), ShortAdapter(),
                                                       reporter());
    }

    driver::AdapterKind firmware_;
    Way way_;
    Stand stand_;
    sim::SimAdapter adapter_;
    std::unique_ptr<sim::AdapterServer> server_;
    std::unique_ptr<driver::AdapterDriver> driver_;
    std::optional<PausesOnClock> paused_;
};

// The VXI-11 driver on a simulated gateway over TCP. On the machine's clock
// with short waits; for a trickle, on the stand's own with the bench's
// waits, which pass there only as the bus spends them.
class GatewayPeer final : public Peer {
public:
    GatewayPeer() : gateway_(stand_.bus, [this](std::uint32_t ms) { stand_.bus.setReceiveTimeoutMs(ms); }) {
        stand_.bus.clearCalls();
        server_ = sim::vxi11::GatewayServer::tcp(gateway_, "127.0.0.1", 0);
        driver_ = open(server_->address(), false);
        paused_.emplace(*driver_, stand_.clock);
    }
    ~GatewayPeer() override {
        paused_.reset();
        driver_.reset();
        server_->stop();
    }

    driver::Driver& driver() override { return *paused_; }
    void replyNext(const std::string& bytes) override {
        server_->withBus([&] { stand_.bus.injectFault(sim::Call::Receive, 1, sim::Fault::reply(bytes)); });
    }
    Lines transfers() override {
        return server_->withBus([&] { return support::Trace(stand_.bus); });
    }
    bool make(Fault fault) override {
        namespace vx = sim::vxi11;
        const auto inject = [this](std::uint32_t procedure, vx::GatewayFault f) {
            server_->withBus([&] { gateway_.injectFault(procedure, 1, f); });
        };
        switch (fault) {
        case Fault::PeerGone:
            inject(vx::kDeviceRead, vx::GatewayFault::drop(10));
            return true;
        case Fault::PeerGoneBeforeReply:
            inject(vx::kDeviceRead, vx::GatewayFault::drop());
            return true;
        case Fault::PeerGoneAtLine:
            inject(vx::kDeviceWrite, vx::GatewayFault::drop());
            return true;
        case Fault::ReplyLate:
            inject(vx::kDeviceRead, vx::GatewayFault::delay(1500));
            return true;
        case Fault::PeerTimedOut:
            inject(vx::kDeviceRead, vx::GatewayFault::errorCode(15));
            return true;
        case Fault::ErrorAtLine:
            inject(vx::kDeviceWrite, vx::GatewayFault::errorCode(17));
            return true;
        case Fault::ReplyTrickled:
        case Fault::LineTrickled:
            onStandClock();
            inject(fault == Fault::ReplyTrickled ? vx::kDeviceRead : vx::kDeviceWrite, vx::GatewayFault::trickle(100));
            return true;
        case Fault::ErrorReply:
            inject(vx::kDeviceRead, vx::GatewayFault::errorCode(17));
            return true;
        case Fault::NoListener:
        case Fault::TooLittleRoom:
            return true;
        default:
            return false;
        }
    }
    void heal() override {
        server_->withBus([&] { gateway_.stopTrickling(); });
    }
    // A reply too late leaves the channel out of step: it is given up.
    bool closesOn(Fault fault) const override { return IsLoss(fault) || fault == Fault::ReplyLate; }
    std::shared_ptr<driver::Driver> absent(Fault fault) override {
        if (fault == Fault::NoSuchBoard) return open(server_->address() + "/gpib9", false);
        std::string address;
        {
            Stand elsewhere;
            sim::vxi11::SimGateway gateway(elsewhere.bus, [](std::uint32_t) {});
            address = sim::vxi11::GatewayServer::tcp(gateway, "127.0.0.1", 0)->address();
        }
        return open(address, false);
    }
    std::optional<std::chrono::milliseconds> busNow() override {
        return std::chrono::milliseconds(stand_.clock.nowUs() / 1000);
    }
    std::string heldAfterClose() override {
        const std::size_t links = server_->withBus([&] { return gateway_.links(); });
        return links == 0 ? std::string() : std::to_string(links) + " links";
    }

private:
    // A driver on the stand's clock with the bench's waits, the bus opened again.
    void onStandClock() {
        paused_.reset();
        driver_ = open(server_->address(), true);
        paused_.emplace(*driver_, stand_.clock);
        std::int16_t board = -1;
        link::GpibLink(*paused_).BusOpen(board);
    }

    std::unique_ptr<driver::Vxi11Driver> open(const std::string& address, bool standClock) {
        // As the simulator program says where it serves: "vxi11:tcp:HOST:PORT".
        const auto target = driver::ParseVxi11Target("vxi11:" + address);
        if (!target) ADD_FAILURE() << "the server's address is no gateway text: " << address;
        if (!standClock) {
            return std::make_unique<driver::Vxi11Driver>(target.value_or(driver::Vxi11Target{}), ShortGateway(),
                                                         reporter());
        }
        return std::make_unique<driver::Vxi11Driver>(
            target.value_or(driver::Vxi11Target{}), driver::Vxi11Timeouts{}, reporter(),
            [](const std::string& host, std::uint16_t port) { return driver::OpenTcpStream(host, port, 2000ms); },
            [this] { return std::chrono::milliseconds(stand_.clock.nowUs() / 1000); });
    }

    Stand stand_;
    sim::vxi11::SimGateway gateway_;
    std::unique_ptr<sim::vxi11::GatewayServer> server_;
    std::unique_ptr<driver::Vxi11Driver> driver_;
    std::optional<PausesOnClock> paused_;
};

std::filesystem::path Built(const char* relative) {
    return (fake_gpib::ProgramDir() / std::filesystem::path(relative)).make_preferred();
}

// A record file of this process's own, empty: the test programs run side by side.
std::filesystem::path FreshRecord(const std::string& name) {
#if defined(_WIN32)
    const int pid = ::_getpid();
#else
    const int pid = static_cast<int>(::getpid());
#endif
    const auto file = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(pid) + ".record");
    std::filesystem::remove(file);
    return file;
}

// The VISA driver on the stand-in VISA library, the controllers on the real clock behind it.
class VisaPeer final : public Peer {
public:
    VisaPeer() {
        sim_gpib::SetEnvironment("ORVANE_SIM_VISA_RECORD", record_.string());
        control_.reset("3,7,9");
    }
    ~VisaPeer() override {
        sim_gpib::SetEnvironment("ORVANE_SIM_VISA_RECORD", "");
        control_.reset("7");
    }

    driver::Driver& driver() override { return driver_; }
    void replyNext(const std::string& bytes) override { control_.reply(bytes); }
    Lines transfers() override { return sim_gpib::Record(record_); }
    bool make(Fault fault) override {
        switch (fault) {
        case Fault::PeerGone:
        case Fault::PeerGoneAtLine:
            control_.loseConnection();
            return true;
        case Fault::ReplyLate:
            control_.fail("viRead", driver::visa::VI_ERROR_TMO);
            return true;
        case Fault::ErrorAtLine:
            control_.fail("viWrite", driver::visa::VI_ERROR_IO);
            return true;
        case Fault::ReplyTrickled:
        case Fault::ShortWrite:
            control_.trickle(1);
            return true;
        case Fault::ErrorReply:
            control_.fail("viRead", driver::visa::VI_ERROR_IO);
            return true;
        case Fault::NoListener:
        case Fault::TooLittleRoom:
            return true;
        default:
            return false;
        }
    }
    void heal() override {
        control_.fail("viRead", driver::visa::VI_SUCCESS);
        control_.fail("viWrite", driver::visa::VI_SUCCESS);
        control_.trickle(-1);
    }
    // A lost connection stays lost in the stand-in.
    bool recovers() const override { return false; }
    std::shared_ptr<driver::Driver> absent(Fault fault) override {
        // Its one interface does not open, or the route names another.
        if (fault == Fault::NoPeer) control_.failOpen("GPIB0::INTFC");
        struct Held {
            driver::VisaDriver driver;
        };
        const char* board = fault == Fault::NoPeer ? "GPIB0" : "GPIB1";
        const std::shared_ptr<Held> held(new Held{driver::VisaDriver::ForTesting(library_, board, reporter())});
        return std::shared_ptr<driver::Driver>(held, &held->driver);
    }

private:
    const std::filesystem::path library_ = Built(SIM_VISA);
    const std::filesystem::path record_ = FreshRecord("orvane-conformance-visa");
    sim_visa::Control control_{library_};
    driver::VisaDriver driver_ = driver::VisaDriver::ForTesting(library_, "GPIB0", reporter());
};

// The vendor library's loader on the simulated GPIB library, the controllers on the real clock behind it.
class VendorPeer final : public Peer {
public:
    VendorPeer() {
        sim_gpib::SetEnvironment("ORVANE_SIM_GPIB_RECORD", record_.string());
        if (library_ == nullptr || !library_->resolve("SimGpibReset", reset_) ||
            !library_->resolve("SimGpibReply", reply_)) {
            ADD_FAILURE() << "the simulated GPIB library has no hooks";
            return;
        }
        reset_("3,7,9");
    }
    ~VendorPeer() override {
        sim_gpib::SetEnvironment("ORVANE_SIM_GPIB_RECORD", "");
        if (reset_ != nullptr) reset_("7");
    }

    driver::Driver& driver() override { return driver_; }
    void replyNext(const std::string& bytes) override {
        reply_(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    Lines transfers() override { return sim_gpib::Record(record_); }
    bool tellsReasonOf(Fault) const override { return false; }
    bool make(Fault fault) override { return fault == Fault::NoListener || fault == Fault::TooLittleRoom; }

private:
    const std::filesystem::path file_ = Built(SIM_GPIB);
    const std::filesystem::path record_ = FreshRecord("orvane-conformance-gpib");
    std::unique_ptr<driver::SharedLibrary> library_ = driver::SharedLibrary::Open(file_);
    void (*reset_)(const char*) = nullptr;
    void (*reply_)(const char*, std::uint32_t) = nullptr;
    driver::VendorDriver driver_ = driver::VendorDriver::ForTesting(file_);
};

struct Route {
    const char* name;
    std::function<std::unique_ptr<Peer>()> make;
    std::vector<Fault> faults;  // those of the table its peer can make
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.name; }

std::vector<Route> Routes() {
    using driver::AdapterKind;
    using enum Fault;
    const std::vector<Fault> adapter = {PeerGone,   PeerGoneBeforeReply, ReplyLate, ErrorReply,
                                        NoListener, TooLittleRoom,       NoPeer};
    std::vector<Route> routes = {
        {"SimulatedBus", [] { return std::make_unique<BusPeer>(); }, {ErrorReply, NoListener, TooLittleRoom}},
        {"PrologixOnTcp", [] { return std::make_unique<AdapterPeer>(AdapterKind::Prologix, Way::Tcp); }, adapter},
        {"Ar488OnTcp", [] { return std::make_unique<AdapterPeer>(AdapterKind::Ar488, Way::Tcp); }, adapter},
#ifndef _WIN32
        {"PrologixOnPty", [] { return std::make_unique<AdapterPeer>(AdapterKind::Prologix, Way::Pty); }, adapter},
        {"Ar488OnPty", [] { return std::make_unique<AdapterPeer>(AdapterKind::Ar488, Way::Pty); }, adapter},
#endif
        {"Gateway",
         [] { return std::make_unique<GatewayPeer>(); },
         {PeerGone, PeerGoneBeforeReply, PeerGoneAtLine, ReplyLate, PeerTimedOut, ReplyTrickled, LineTrickled,
          ErrorReply, ErrorAtLine, NoListener, TooLittleRoom, NoPeer, NoSuchBoard}},
        {"Visa",
         [] { return std::make_unique<VisaPeer>(); },
         {PeerGone, PeerGoneAtLine, ReplyLate, ReplyTrickled, ShortWrite, ErrorReply, ErrorAtLine, NoListener,
          TooLittleRoom, NoPeer, NoSuchBoard}},
        {"Vendor", [] { return std::make_unique<VendorPeer>(); }, {NoListener, TooLittleRoom}},
    };
    return routes;
}

// Each route with each fault of the table its peer can make.
std::vector<std::tuple<Route, Fault>> FaultCases() {
    std::vector<std::tuple<Route, Fault>> cases;
    for (const Route& route : Routes()) {
        for (const Fault fault : route.faults) cases.emplace_back(route, fault);
    }
    return cases;
}

// One step of the session.
struct Step {
    enum Kind {
        Send,   // a line
        Query,  // a line and its reply
        Poll,   // a query asked again until it is answered "0"
        Odd,    // a query whose reply is kOdd
    };
    Kind kind;
    std::int16_t address;
    std::string line;
};

// Start-up, refreshes, a jog and its Stop, a step and its polls, a line the
// adapters must escape and a reply of odd bytes, a last refresh, the close.
const std::vector<Step> kSession = {
    {Step::Query, 7, "Axis1:SB3?"},
    {Step::Query, 7, "Axis1:Position?"},
    {Step::Query, 3, "Axis2:Position?"},
    {Step::Send, 7, "Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW"},
    {Step::Query, 7, "MotionAll?"},
    {Step::Send, 7, "Stop"},
    {Step::Send, 3, "Axis2:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 50:Go CW"},
    {Step::Poll, 3, "MotionAll?"},
    {Step::Odd, 9, "++ver +\x1b\r"},
    {Step::Query, 3, "Axis2:Position?"},
};

// The link's side of the session: what each step gave.
Lines Session(link::GpibLink& link, Peer& peer) {
    Lines said;
    std::int16_t board = -1;
    const auto opened = link.BusOpen(board);
    std::string listeners;
    for (auto a : opened.listeners) listeners += " " + std::to_string(a);
    said.push_back("open " + std::to_string(static_cast<int>(opened.outcome)) + listeners);
    for (const auto& step : kSession) {
        if (step.kind == Step::Odd) peer.replyNext(kOdd);
        std::string text = "(none)";
        bool ok = false;
        for (int polls = 0; polls < 2000; ++polls) {
            ok = link.CommandSend(step.address, step.line) == True;
            if (step.kind == Step::Send) break;
            ok = ok && link.ReplyReceive(step.address, text) == True;
            if (step.kind != Step::Poll || !ok || text == "0\r\n") break;
        }
        said.push_back(std::to_string(ok) + " " + driver::EscapeBytes(text));
    }
    link.BusClose(board);
    return said;
}

// The transfers with each run of the same exchange asked again kept once:
// how often a poll is answered "1" depends on the route's pace.
Lines Collapsed(Lines lines) {
    Lines out;
    for (const auto& line : lines) {
        const std::size_t n = out.size();
        if (n >= 3 && out[n - 3] == out[n - 1] && out[n - 2] == line) {
            out.pop_back();
            continue;
        }
        out.push_back(line);
    }
    return out;
}

class RouteConformance : public testing::TestWithParam<Route> {};

TEST_P(RouteConformance, ASessionGivesWhatItGivesOnTheSimulatedBus) {
    BusPeer reference;
    link::GpibLink referenceLink(reference.driver());
    const Lines expected = Session(referenceLink, reference);
    ASSERT_EQ(expected.front(), "open 0 3 7 9");

    const auto peer = GetParam().make();
    link::GpibLink link(peer->driver());
    EXPECT_EQ(Session(link, *peer), expected);
    EXPECT_EQ(Collapsed(peer->transfers()), Collapsed(reference.transfers()));
    EXPECT_EQ(peer->reports(), Lines{});
    // The close let go of all the route had made at the peer.
    EXPECT_EQ(peer->heldAfterClose(), "");
}

// A reply longer than the count the caller asks for comes in parts, END with the last.
TEST_P(RouteConformance, AReplyLongerThanTheCountIsHandedOutInParts) {
    const auto peer = GetParam().make();
    link::GpibLink link(peer->driver());
    std::int16_t board = -1;
    ASSERT_EQ(link.BusOpen(board).outcome, link::BusOpenOutcome::Opened);
    ASSERT_EQ(link.CommandSend(9, "Long?"), True);
    peer->replyNext("123456789\r\n");

    auto& d = peer->driver();
    char buffer[16] = {};
    d.Receive(0, 9, buffer, 4, driver::STOPend);
    EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::End), 0);
    ASSERT_EQ(d.ibcntl(), 4);
    EXPECT_EQ(std::string(buffer, 4), "1234");
    d.Receive(0, 9, buffer, 16, driver::STOPend);
    EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::End), driver::End);
    ASSERT_EQ(d.ibcntl(), 7);
    EXPECT_EQ(std::string(buffer, 7), "56789\r\n");
}

// A reply that fills the link's 255 bytes is a reply only where it ended there.
TEST_P(RouteConformance, AReplyThatFillsTheBufferIsOneOnlyWithItsEnd) {
    const auto peer = GetParam().make();
    link::GpibLink link(peer->driver());
    std::int16_t board = -1;
    ASSERT_EQ(link.BusOpen(board).outcome, link::BusOpenOutcome::Opened);
    for (const std::size_t size : {300u, 255u}) {
        SCOPED_TRACE(size);
        const std::string reply(size, '7');
        ASSERT_EQ(link.CommandSend(9, "Long?"), True);
        peer->replyNext(reply);
        std::string text = "kept";
        EXPECT_EQ(link.ReplyReceive(9, text), size == 255 ? True : False);
        EXPECT_EQ(text, size == 255 ? reply : "kept");
        // End only where the reply ended there, where the route hands out what it stored.
        const std::int32_t status = peer->driver().ThreadIbsta();
        if ((status & driver::Err) == 0) {
            EXPECT_EQ(status & driver::End, size == 255 ? driver::End : 0);
            EXPECT_EQ(peer->driver().ibcntl(), 255);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteConformance, testing::ValuesIn(Routes()),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

class RouteFaults : public testing::TestWithParam<std::tuple<Route, Fault>> {};

// The faulty call fails within its bound, with the reason told once where
// the route tells reasons, and the next exchange gets its own answer: at
// once after a fault the route lives through, once the bus is opened again
// after the peer went, where the route is taken again.
TEST_P(RouteFaults, AFaultIsAFailedCallWithinItsBound) {
    const auto& [route, fault] = GetParam();
    const auto peer = route.make();
    if (fault == Fault::NoPeer || fault == Fault::NoSuchBoard) {
        const auto absent = peer->absent(fault);
        ASSERT_TRUE(absent) << route.name << " cannot make " << FaultName(fault);
        link::GpibLink link(*absent);
        std::int16_t board = -1;
        const auto start = Steady::now();
        EXPECT_EQ(link.BusOpen(board).outcome, link::BusOpenOutcome::BoardMissing);
        EXPECT_LT(Since(start), kFailBound);
        EXPECT_EQ(peer->reports().size(), 1u) << testing::PrintToString(peer->reports());
        return;
    }
    link::GpibLink link(peer->driver());
    auto& d = peer->driver();
    std::int16_t board = -1;
    ASSERT_EQ(link.BusOpen(board).outcome, link::BusOpenOutcome::Opened);
    // A fault of the reply falls on the read of a query whose line went out well.
    const bool ofTheReply = fault == Fault::PeerGone || fault == Fault::PeerGoneBeforeReply ||
                            fault == Fault::ReplyLate || fault == Fault::PeerTimedOut ||
                            fault == Fault::ReplyTrickled || fault == Fault::ErrorReply;
    if (ofTheReply) {
        ASSERT_EQ(link.CommandSend(7, "Axis1:Position?"), True);
    }
    ASSERT_TRUE(peer->make(fault)) << route.name << " cannot make " << FaultName(fault);

    std::string text = "kept";
    const std::size_t before = peer->transfers().size();
    const auto start = Steady::now();
    const auto busStart = peer->busNow();
    switch (fault) {
    case Fault::TooLittleRoom: {
        std::uint16_t search[driver::kHighestAddress + 1];
        for (int a = 1; a <= driver::kHighestAddress; ++a) search[a - 1] = static_cast<std::uint16_t>(a);
        search[driver::kHighestAddress] = driver::NOADDR;
        std::uint16_t found[4] = {};
        d.FindLstn(0, search, found, 2);
        EXPECT_EQ(d.ThreadIbsta() & driver::Err, driver::Err);
        EXPECT_EQ(d.ibcntl(), 2);
        EXPECT_EQ(std::vector<std::uint16_t>(found, found + 4), (std::vector<std::uint16_t>{3, 7, 0, 0}));
        break;
    }
    case Fault::NoListener:
        EXPECT_EQ(link.CommandSend(5, "Stop"), peer->seesNoListener() ? False : True);
        // As every refresh would: the reason is told once.
        EXPECT_EQ(link.CommandSend(5, "Stop"), peer->seesNoListener() ? False : True);
        break;
    case Fault::LineTrickled:
    case Fault::ShortWrite:
    case Fault::PeerGoneAtLine:
    case Fault::ErrorAtLine: {
        EXPECT_EQ(link.CommandSend(9, std::string(200, 'L')), False);
        // The count is what the device took, and it holds no line; a peer
        // that went as it answered may have passed the line on unheard.
        if (fault == Fault::PeerGoneAtLine) break;
        const Lines transfers = peer->transfers();
        std::size_t took = 0;
        for (std::size_t i = before; i < transfers.size(); ++i) {
            if (transfers[i].starts_with("-> 9 ")) took += transfers[i].size() - 5;
        }
        EXPECT_EQ(static_cast<std::size_t>(d.ibcntl()), took);
        EXPECT_LT(took, 200u);
        break;
    }
    default:
        EXPECT_EQ(link.ReplyReceive(7, text), False);
        EXPECT_EQ(text, "kept");
        break;
    }
    EXPECT_LT(Since(start), peer->failBound());
    // A whole transfer ends within the I/O limit and the route's margin, on the bus's own clock too.
    if (const auto busEnd = peer->busNow()) {
        EXPECT_LE(*busEnd - *busStart, driver::kIoLimit + 1000ms);
    }
    // Where a time ran out, the status word says so.
    const bool timedOut = fault == Fault::ReplyLate || fault == Fault::PeerTimedOut ||
                          ((fault == Fault::ReplyTrickled || fault == Fault::LineTrickled) && peer->busNow());
    if (timedOut) {
        EXPECT_EQ(d.ThreadIbsta() & (driver::Err | driver::Timo), driver::Err | driver::Timo);
    }
    const bool fails = fault != Fault::NoListener || peer->seesNoListener();
    if (peer->tellsReasonOf(fault) && fails) {
        EXPECT_EQ(peer->reports().size(), 1u) << testing::PrintToString(peer->reports());
    }

    if (peer->closesOn(fault)) {
        // Every later call fails at once, with a count of 0.
        const auto later = Steady::now();
        EXPECT_EQ(link.CommandSend(7, "Stop"), False);
        EXPECT_EQ(d.ibcntl(), 0);
        EXPECT_EQ(link.ReplyReceive(7, text), False);
        EXPECT_LT(Since(later), 500ms);  // no call waits, only the link's own pauses
        if (!peer->recovers()) return;
        ASSERT_EQ(link.BusOpen(board).outcome, link::BusOpenOutcome::Opened);
    }
    peer->heal();
    ASSERT_EQ(link.CommandSend(3, "Axis2:Position?"), True);
    EXPECT_EQ(link.ReplyReceive(3, text), True);
    EXPECT_EQ(text, "0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, RouteFaults, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<std::tuple<Route, Fault>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    FaultName(std::get<1>(info.param));
                         });

}  // namespace
