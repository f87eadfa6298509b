// The panel on the simulated bus, with a Velmora controller at each
// listener address, on the real clock. Our own tool, so it takes options.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/OrvaneControl.h"
#include "sim/Clock.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "sim/TraceDriver.h"
#include "sim/VelmoraController.h"

namespace {

constexpr char kUsage[] =
    "usage: orvane-control-sim [--listeners A,B,...] [--stage FILE] [--no-board] [--no-listener] [--trace]\n"
    "  --listeners A,B,...  addresses (1 to 30) at which a controller answers; default 7\n"
    "  --stage FILE         the stage each controller drives (see sim/stages/); default the built-in stage\n"
    "  --no-board           the GPIB board is missing\n"
    "  --no-listener        the listener search fails\n"
    "  --trace              write every transfer to standard error\n";

struct Options {
    std::vector<std::uint16_t> listeners{7};
    std::optional<std::string> stageFile;  // set by --stage even to "", which is refused, not taken for no file
    bool noBoard = false;
    bool noListener = false;
    bool trace = false;
};

std::optional<std::vector<std::uint16_t>> AddressList(std::string_view text) {
    std::vector<std::uint16_t> addresses;
    while (true) {
        const auto comma = text.find(',');
        const std::string item(text.substr(0, comma));
        if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        const int address = std::atoi(item.c_str());
        if (address < 1 || address > 30) return std::nullopt;
        for (auto a : addresses) {
            if (a == address) return std::nullopt;
        }
        addresses.push_back(static_cast<std::uint16_t>(address));
        if (comma == std::string_view::npos) return addresses;
        text.remove_prefix(comma + 1);
    }
}

std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-board") {
            options.noBoard = true;
        } else if (arg == "--no-listener") {
            options.noListener = true;
        } else if (arg == "--trace") {
            options.trace = true;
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
            auto addresses = AddressList(value);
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
        std::fputs(kUsage, stderr);
        return 2;
    }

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
    orvane::sim::TraceDriver trace(bus, std::cerr);
    orvane::driver::Driver& driver = options->trace ? static_cast<orvane::driver::Driver&>(trace) : bus;

    QApplication app(argc, argv);
    orvane::panel::OrvaneControl window(driver);
    if (!window.Start()) return 1;
    return app.exec();
}
