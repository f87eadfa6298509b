// The panel on the simulated bus, with a Velmora controller at each
// listener address, on the real clock. Our own tool, so it takes options.
//
// With --adapter-serve it shows no panel: it serves a simulated GPIB adapter
// (or a simulated VXI-11 LAN/GPIB gateway) with that bus behind it, for the
// control program's --adapter, until it is interrupted (Ctrl+C, SIGTERM).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <semaphore>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "app/CommandLine.h"
#include "app/Routes.h"
#include "app/RunPanel.h"
#include "app/TraceOutput.h"
#include "driver/TraceDriver.h"
#include "sim/adapter/AdapterServer.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/Listeners.h"
#include "sim/adapter/SimAdapter.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/vxi11/GatewayServer.h"
#include "sim/vxi11/SimGateway.h"

namespace {

constexpr char kProgram[] = "orvane-control-sim";
// The usage, its targets of --adapter-serve from the route table.
const std::string& Usage() {
    static const std::string usage =
        "usage: orvane-control-sim [--listeners A,B,...] [--stage FILE] [--no-board] [--no-listener] [--trace[=FILE]]\n"
        "                          [--adapter-serve TARGET]\n"
        "The operator panel on a simulated GPIB bus with a simulated Velmora controller.\n"
        "  --listeners A,B,...  addresses (1 to 30) at which a controller answers; default 7\n"
        "  --stage FILE         the stage each controller drives; default the built-in stage\n"
        "  --no-board           the GPIB board is missing\n"
        "  --no-listener        the listener search fails\n"
        "  --adapter-serve TARGET\n"
        "                       no panel: serve a simulated peer of a route with that bus behind it,\n"
        "                       until Ctrl+C, and say where: orvane-control --adapter takes that after\n"
        "                       the same KIND; TARGET is one of\n" +
        orvane::app::ServedUsage();
    return usage;
}

struct Options {
    std::vector<std::uint16_t> listeners{7};
    std::optional<std::string> stageFile;  // set by --stage even to "", which is refused, not taken for no file
    bool noBoard = false;
    bool noListener = false;
    std::optional<orvane::sim::ServeTarget> adapterServe;
    std::optional<orvane::sim::vxi11::GatewayTarget> gatewayServe;
    orvane::app::CommonOptions common;
};

// The options, or nothing with why the command line is refused.
std::optional<Options> Parse(int argc, char** argv, std::string& why) {
    Options options;
    const auto refuse = [&why](std::string reason) -> std::optional<Options> {
        why = std::move(reason);
        return std::nullopt;
    };
    const orvane::app::ProgramOption table[] = {
        {"--no-board", false, false,
         [&options](std::string_view) {
             options.noBoard = true;
             return std::string();
         }},
        {"--no-listener", false, false,
         [&options](std::string_view) {
             options.noListener = true;
             return std::string();
         }},
        // One adapter served: a second would leave it open which one is.
        {"--adapter-serve", true, true,
         [&options](std::string_view text) {
             std::string wrong;
             // The route of the control program's --adapter that the text names, and its simulated peer.
             const orvane::app::Route* route = orvane::app::RouteNamed("--adapter", text);
             if (route->name == "gateway") {
                 options.gatewayServe = orvane::sim::vxi11::ParseGatewayTarget(text, &wrong);
             } else {
                 options.adapterServe = orvane::sim::ParseServeTarget(text, &wrong);
             }
             return wrong;
         }},
        {"--stage", true, false,
         [&options](std::string_view file) {
             options.stageFile = std::string(file);
             return std::string();
         }},
        {"--listeners", true, false,
         [&options](std::string_view text) -> std::string {
             auto addresses = orvane::sim::ListenerAddresses(text);
             if (!addresses) return "not addresses 1 to 30 separated by commas, each once";
             options.listeners = std::move(*addresses);
             return {};
         }},
    };
    if (!orvane::app::ReadOptions(argc, argv, options.common, table, why)) return std::nullopt;
    // A missing board or a failing search are faults of the panel's own bus;
    // behind an adapter they would not show as such, so they are refused there.
    if ((options.adapterServe || options.gatewayServe) && (options.noBoard || options.noListener)) {
        return refuse(std::string(options.noBoard ? "--no-board" : "--no-listener") +
                      " with --adapter-serve: the panel's own bus faults would not show behind an adapter");
    }
    return options;
}

// Released once the serving program is to end: at Ctrl+C or SIGTERM. Not at the end of standard
// input, which a program started in the background of a script has from the start.
std::binary_semaphore g_quit{0};

#ifdef _WIN32
// The console runs this on a thread of its own, where releasing is safe.
extern "C" void OnInterrupt(int) { g_quit.release(); }
#endif

// Starts the watchers that end the serving; call before any other thread starts.
void WatchForTheEnd() {
#ifndef _WIN32
    // The signals go to one thread that waits for them, not to a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        g_quit.release();
    }).detach();
#else
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#endif
}

int ServeAdapter(orvane::driver::Driver& bus, const orvane::sim::ServeTarget& target,
                 const orvane::sim::SimAdapter::ReadTimeoutSetter& setReadTimeout) {
    WatchForTheEnd();
    orvane::sim::SimAdapter adapter(bus, target.kind, setReadTimeout);
    std::unique_ptr<orvane::sim::AdapterServer> server;
    try {
        server = orvane::sim::AdapterServer::serve(adapter, target);
    } catch (const std::system_error& error) {
        std::cerr << kProgram << ": cannot serve a simulated adapter: " << error.what() << '\n';
        return 1;
    }
    std::cout << kProgram << ": serving a simulated " << orvane::driver::AdapterKindName(target.kind) << " adapter at "
              << server->address() << std::endl;
    g_quit.acquire();
    server->stop();
    return 0;
}

int ServeGateway(orvane::driver::Driver& bus, const orvane::sim::vxi11::GatewayTarget& target,
                 const orvane::sim::vxi11::SimGateway::ReceiveTimeoutSetter& setReceiveTimeout) {
    WatchForTheEnd();
    orvane::sim::vxi11::SimGateway gateway(bus, setReceiveTimeout);
    std::unique_ptr<orvane::sim::vxi11::GatewayServer> server;
    try {
        server = orvane::sim::vxi11::GatewayServer::tcp(gateway, target.host, target.port);
    } catch (const std::system_error& error) {
        std::cerr << kProgram << ": cannot serve a simulated VXI-11 gateway: " << error.what() << '\n';
        return 1;
    }
    // Scripts read the port mapper's address after " at ".
    std::cout << kProgram << ": serving a simulated VXI-11 gateway at " << server->address() << " (core channel "
              << server->coreAddress() << ")" << std::endl;
    g_quit.acquire();
    server->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    orvane::app::IgnoreWriteSignals();
    std::string why;
    const auto options = Parse(argc, argv, why);
    if (!options) {
        orvane::app::PrintRefusal(kProgram, why, Usage().c_str());
        return 2;
    }
    if (orvane::app::AnswerHelpOrVersion(options->common, kProgram, Usage().c_str())) return 0;

    orvane::sim::StageDescription stage = orvane::sim::DefaultStage();
    if (options->stageFile) {
        std::string error;
        const auto read = orvane::sim::ReadStageFile(*options->stageFile, &error);
        if (!read) {
            std::cerr << "orvane-control-sim: " << error << '\n';
            return 2;
        }
        stage = *read;
    }

    orvane::app::TraceOutput trace;
    std::string traceError;
    if (options->common.trace && !trace.open(options->common.traceFile, traceError)) {
        std::cerr << kProgram << ": " << options->common.traceFile << ": " << traceError << '\n';
        return 2;
    }

    orvane::sim::RealClock clock;
    orvane::sim::SimBus bus(clock);
    bus.setRecording(false);
    bus.setBoardPresent(!options->noBoard);
    if (options->noListener) bus.injectFault(orvane::sim::Call::FindLstn, 1, orvane::sim::Fault::fail());
    const orvane::sim::ControllersOnBus controllers(bus, clock, options->listeners, stage, false);
    if (options->adapterServe || options->gatewayServe) {
        // The adapter reaches the bus through the trace, so the controller lines show on it.
        std::optional<orvane::driver::TraceDriver> traced;
        if (options->common.trace) {
            traced.emplace(bus, trace.stream(), orvane::driver::TraceDriver::SystemMicros,
                           [&trace] { trace.sayFailure(kProgram); });
        }
        orvane::driver::Driver& driver = traced ? static_cast<orvane::driver::Driver&>(*traced) : bus;
        const auto setReceiveTimeout = [&bus](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); };
        if (options->gatewayServe) return ServeGateway(driver, *options->gatewayServe, setReceiveTimeout);
        return ServeAdapter(driver, *options->adapterServe, setReceiveTimeout);
    }
    return orvane::app::RunPanel(bus, options->common.trace ? &trace : nullptr, kProgram, argv[0]);
}
