#include "app/RunPanel.h"

#include <QApplication>

#include <csignal>
#include <optional>

#include "driver/TraceDriver.h"
#include "panel/OrvaneControl.h"

namespace orvane::app {

void IgnoreWriteSignals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int RunPanel(driver::Driver& driver, TraceOutput* trace, const char* name, char* program) {
    // Qt sees the program's name only: it takes options of its own from its
    // arguments ("-platform", "-reverse"), which the values of ours may look like.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);

    std::optional<driver::TraceDriver> traced;
    if (trace) {
        traced.emplace(driver, trace->stream(), driver::TraceDriver::SystemMicros,
                       [trace, name] { trace->sayFailure(name); });
    }
    panel::OrvaneControl window(traced ? static_cast<driver::Driver&>(*traced) : driver);
    if (!window.Start()) return 1;
    return app.exec();
}

}  // namespace orvane::app
