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
#include "app/RunPanel.h"
#include "app/TraceOutput.h"
#include "app/RouteChoice.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

constexpr char kProgram[] = "orvane-control";

// The usage, its route lines from the route table.
const std::string& Usage() {
    static const std::string usage =
        "usage: orvane-control [" + orvane::app::RouteSynopsis() +
        "] [--keep-route] [--trace[=FILE]]\n"
        "       orvane-control --forget-route\n"
        "The operator panel of a Velmora stage controller on the GPIB board \"GPIB0\".\n" +
        orvane::app::RouteUsage() +
        "  --keep-route         keep the route given (none: the GPIB board) for the starts that give none,\n"
        "                       such as those from the menu, and start on it\n"
        "  --forget-route       forget the kept route, and end: the starts that give none take the board\n";
    return usage;
}

struct Options {
    orvane::app::RouteChoice route;
    bool keepRoute = false;
    bool forgetRoute = false;
    orvane::app::CommonOptions common;
};

// The options, or nothing with why the command line is refused.
std::optional<Options> Parse(int argc, char** argv, std::string& why) {
    Options options;
    std::vector<orvane::app::ProgramOption> table = orvane::app::RouteOptions(options.route);
    table.push_back({"--keep-route", false, true, [&options](std::string_view) {
                         options.keepRoute = true;
                         return std::string();
                     }});
    table.push_back({"--forget-route", false, true, [&options](std::string_view) {
                         options.forgetRoute = true;
                         return std::string();
                     }});
    if (!orvane::app::ReadOptions(argc, argv, options.common, table, why)) return std::nullopt;
    if (options.forgetRoute && (options.route.routeGiven || options.keepRoute)) {
        why = "--forget-route with a route: forget it alone, or keep the new one with --keep-route";
        return std::nullopt;
    }
    why = orvane::app::RouteChoiceRefusal(options.route);
    if (!why.empty()) return std::nullopt;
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
        orvane::app::PrintRefusal(kProgram, why, Usage().c_str());
        return 2;
    }
    const auto& common = options->common;
    if (orvane::app::AnswerHelpOrVersion(common, kProgram, Usage().c_str())) return 0;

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
        if (!orvane::app::KeptRouteSave(keptFile, options->route.given, why)) {
            std::fprintf(stderr, "%s: the route could not be kept: %s\n", kProgram, why.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: kept %s in %s\n", kProgram, orvane::app::KeptRouteText(options->route.given).c_str(),
                     orvane::app::PathText(keptFile).c_str());
    } else if (!options->route.routeGiven) {
        const std::string wrong = orvane::app::KeptRouteTake(options->route, keptFile);
        if (!wrong.empty()) {
            return orvane::app::RefuseInBox(
                kProgram, argv[0],
                "The GPIB route kept for this program cannot be used:\n" + wrong +
                    "\nStart it with --forget-route to take the GPIB board again, or keep another route with "
                    "--keep-route.");
        }
    }
    if (const auto refusal = orvane::app::LibrarySearchRefusal(*options->route.route))
        return orvane::app::RefuseInBox(kProgram, argv[0], *refusal);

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
    driver = options->route.route->open(options->route.target, report);
    orvane::app::RouteStart start;
    if (!options->route.given.option.empty()) start.name = orvane::app::KeptRouteText(options->route.given);
    start.reason = [&] {
        const std::lock_guard<std::mutex> lock(startMutex);
        return startReport;
    };
    return orvane::app::RunPanel(*driver, common.trace ? &trace : nullptr, kProgram, argv[0], start);
}
