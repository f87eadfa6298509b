// The control program: the panel on the GPIB driver. Without options it
// does nothing else; --trace writes the bus to standard error or a file.
#include <cstdio>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/RunPanel.h"
#include "app/TraceOutput.h"
#include "driver/VendorDriver.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

namespace {

constexpr char kProgram[] = "orvane-control";
constexpr char kUsage[] =
    "usage: orvane-control [--trace[=FILE]]\n"
    "The operator panel of a Velmora stage controller on the GPIB board \"GPIB0\".\n";

std::optional<orvane::app::CommonOptions> Parse(int argc, char** argv) {
    orvane::app::CommonOptions options;
    for (int i = 1; i < argc; ++i) {
        if (orvane::app::TakeCommonOption(argc, argv, i, options) != orvane::app::Taken::Taken) return std::nullopt;
    }
    return options;
}

// On Windows the control program is a window program, with no console of its
// own: started with options from a console, it answers there (a stream the
// caller redirected stays where it goes). Ctrl+C in that console must not end
// the panel, which may have an axis moving.
void ConsoleAttach() {
#ifdef _WIN32
    const auto missing = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
    if (!(out || err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (out) (void)std::freopen("CONOUT$", "w", stdout);
    if (err) (void)std::freopen("CONOUT$", "w", stderr);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Without options nothing is attached: the program is then as it always is.
    if (argc > 1) ConsoleAttach();
    const auto options = Parse(argc, argv);
    if (!options) {
        orvane::app::PrintUsage(stderr, kUsage);
        return 2;
    }
    if (orvane::app::AnswerHelpOrVersion(*options, kProgram, kUsage)) return 0;

    orvane::app::TraceOutput trace;
    std::string error;
    if (options->trace && !trace.open(options->traceFile, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, options->traceFile.c_str(), error.c_str());
        return 2;
    }

    orvane::driver::VendorDriver driver;
    return orvane::app::RunPanel(driver, options->trace ? &trace.stream() : nullptr, argv[0]);
}
