#include "app/Routes.h"

#include <array>
#include <utility>
#include <vector>

#include "driver/adapter/AdapterDriver.h"
#include "driver/vendor/VendorDriver.h"
#include "driver/visa/VisaDriver.h"
#include "driver/vxi11/Vxi11Driver.h"

namespace orvane::app {

namespace {

// Where a route's help starts on its line, and the indent of its next lines.
constexpr std::size_t kHelpColumn = 23;

bool AnyText(std::string_view) { return true; }
bool NotGateway(std::string_view text) { return !driver::IsVxi11Text(text); }
bool Gateway(std::string_view text) { return driver::IsVxi11Text(text); }

std::optional<RouteTarget> ParseAdapter(std::string_view text, std::string& why) {
    if (auto target = driver::ParseAdapterTarget(text, &why)) return RouteTarget(std::move(*target));
    return std::nullopt;
}

std::optional<RouteTarget> ParseGateway(std::string_view text, std::string& why) {
    if (auto target = driver::ParseVxi11Target(text, &why)) return RouteTarget(std::move(*target));
    return std::nullopt;
}

std::optional<RouteTarget> ParseVisa(std::string_view text, std::string& why) {
    if (auto board = driver::ParseVisaInterface(text, &why)) return RouteTarget(std::move(*board));
    return std::nullopt;
}

std::unique_ptr<driver::Driver> OpenBoard(const RouteTarget&, const driver::EmulatedBoard::Report& report) {
    return std::make_unique<driver::VendorDriver>(report);
}

std::unique_ptr<driver::Driver> OpenAdapter(const RouteTarget& target, const driver::EmulatedBoard::Report& report) {
    return std::make_unique<driver::AdapterDriver>(std::get<driver::AdapterTarget>(target), driver::AdapterTimeouts{},
                                                   report);
}

std::unique_ptr<driver::Driver> OpenGateway(const RouteTarget& target, const driver::EmulatedBoard::Report& report) {
    return std::make_unique<driver::Vxi11Driver>(std::get<driver::Vxi11Target>(target), driver::Vxi11Timeouts{},
                                                 report);
}

std::unique_ptr<driver::Driver> OpenVisa(const RouteTarget& target, const driver::EmulatedBoard::Report& report) {
    return std::make_unique<driver::VisaDriver>(std::get<std::string>(target), report);
}

constexpr std::pair<std::string_view, std::string_view> kServedAdapters[] = {
    {"[prologix:|ar488:]tcp:HOST:PORT", "a simulated adapter on TCP (PORT 0: a free one)"},
#ifndef _WIN32
    {"[prologix:|ar488:]pty", "a simulated adapter on a pseudo-terminal"},
#endif
};
constexpr std::pair<std::string_view, std::string_view> kServedGateways[] = {
    {"vxi11:tcp:HOST:PORT", "a simulated VXI-11 gateway, its port mapper at PORT"},
};

const Route kRoutes[] = {
    {"board", {}, {}, {}, {}, true, AnyText, nullptr, OpenBoard},
    {"adapter", "--adapter", "KIND:PORT",
     "drive the bus through a GPIB adapter instead of the GPIB driver;\n"
     "KIND is prologix or ar488, PORT a serial port or tcp:HOST[:PORT]\n"
#ifdef _WIN32
     "(prologix:COM3, prologix:tcp:192.168.1.20, ar488:COM4)\n",
#else
     "(prologix:/dev/ttyUSB0, prologix:tcp:192.168.1.20, ar488:/dev/ttyACM0)\n",
#endif
     kServedAdapters, false, NotGateway, ParseAdapter, OpenAdapter},
    {"gateway", "--adapter", "vxi11:HOST[:PORT][/NAME]",
     "drive the bus through a VXI-11 GPIB gateway instead; PORT is its port\n"
     "mapper's (111), NAME its GPIB interface (gpib0); HOST may follow tcp:\n"
     "(vxi11:192.168.1.30, vxi11:gateway.lab/gpib1)\n",
     kServedGateways, false, Gateway, ParseGateway, OpenGateway},
    {"visa",
     "--visa",
     "GPIBn",
     "drive the bus through the VISA library instead, on its GPIB interface\n"
     "GPIB0 to GPIB31 (--visa GPIB0); the library loaded is "
#if defined(_WIN64)
     "visa64.dll\n",
#elif defined(_WIN32)
     "visa32.dll\n",
#else
     "libvisa.so.0\n",
#endif
     {},
     true,
     AnyText,
     ParseVisa,
     OpenVisa},
};

// name, then text's lines, the first beside name where it fits, each indented to the help's column.
std::string Lines(std::string_view name, std::string_view text) {
    std::string out = "  " + std::string(name);
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (first && out.size() + 2 <= kHelpColumn) {
            out.append(kHelpColumn - out.size(), ' ');
        } else {
            out += '\n';
            out.append(kHelpColumn, ' ');
        }
        out += line;
        first = false;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out + '\n';
}

}  // namespace

std::span<const Route> Routes() { return kRoutes; }

const Route& BoardRoute() { return kRoutes[0]; }

const Route* RouteNamed(std::string_view option, std::string_view text) {
    for (const Route& route : kRoutes) {
        if (!route.option.empty() && route.option == option && route.claims(text)) return &route;
    }
    return nullptr;
}

std::span<const std::string_view> RouteOptionNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const Route& route : kRoutes) {
            if (route.option.empty()) continue;
            bool known = false;
            for (const std::string_view name : all) known = known || name == route.option;
            if (!known) all.push_back(route.option);
        }
        return all;
    }();
    return names;
}

std::string RouteSynopsis() {
    std::string text;
    for (const std::string_view option : RouteOptionNames()) {
        for (const Route& route : kRoutes) {
            if (route.option != option) continue;
            if (!text.empty()) text += " | ";
            text += std::string(option) + " " + std::string(route.form);
            break;  // the first form of each option; the usage's lines give the others
        }
    }
    return text;
}

std::string RouteUsage() {
    std::string text;
    for (const Route& route : kRoutes) {
        if (!route.option.empty()) text += Lines(std::string(route.option) + " " + std::string(route.form), route.help);
    }
    return text;
}

std::string ServedUsage() {
    std::string text;
    for (const Route& route : kRoutes) {
        for (const auto& [form, what] : route.served) text += Lines("  " + std::string(form), what);
    }
    return text;
}

}  // namespace orvane::app
