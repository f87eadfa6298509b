#include "app/RouteChoice.h"

#include <cstdlib>
#include <utility>

#include "app/LibrarySearch.h"

namespace orvane::app {

namespace {

// Reads text as the route of option into choice; why it is refused, empty when taken.
std::string RouteTake(RouteChoice& choice, std::string_view option, std::string_view text) {
    const Route* route = RouteNamed(option, text);
    if (route == nullptr) return std::string(option) + " names no route";
    std::string wrong;
    auto target = route->parse(text, wrong);
    if (target) {
        choice.route = route;
        choice.target = std::move(*target);
    }
    return wrong;
}

}  // namespace

std::vector<ProgramOption> RouteOptions(RouteChoice& choice) {
    std::vector<ProgramOption> table;
    for (const std::string_view name : RouteOptionNames()) {
        // One route of each option: a second would leave it open which one is driven.
        table.push_back({name, true, true, [&choice, name](std::string_view text) {
                             if (choice.routeGiven && choice.given.option != name) choice.twoRoutes = true;
                             choice.routeGiven = true;
                             choice.given = {std::string(name), std::string(text)};
                             return RouteTake(choice, name, text);
                         }});
    }
    return table;
}

std::string RouteChoiceRefusal(const RouteChoice& choice) {
    // Two routes would leave it open which one drives the bus.
    if (!choice.twoRoutes) return {};
    const auto names = RouteOptionNames();
    return std::string(names[1]) + " with " + std::string(names[0]) + ": the bus is reached one way at a time";
}

std::string KeptRouteTake(RouteChoice& choice, const std::filesystem::path& file) {
    const KeptRouteLoad kept = KeptRouteRead(file);
    if (!kept.found) return {};
    std::string wrong = kept.why;
    if (kept.route) {
        choice.given = *kept.route;
        if (!kept.route->option.empty()) wrong = RouteTake(choice, kept.route->option, kept.route->value);
        if (!wrong.empty()) wrong = PathText(file) + ": " + KeptRouteText(*kept.route) + ": " + wrong;
    }
    return wrong;
}

std::optional<std::string> LibrarySearchRefusal(const Route& route) {
#ifdef _WIN32
    (void)route;
#else
    // The board's and VISA's libraries are found by the loader's search: one
    // that can reach the working folder would load whatever library lies there.
    if (!route.loadsLibrary) return std::nullopt;
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        if (const auto unsafe = UnsafeLibraryPathEntry(path)) {
            return "LD_LIBRARY_PATH holds " + *unsafe +
                   ": the GPIB library is not loaded through it. Give only absolute folders there.";
        }
    }
#endif
    return std::nullopt;
}

}  // namespace orvane::app
