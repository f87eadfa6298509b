// The route to the bus the operator kept, so that a start from a menu or a
// shortcut, which passes no options, drives the bus the way the bench is
// wired: one line in the program's settings file, the route option as it
// would be given ("--adapter prologix:/dev/ttyUSB0", "--visa GPIB0"), or
// "board" for the GPIB board. A route option on the command line always
// wins over it; without a kept route the program starts on the board.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::app {

struct KeptRoute {
    std::string option;  // "--adapter" or "--visa"; empty: the board
    std::string value;
};

// The settings file in the system's usual place for a user's settings.
std::filesystem::path KeptRouteFile();

// Writes route to file, creating its folder; false with why when it could not be written.
bool KeptRouteSave(const std::filesystem::path& file, const KeptRoute& route, std::string& why);
// Removes the kept route; false with why when a file there could not be removed.
bool KeptRouteForget(const std::filesystem::path& file, std::string& why);

// What loading found.
struct KeptRouteLoad {
    bool found = false;              // a file is there
    std::optional<KeptRoute> route;  // when found: the route, or none when it cannot be read
    std::string why;                 // when it cannot be read: why
};
// Reads the kept route: nothing found, a route, or why the file cannot be
// read as one. Only the form is checked here; the option's own reading of
// the value comes after.
KeptRouteLoad KeptRouteRead(const std::filesystem::path& file);

// A path for messages, in UTF-8 whatever the system's code page: a user
// folder's name may hold characters the code page has not.
std::string PathText(const std::filesystem::path& path);

// The route as the command line would give it, for messages.
std::string KeptRouteText(const KeptRoute& route);

}  // namespace orvane::app
