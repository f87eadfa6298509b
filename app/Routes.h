// The routes to the bus, one entry each: the option that names it and the
// text it takes, its lines in the usage, the reading of its text and the
// making of its driver. Both programs take their routes from here: the
// control program drives one, the simulator program serves a simulated peer
// for those that have one, and the usage texts of both are made from it.
// tests/RoutesTest.cpp checks the manual pages and the README's list of
// routes against it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "driver/Driver.h"
#include "driver/EmulatedBoard.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/vxi11/Vxi11Target.h"

namespace orvane::app {

// What a route's text names, read: nothing for the board, the adapter, the
// gateway, or the VISA interface ("GPIB0").
using RouteTarget = std::variant<std::monostate, driver::AdapterTarget, driver::Vxi11Target, std::string>;

struct Route {
    std::string_view name;    // "board", "adapter", "gateway", "visa"
    std::string_view option;  // the option of the control program that takes it; empty for the board
    std::string_view form;    // its text as the usage and the manual page write it: "KIND:PORT"
    std::string_view help;    // its lines in the control program's usage, one '\n' after each
    // The simulator program's --adapter-serve texts of a simulated peer for
    // this route, each with its line in the usage ("FORM  what"); none for
    // a route without one.
    std::span<const std::pair<std::string_view, std::string_view>> served;
    // Whether the library this route loads is found by the loader's search (the board, VISA).
    bool loadsLibrary = false;
    // Whether text, given to the option, names this route rather than another of the same option.
    bool (*claims)(std::string_view text) = nullptr;
    // Reads text; nothing, with why, when it is not this route's form.
    std::optional<RouteTarget> (*parse)(std::string_view text, std::string& why) = nullptr;
    // The route's driver on target, its reports going to report.
    std::unique_ptr<driver::Driver> (*open)(const RouteTarget& target,
                                            const driver::EmulatedBoard::Report& report) = nullptr;
};

// Every route, the board first.
std::span<const Route> Routes();

// The board: the route of a start without a route option.
const Route& BoardRoute();

// The route that option and text name; null when no route takes that option.
const Route* RouteNamed(std::string_view option, std::string_view text);

// The route options in the order of the table, each once: "--adapter", "--visa".
std::span<const std::string_view> RouteOptionNames();

// The control program's usage lines of the routes: the choice of them for the
// synopsis ("--adapter KIND:PORT | --visa GPIBn"), and each route's lines.
std::string RouteSynopsis();
std::string RouteUsage();

// The simulator program's lines of --adapter-serve's targets.
std::string ServedUsage();

}  // namespace orvane::app
