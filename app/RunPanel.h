// The life of either program once its command line is read: the panel on
// the given driver, traced when asked, until the window closes or the
// program is asked to end.
#pragma once

#include <functional>
#include <string>

#include "app/TraceOutput.h"
#include "driver/Driver.h"

namespace orvane::app {

// Refuses to start: text on standard error, then in a message box, for a
// start from a menu; returns the exit status, 1.
int RefuseInBox(const char* name, char* program, const std::string& text);

// What the start-up tells of the route.
struct RouteStart {
    std::string name;  // as the start window names it; empty: the GPIB board
    // What the route reported while the bus came up, shown under the
    // start-up's box when the bus did not come up; none for no such reports.
    std::function<std::string()> reason;
};

// Runs the panel on driver, writing every transfer to trace when it is not
// null; returns the exit status. A termination request (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break and close, and the end
// of the session) ends it as Close would, Stop sent first, with status 0;
// one during the start-up ends it once the bus is up or has failed, status 0.
// name is the program's name for messages, program its argv[0].
int RunPanel(driver::Driver& driver, TraceOutput* trace, const char* name, char* program, const RouteStart& route = {});

}  // namespace orvane::app
