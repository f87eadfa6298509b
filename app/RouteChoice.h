// The route a program drives the bus on, as its command line and the kept
// route give it: the route options of the table, taken once each and one
// route at a time, the kept route where the command line names none, and
// the loader's search checked before a route that loads a library.
// The control program and the bus console choose their route here alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeptRoute.h"
#include "app/Routes.h"

namespace orvane::app {

struct RouteChoice {
    const Route* route = &BoardRoute();  // the route the bus is driven on
    RouteTarget target;                  // what its text named
    KeptRoute given;                     // the route option as given, or as kept; none: the board
    bool routeGiven = false;             // a route option is on the command line
    bool twoRoutes = false;              // options of two routes are
};

// The route options of the table, each taking its text into choice.
std::vector<ProgramOption> RouteOptions(RouteChoice& choice);

// After the command line is read: why its route options name no one route; empty when they do.
std::string RouteChoiceRefusal(const RouteChoice& choice);

// Where the command line names no route: takes the route kept in file into
// choice. Empty when it was taken or none is kept; else why the kept route
// cannot be taken, which is never replaced by the board behind the
// operator's back.
std::string KeptRouteTake(RouteChoice& choice, const std::filesystem::path& file);

// The text that refuses to load the route's library through the loader's
// search, where that search could reach the working folder; none when it
// cannot, or the route loads no library.
std::optional<std::string> LibrarySearchRefusal(const Route& route);

}  // namespace orvane::app
