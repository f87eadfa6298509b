// A simulated GPIB library for tests and trials: the simulated bus with a
// simulated Velmora controller (the default stage, on the real clock) behind
// the vendor library's own binary interface (driver/vendor/VendorAbi.h). It is built
// under the vendor library's file name in a folder of its own, so a program
// that loads the library the normal way runs end to end without a board:
// on Linux with that folder on LD_LIBRARY_PATH, on Windows with the file in
// the system folder. It is never installed nor shipped beside the program.
//
// It exports exactly the entries the loader resolves (ibsre, not ibconfig),
// with the platform's calling convention and count types. As the vendor's
// library, it keeps the status word and the count per calling thread.
//
// Settings, read from the environment when the library makes its bus (at the
// first call after it is loaded):
//   ORVANE_SIM_GPIB_LISTENERS  the addresses, 1 to 30 separated by commas, at
//                              which a controller answers; default "7". A bad
//                              value is reported on standard error and the
//                              board is then missing.
//   ORVANE_SIM_GPIB_RECORD     a file to which every line received and every
//                              reply given is appended as it happens, one
//                              flushed line each, in the trace format of
//                              driver/TraceDriver:
//                                <seconds since the Unix epoch> -> <address> <line>
//                                <seconds since the Unix epoch> <- <address> <reply>
//                              with CR LF shown as \r\n and " ERR" after a
//                              transfer that failed; default no record.
//
// Hooks for tests: SimGpibReset makes the bus anew with other listeners
// ("" for none), the record as the environment names it then; SimGpibReply
// puts other bytes in place of the reply the next Receive meets.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/Driver.h"
#include "driver/vendor/VendorAbi.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/Listeners.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "driver/TraceDriver.h"

#if defined(_WIN32)
#define SIM_GPIB_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_GPIB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace abi = orvane::driver::abi;
namespace sim = orvane::sim;
using orvane::driver::Driver;

constexpr char kListenersVariable[] = "ORVANE_SIM_GPIB_LISTENERS";
constexpr char kRecordVariable[] = "ORVANE_SIM_GPIB_RECORD";

// A count of the library's width as the bus takes it.
template <typename N>
std::int32_t ToInt32(N n) {
    if (std::cmp_greater(n, std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (std::cmp_less(n, std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

// The library's end mode as the bus's driver interface numbers it.
std::int32_t FromLibraryEndMode(int eotmode) { return eotmode == abi::kDABend ? orvane::driver::DABend : eotmode; }

// The status word and count of each thread's last call.
thread_local int threadStatus = 0;
thread_local std::int32_t threadCount = 0;

// The bus, its controllers and the record, made from the settings on first use.
class Simulation {
public:
    // Controllers at listeners, or as the environment says when none are given.
    explicit Simulation(std::optional<std::string> given) : bus_(clock_) {
        // A real run polls for as long as it lasts: no record in memory.
        bus_.setRecording(false);
        const char* listeners = given ? given->c_str() : std::getenv(kListenersVariable);
        auto addresses = sim::ListenerAddresses(listeners != nullptr ? listeners : "7");
        if (!addresses) {
            std::fprintf(stderr, "simulated GPIB library: %s=\"%s\" is not a list of addresses 1 to 30\n",
                         kListenersVariable, listeners);
            bus_.setBoardPresent(false);
            addresses.emplace();
        }
        controllers_.emplace(bus_, clock_, *addresses, sim::DefaultStage(), false);
        const char* record = std::getenv(kRecordVariable);
        if (record != nullptr && *record != '\0') {
            record_.open(record, std::ios::binary | std::ios::app);
            if (record_) {
                trace_.emplace(bus_, record_);
            } else {
                std::fprintf(stderr, "simulated GPIB library: cannot write the record %s\n", record);
            }
        }
    }

    // Runs one call on the bus, one thread at a time, and keeps its status
    // and count for the calling thread.
    template <typename Call>
    int run(Call call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Driver& driver = trace_ ? static_cast<Driver&>(*trace_) : bus_;
        const int result = call(driver);
        threadStatus = driver.ThreadIbsta();
        threadCount = driver.ibcntl();
        return result;
    }

    // The next Receive meets these bytes in place of the device's reply.
    void replaceReply(std::string bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        bus_.injectFault(sim::Call::Receive, 1, sim::Fault::reply(std::move(bytes)));
    }

private:
    std::mutex mutex_;
    sim::RealClock clock_;
    sim::SimBus bus_;
    std::optional<sim::ControllersOnBus> controllers_;
    std::ofstream record_;
    std::optional<orvane::driver::TraceDriver> trace_;  // between the entries and the bus while there is a record
};

// The simulation, made anew by SimGpibReset; the entries and the hooks are
// not called at the same time by the tests that reset it.
std::unique_ptr<Simulation>& Current() {
    static std::unique_ptr<Simulation> simulation;
    return simulation;
}

Simulation& TheSimulation() {
    static std::once_flag made;
    std::call_once(made, [] {
        if (!Current()) Current() = std::make_unique<Simulation>(std::nullopt);
    });
    return *Current();
}

}  // namespace

SIM_GPIB_EXPORT int ORVANE_GPIB_CALL ORVANE_GPIB_FIND(const char* name) {
    return TheSimulation().run([&](Driver& d) { return d.ibfind(name); });
}

SIM_GPIB_EXPORT int ORVANE_GPIB_CALL ibonl(int ud, int v) {
    return TheSimulation().run([&](Driver& d) { return d.ibonl(ud, v); });
}

SIM_GPIB_EXPORT int ORVANE_GPIB_CALL ibsic(int ud) {
    return TheSimulation().run([&](Driver& d) { return d.ibsic(ud); });
}

SIM_GPIB_EXPORT int ORVANE_GPIB_CALL ibsre(int ud, int v) {
    return TheSimulation().run([&](Driver& d) { return d.ibsre(ud, v); });
}

SIM_GPIB_EXPORT void ORVANE_GPIB_CALL FindLstn(int board, const abi::Addr* padlist, abi::Addr* resultlist,
                                               abi::Limit limit) {
    TheSimulation().run([&](Driver& d) {
        d.FindLstn(board, padlist, resultlist, ToInt32(limit));
        return 0;
    });
}

SIM_GPIB_EXPORT void ORVANE_GPIB_CALL Send(int board, abi::Addr address, const void* buffer, abi::Count count,
                                           int eotmode) {
    TheSimulation().run([&](Driver& d) {
        d.Send(board, address, buffer, ToInt32(count), FromLibraryEndMode(eotmode));
        return 0;
    });
}

SIM_GPIB_EXPORT void ORVANE_GPIB_CALL Receive(int board, abi::Addr address, void* buffer, abi::Count count,
                                              int termination) {
    TheSimulation().run([&](Driver& d) {
        d.Receive(board, address, buffer, ToInt32(count), termination);
        return 0;
    });
}

SIM_GPIB_EXPORT int ORVANE_GPIB_CALL ThreadIbsta() { return threadStatus; }

SIM_GPIB_EXPORT abi::ThreadCount ORVANE_GPIB_CALL ORVANE_GPIB_COUNT() {
    return static_cast<abi::ThreadCount>(threadCount);
}

SIM_GPIB_EXPORT void SimGpibReset(const char* listeners) {
    Current().reset();
    Current() = std::make_unique<Simulation>(std::string(listeners));
}

SIM_GPIB_EXPORT void SimGpibReply(const char* bytes, std::uint32_t size) {
    TheSimulation().replaceReply(std::string(bytes, size));
}
