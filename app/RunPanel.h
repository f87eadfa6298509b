// The life of either program once its command line is read: the panel on
// the given driver, traced when asked, until the window closes.
#pragma once

#include <ostream>

#include "driver/Driver.h"

namespace orvane::app {

// Runs the panel on driver, writing every transfer to trace when it is not null; returns the exit status.
int RunPanel(driver::Driver& driver, std::ostream* trace, char* program);

}  // namespace orvane::app
