// The control program: the panel on the GPIB driver. Without options it
// does nothing else; --adapter drives the bus through a GPIB adapter on a
// serial port or a TCP connection instead, or through a VXI-11 GPIB gateway
// on the network, --visa through any GPIB interface of a VISA library, and
// --trace writes the bus to standard error or a file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeptRoute.h"
#include "app/LibrarySearch.h"
#include "app/RunPanel.h"
#include "app/TraceOutput.h"
#include "driver/adapter/AdapterDriver.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/vendor/VendorDriver.h"
#include "driver/visa/VisaDriver.h"
#include "driver/vxi11/Vxi11Driver.h"
#include "driver/vxi11/Vxi11Target.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

constexpr char kProgram[] = "orvane-control";
constexpr char kUsage[] =
    "usage: orvane-control [--adapter KIND:PORT | --visa GPIBn] [--keep-route] [--trace[=FILE]]\n"
    "       orvane-control --forget-route\n"
    "The operator panel of a Velmora stage controller on the GPIB board \"GPIB0\".\n"
    "  --adapter KIND:PORT  drive the bus through a GPIB adapter instead of the GPIB driver;\n"
    "                       KIND is prologix or ar488, PORT a serial port or tcp:HOST[:PORT]\n"
#ifdef _WIN32
    "                       (prologix:COM3, prologix:tcp:192.168.1.20, ar488:COM4)\n"
#else
    "                       (prologix:/dev/ttyUSB0, prologix:tcp:192.168.1.20, ar488:/dev/ttyACM0)\n"
#endif
    "  --adapter vxi11:HOST[:PORT][/NAME]\n"
    "                       drive the bus through a VXI-11 GPIB gateway instead; PORT is its port\n"
    "                       mapper's (111), NAME its GPIB interface (gpib0); HOST may follow tcp:\n"
    "                       (vxi11:192.168.1.30, vxi11:gateway.lab/gpib1)\n"
    "  --visa GPIBn         drive the bus through the VISA library instead, on its GPIB interface\n"
    "                       GPIB0 to GPIB31 (--visa GPIB0); the library loaded is "
#if defined(_WIN64)
    "visa64.dll\n"
#elif defined(_WIN32)
    "visa32.dll\n"
#else
    "libvisa.so.0\n"
#endif
    "  --keep-route         keep the route given (none: the GPIB board) for the starts that give none,\n"
    "                       such as those from the menu, and start on it\n"
    "  --forget-route       forget the kept route, and end: the starts that give none take the board\n";

struct Options {
    std::optional<orvane::driver::AdapterTarget> adapter;
    std::optional<orvane::driver::Vxi11Target> gateway;  // --adapter vxi11:...
    std::optional<std::string> visa;                     // the VISA interface, "GPIB0"
    orvane::app::KeptRoute route;                        // the route option as given; none: the board
    bool routeGiven = false;
    bool keepRoute = false;
    bool forgetRoute = false;
    orvane::app::CommonOptions common;
};

// The route options, taken into options: from the command line, or from the kept route.
std::vector<orvane::app::ProgramOption> RouteOptions(Options& options) {
    return {
        // One adapter: a second would leave it open which one is driven.
        {"--adapter", true, true,
         [&options](std::string_view text) {
             std::string wrong;
             if (orvane::driver::IsVxi11Text(text)) {
                 options.gateway = orvane::driver::ParseVxi11Target(text, &wrong);
             } else {
                 options.adapter = orvane::driver::ParseAdapterTarget(text, &wrong);
             }
             return wrong;
         }},
        {"--visa", true, true,
         [&options](std::string_view text) {
             std::string wrong;
             options.visa = orvane::driver::ParseVisaInterface(text, &wrong);
             return wrong;
         }},
    };
}

// The options, or nothing with why the command line is refused.
std::optional<Options> Parse(int argc, char** argv, std::string& why) {
    Options options;
    std::vector<orvane::app::ProgramOption> table = RouteOptions(options);
    for (auto& option : table) {
        option.take = [&options, take = option.take, name = option.name](std::string_view text) {
            options.routeGiven = true;
            options.route = {std::string(name), std::string(text)};
            return take(text);
        };
    }
    table.push_back({"--keep-route", false, true, [&options](std::string_view) {
                         options.keepRoute = true;
                         return std::string();
                     }});
    table.push_back({"--forget-route", false, true, [&options](std::string_view) {
                         options.forgetRoute = true;
                         return std::string();
                     }});
    if (!orvane::app::ReadOptions(argc, argv, options.common, table, why)) return std::nullopt;
    if (options.forgetRoute && (options.routeGiven || options.keepRoute)) {
        why = "--forget-route with a route: forget it alone, or keep the new one with --keep-route";
        return std::nullopt;
    }
    // Two routes would leave it open which one drives the bus.
    if ((options.adapter || options.gateway) && options.visa) {
        why = "--visa with --adapter: the bus is reached one way at a time";
        return std::nullopt;
    }
    return options;
}

// On Windows the control program is a window program, with no console of its
// own: started with options from a console, it answers there (a stream the
// caller redirected stays where it goes). Ctrl+C or a close of that console
// then ends the panel as Close would, Stop sent first: the panel's run takes
// the console's events.
void ConsoleAttach() {
#ifdef _WIN32
    const auto missing = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
    if (!(out || err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) (void)std::freopen("CONOUT$", "w", stdout);
    if (err) (void)std::freopen("CONOUT$", "w", stderr);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    orvane::app::IgnoreWriteSignals();
    // Without options nothing is attached: the program is then as it always is.
    if (argc > 1) ConsoleAttach();
    std::string why;
    auto options = Parse(argc, argv, why);
    if (!options) {
        orvane::app::PrintRefusal(kProgram, why, kUsage);
        return 2;
    }
    const auto& common = options->common;
    if (orvane::app::AnswerHelpOrVersion(common, kProgram, kUsage)) return 0;

    // The kept route: forgotten, kept, or taken where the command line gives none.
    const std::filesystem::path keptFile = orvane::app::KeptRouteFile();
    if (options->forgetRoute) {
        if (!orvane::app::KeptRouteForget(keptFile, why)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: no route is kept now: a start without a route option takes the GPIB board\n",
                     kProgram);
        return 0;
    }
    if (options->keepRoute) {
        if (!orvane::app::KeptRouteSave(keptFile, options->route, why)) {
            std::fprintf(stderr, "%s: the route could not be kept: %s\n", kProgram, why.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: kept %s in %s\n", kProgram, orvane::app::KeptRouteText(options->route).c_str(),
                     orvane::app::PathText(keptFile).c_str());
    } else if (!options->routeGiven) {
        const orvane::app::KeptRouteLoad kept = orvane::app::KeptRouteRead(keptFile);
        std::string wrong = kept.why;
        if (kept.route && !kept.route->option.empty()) {
            for (const auto& option : RouteOptions(*options)) {
                if (option.name == kept.route->option) wrong = option.take(kept.route->value);
            }
            if (!wrong.empty())
                wrong = orvane::app::PathText(keptFile) + ": " + orvane::app::KeptRouteText(*kept.route) + ": " + wrong;
        }
        // A kept route that cannot be taken is never replaced by the board behind the operator's back.
        if (kept.found && !wrong.empty()) {
            return orvane::app::RefuseInBox(
                kProgram, argv[0],
                "The GPIB route kept for this program cannot be used:\n" + wrong +
                    "\nStart it with --forget-route to take the GPIB board again, or keep another route with "
                    "--keep-route.");
        }
    }

#ifndef _WIN32
    // The board's and VISA's libraries are found by the loader's search: one
    // that can reach the working folder would load whatever library lies there.
    if (!options->adapter && !options->gateway) {
        if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
            if (const auto unsafe = orvane::app::UnsafeLibraryPathEntry(path)) {
                return orvane::app::RefuseInBox(
                    kProgram, argv[0],
                    "LD_LIBRARY_PATH holds " + *unsafe +
                        ": the GPIB library is not loaded through it. Give only absolute folders there.");
            }
        }
    }
#endif

    orvane::app::TraceOutput trace;
    std::string error;
    if (common.trace && !trace.open(common.traceFile, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, common.traceFile.c_str(), error.c_str());
        return 2;
    }

    std::unique_ptr<orvane::driver::Driver> driver;
    // Standard error stopped taking the reports; there is nowhere else to say so.
    bool reportFailed = false;
    // Why the adapter, the gateway or the VISA interface could not be opened, or why a
    // transfer failed: the panel's own texts say only that the board or a
    // transfer failed.
    // The reports of the start-up are kept for its box too: started from a
    // menu, the program has no standard error anyone reads.
    std::mutex startMutex;
    std::string startReport;
    const auto report = [&reportFailed, &startMutex, &startReport](std::string_view line) {
        {
            const std::lock_guard<std::mutex> lock(startMutex);
            if (startReport.size() < 4096) {
                if (!startReport.empty()) startReport += '\n';
                startReport.append(line);
            }
        }
        if (reportFailed) return;
        const bool written =
            std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(line.size()), line.data()) >= 0;
        reportFailed = std::fflush(stderr) != 0 || !written;
    };
    if (options->adapter) {
        driver = std::make_unique<orvane::driver::AdapterDriver>(*options->adapter, orvane::driver::AdapterTimeouts{},
                                                                 report);
    } else if (options->gateway) {
        driver =
            std::make_unique<orvane::driver::Vxi11Driver>(*options->gateway, orvane::driver::Vxi11Timeouts{}, report);
    } else if (options->visa) {
        driver = std::make_unique<orvane::driver::VisaDriver>(*options->visa, report);
    } else {
        driver = std::make_unique<orvane::driver::VendorDriver>();
    }
    orvane::app::RouteStart start;
    if (options->routeGiven || !options->route.option.empty()) start.name = orvane::app::KeptRouteText(options->route);
    start.reason = [&] {
        const std::lock_guard<std::mutex> lock(startMutex);
        return startReport;
    };
    return orvane::app::RunPanel(*driver, common.trace ? &trace : nullptr, kProgram, argv[0], start);
}
