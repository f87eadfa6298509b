// The bus console: the route options of the control program, and what a
// technician at the bench asks first: is the controller there, and what
// does it answer? It lists the listeners, or sends lines to one of them and
// writes the replies, from its command line or line by line from standard
// input. app/BusConsole.h says what it sends, and when.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BusConsole.h"
#include "app/CommandLine.h"
#include "app/ConsoleInput.h"
#include "app/RouteChoice.h"
#include "app/TraceOutput.h"
#include "driver/TraceDriver.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

constexpr char kProgram[] = "orvane-gpib";

const std::string& Usage() {
    static const std::string usage =
        "usage: orvane-gpib [" + orvane::app::RouteSynopsis() +
        "] [--trace[=FILE]] --find\n"
        "       orvane-gpib [ROUTE] [--trace[=FILE]] --address N LINE...\n"
        "       orvane-gpib [ROUTE] [--trace[=FILE]] [--address N]\n"
        "A console for the GPIB bus: brings the bus up as orvane-control does, on the same routes (none\n"
        "given: the route kept by orvane-control --keep-route, else the GPIB board \"GPIB0\"), then lists\n"
        "its listeners, or sends each LINE to the device at address N and writes the reply of a LINE\n"
        "that ends in \"?\". Without a LINE it takes the lines from standard input, where \":address N\"\n"
        "changes the address and \":quit\" ends. It sends nothing of its own; ended by Ctrl+C or a\n"
        "termination signal it sends Stop to every address it sent a line not ending in \"?\". At the\n"
        "end of its lines it sends nothing more: a move it started goes on.\n"
        "Exit status: 0, 1 when the bus did not come up or an exchange failed, 2 for a usage error.\n" +
        orvane::app::RouteUsage() +
        "  --find               list the addresses of the listeners on the bus, one a line\n"
        "  --address N          the address of the device the lines go to, 1 to 30\n"
        "  --                   every argument after it is a LINE\n";
    return usage;
}

struct Options {
    orvane::app::RouteChoice route;
    bool find = false;
    std::int16_t address = 0;  // 0: none given
    std::vector<std::string> lines;
    orvane::app::CommonOptions common;
};

std::optional<Options> Parse(int argc, char** argv, std::string& why) {
    Options options;
    std::vector<orvane::app::ProgramOption> table = orvane::app::RouteOptions(options.route);
    table.push_back({"--find", false, true, [&options](std::string_view) {
                         options.find = true;
                         return std::string();
                     }});
    table.push_back({"--address", true, true, [&options](std::string_view text) {
                         options.address = orvane::app::ConsoleAddress(text);
                         return options.address == 0 ? std::string("the address is 1 to 30") : std::string();
                     }});
    if (!orvane::app::ReadOptions(argc, argv, options.common, table, why, &options.lines)) return std::nullopt;
    why = orvane::app::RouteChoiceRefusal(options.route);
    if (!why.empty()) return std::nullopt;
    if (options.find && (options.address != 0 || !options.lines.empty())) {
        why = "--find takes no address and no LINE: it only lists the listeners";
    } else if (!options.lines.empty() && options.address == 0) {
        why = "a LINE needs --address N, the device it goes to";
    } else {
        for (const std::string& line : options.lines) {
            why = orvane::app::ConsoleLineRefusal(line);
            if (!why.empty()) break;
        }
    }
    if (!why.empty()) return std::nullopt;
    return options;
}

bool InputIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

#ifdef _WIN32
// Where the console's events go: it calls the handler on a thread of its own.
std::shared_ptr<orvane::app::ConsoleInput> g_input;
// Set once the Stops are out, for a handler that must not return before.
HANDLE g_ended = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    g_input->EndRequest();
    // After a close (of the console, the session) the system ends the
    // program as soon as this returns: the Stops get their time first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(g_ended, 8000);
    return TRUE;
}
#endif

// Turns the termination requests into the input's end request from here
// on: Ctrl+C, SIGTERM and SIGHUP; on Windows the console's Ctrl+C,
// Ctrl+Break and close, and the end of the session. Made before any other
// thread, which then inherits the blocked signals.
class EndRequests {
public:
    explicit EndRequests(std::shared_ptr<orvane::app::ConsoleInput> input) {
#ifdef _WIN32
        g_input = std::move(input);
        g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
        // Taken by a thread of their own, outside any signal handler: the
        // drivers' blocking calls go on undisturbed, and the request is
        // served after the exchange under way.
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread([set, input = std::move(input)] {
            int signal = 0;
            while (sigwait(&set, &signal) == 0) input->EndRequest();
        }).detach();
#endif
    }
    ~EndRequests() {
#ifdef _WIN32
        if (g_ended != nullptr) SetEvent(g_ended);
#endif
    }
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;
};

// Reads standard input into input on a thread of its own, line by line, until its end.
void InputRead(std::shared_ptr<orvane::app::ConsoleInput> input) {
    // Left running at the program's end: a read of a terminal cannot be broken off.
    std::thread([input = std::move(input)] {
        std::string line;
        while (std::getline(std::cin, line)) input->Add(line);
        input->Finish();
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    orvane::app::IgnoreWriteSignals();
    std::string why;
    auto options = Parse(argc, argv, why);
    if (!options) {
        orvane::app::PrintRefusal(kProgram, why, Usage().c_str());
        return orvane::app::kConsoleUsage;
    }
    const auto& common = options->common;
    if (orvane::app::AnswerHelpOrVersion(common, kProgram, Usage().c_str())) return 0;

    // A refusal, a reason, and the route's reports of why it could not be opened or a transfer failed.
    const auto fail = [](std::string_view text) {
        std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
    };
    if (!options->route.routeGiven) {
        const std::filesystem::path keptFile = orvane::app::KeptRouteFile();
        if (const std::string wrong = orvane::app::KeptRouteTake(options->route, keptFile); !wrong.empty()) {
            fail("the GPIB route kept by orvane-control cannot be used: " + wrong);
            return orvane::app::kConsoleFailed;
        }
    }
    if (const auto refusal = orvane::app::LibrarySearchRefusal(*options->route.route)) {
        fail(*refusal);
        return orvane::app::kConsoleFailed;
    }

    orvane::app::TraceOutput trace;
    std::string error;
    if (common.trace && !trace.open(common.traceFile, error)) {
        fail(common.traceFile + ": " + error);
        return orvane::app::kConsoleUsage;
    }

    auto input = std::make_shared<orvane::app::ConsoleInput>();
    const EndRequests endRequests(input);

    const std::unique_ptr<orvane::driver::Driver> driver = options->route.route->open(options->route.target, fail);
    std::optional<orvane::driver::TraceDriver> traced;
    if (common.trace) {
        traced.emplace(*driver, trace.stream(), orvane::driver::TraceDriver::SystemMicros,
                       [&trace] { trace.sayFailure(kProgram); });
    }
    const auto& given = options->route.given;
    orvane::app::BusConsole console(
        traced ? static_cast<orvane::driver::Driver&>(*traced) : *driver, std::cout, fail,
        given.option.empty() ? orvane::app::BusConsole::kBoardRoute : orvane::app::KeptRouteText(given));
    if (!console.Open()) return orvane::app::kConsoleFailed;

    int status = orvane::app::kConsoleDone;
    if (options->find) {
        console.ListenersWrite();
    } else if (!options->lines.empty()) {
        status = console.LinesSend(options->address, options->lines, *input);
    } else {
        const bool interactive = InputIsTerminal();
        InputRead(input);
        status = console.InputServe(options->address, *input, interactive ? &std::cerr : nullptr);
        if (interactive) std::cerr << '\n';
    }
    console.Close();
    std::cout.flush();
    return status;
}
