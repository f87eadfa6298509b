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
#include "app/Routes.h"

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
    const orvane::app::Route* route = &orvane::app::BoardRoute();  // the route the bus is driven on
    orvane::app::RouteTarget target;                               // what its text named
    orvane::app::KeptRoute given;                                  // the route option as given; none: the board
    bool routeGiven = false;
    bool twoRoutes = false;  // options of two routes given
    bool keepRoute = false;
    bool forgetRoute = false;
    orvane::app::CommonOptions common;
};

// The route options, taken into options: from the command line, or from the kept route.
std::vector<orvane::app::ProgramOption> RouteOptions(Options& options) {
    std::vector<orvane::app::ProgramOption> table;
    for (const std::string_view name : orvane::app::RouteOptionNames()) {
        // One route of each option: a second would leave it open which one is driven.
        table.push_back({name, true, true, [&options, name](std::string_view text) {
                             const orvane::app::Route* route = orvane::app::RouteNamed(name, text);
                             std::string wrong;
                             auto target = route->parse(text, wrong);
                             if (target) {
                                 options.route = route;
                                 options.target = std::move(*target);
                             }
                             return wrong;
                         }});
    }
    return table;
}

// The options, or nothing with why the command line is refused.
std::optional<Options> Parse(int argc, char** argv, std::string& why) {
    Options options;
    std::vector<orvane::app::ProgramOption> table = RouteOptions(options);
    for (auto& option : table) {
        option.take = [&options, take = option.take, name = option.name](std::string_view text) {
            if (options.routeGiven && options.given.option != name) options.twoRoutes = true;
            options.routeGiven = true;
            options.given = {std::string(name), std::string(text)};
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
    if (options.twoRoutes) {
        const auto names = orvane::app::RouteOptionNames();
        why = std::string(names[1]) + " with " + std::string(names[0]) + ": the bus is reached one way at a time";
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
        if (!orvane::app::KeptRouteSave(keptFile, options->given, why)) {
            std::fprintf(stderr, "%s: the route could not be kept: %s\n", kProgram, why.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s: kept %s in %s\n", kProgram, orvane::app::KeptRouteText(options->given).c_str(),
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
    if (options->route->loadsLibrary) {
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
    driver = options->route->open(options->target, report);
    orvane::app::RouteStart start;
    if (options->routeGiven || !options->given.option.empty()) start.name = orvane::app::KeptRouteText(options->given);
    start.reason = [&] {
        const std::lock_guard<std::mutex> lock(startMutex);
        return startReport;
    };
    return orvane::app::RunPanel(*driver, common.trace ? &trace : nullptr, kProgram, argv[0], start);
}
