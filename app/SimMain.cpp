// The panel on the simulated bus, with a Velmora controller at each
// listener address, on the real clock. Our own tool, so it takes options.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/RunPanel.h"
#include "app/TraceOutput.h"
#include "sim/Clock.h"
#include "sim/Listeners.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/VelmoraController.h"

namespace {

constexpr char kProgram[] = "orvane-control-sim";
constexpr char kUsage[] =
    "usage: orvane-control-sim [--listeners A,B,...] [--stage FILE] [--no-board] [--no-listener] [--trace[=FILE]]\n"
    "The operator panel on a simulated GPIB bus with a simulated Velmora controller.\n"
    "  --listeners A,B,...  addresses (1 to 30) at which a controller answers; default 7\n"
    "  --stage FILE         the stage each controller drives; default the built-in stage\n"
    "  --no-board           the GPIB board is missing\n"
    "  --no-listener        the listener search fails\n";

struct Options {
    std::vector<std::uint16_t> listeners{7};
    std::optional<std::string> stageFile;  // set by --stage even to "", which is refused, not taken for no file
    bool noBoard = false;
    bool noListener = false;
    orvane::app::CommonOptions common;
};

std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const auto common = orvane::app::TakeCommonOption(argc, argv, i, options.common);
        if (common == orvane::app::Taken::Bad) return std::nullopt;
        if (common == orvane::app::Taken::Taken) continue;
        const std::string_view arg = argv[i];
        if (arg == "--no-board") {
            options.noBoard = true;
        } else if (arg == "--no-listener") {
            options.noListener = true;
        } else if (arg == "--stage") {
            if (++i == argc) return std::nullopt;
            options.stageFile = argv[i];
        } else if (arg == "--listeners" || arg.substr(0, 12) == "--listeners=") {
            std::string_view value;
            if (arg == "--listeners") {
                if (++i == argc) return std::nullopt;
                value = argv[i];
            } else {
                value = arg.substr(12);
            }
            auto addresses = orvane::sim::ListenerAddresses(value);
            if (!addresses) return std::nullopt;
            options.listeners = std::move(*addresses);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = Parse(argc, argv);
    if (!options) {
        orvane::app::PrintUsage(stderr, kUsage);
        return 2;
    }
    if (orvane::app::AnswerHelpOrVersion(options->common, kProgram, kUsage)) return 0;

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
    std::vector<std::unique_ptr<orvane::sim::VelmoraController>> controllers;
    for (auto address : options->listeners) {
        controllers.push_back(std::make_unique<orvane::sim::VelmoraController>(clock, stage));
        controllers.back()->setRecording(false);
        bus.attach(address, *controllers.back());
    }
    return orvane::app::RunPanel(bus, options->common.trace ? &trace.stream() : nullptr, argv[0]);
}
