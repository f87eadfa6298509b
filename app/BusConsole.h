// The bus console: brings the bus up as the panel does, then carries the
// lines it is given to a device on the bus, one exchange at a time, and
// writes the reply of each line that asks for one ("...?"). It sends
// nothing of its own, with one exception: asked to end (Ctrl+C, a
// termination signal), it sends Stop to every address it sent a line that
// asks for nothing, since such a line may have set an axis moving. At the end
// of its input it sends nothing more: a script may start a move and leave.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConsoleInput.h"
#include "driver/Driver.h"
#include "link/GpibLink.h"

namespace orvane::app {

// The console's exit statuses.
inline constexpr int kConsoleDone = 0;
inline constexpr int kConsoleFailed = 1;  // the bus did not come up, or an exchange failed
inline constexpr int kConsoleUsage = 2;   // what it was given is no command of its own

// Why a line given to the console cannot be sent as it is; empty when it can.
std::string ConsoleLineRefusal(std::string_view line);
// The address a text names: 1 to 30, plain decimal; 0 when it names none.
std::int16_t ConsoleAddress(std::string_view text);
// A reply for people: its one line end dropped, the rest escaped as the trace shows bytes.
std::string ConsoleReplyText(std::string_view reply);

class BusConsole {
public:
    // Told each reason an exchange failed, or why a line was not taken, one line without its end.
    using Tell = std::function<void(const std::string& why)>;

    // route names what opens the bus, for the reason when it does not open:
    // "the GPIB board \"GPIB0\"", "--adapter vxi11:gw".
    BusConsole(driver::Driver& driver, std::ostream& out, Tell tell, std::string route = kBoardRoute);

    static constexpr char kBoardRoute[] = "the GPIB board \"GPIB0\"";

    // Brings the bus up; false, with the reason told, when it did not come up.
    bool Open();
    // The listeners the search found, one address a line, to out.
    void ListenersWrite();
    // Sends lines to address one after the other; the first that fails, or an
    // end request of input, ends the run (after Stop where one is due); returns the exit status.
    int LinesSend(std::int16_t address, const std::vector<std::string>& lines, ConsoleInput& input);
    // Serves the lines of input as they come, to address (0: none yet), until
    // the input ends, ":quit", or an end request. Interactive, it writes a
    // prompt to prompt before each line and goes on past a failure; else the
    // first failure ends the run. Returns the exit status.
    int InputServe(std::int16_t address, ConsoleInput& input, std::ostream* prompt);
    // Puts the board offline.
    void Close();

private:
    // One line, and its reply if it asks for one; false when it failed (told).
    bool Exchange(std::int16_t address, const std::string& line);
    // Stop to each address a line that asks for nothing went to; false when one did not go out (told).
    bool StopMoved();
    // What an end request leaves as the status: the run's, or a failure if a Stop failed.
    int Ended(int status);
    // Whether address listens; told when it does not.
    bool Listening(std::int16_t address);

    link::GpibLink link_;
    std::ostream& out_;
    Tell tell_;
    std::string route_;
    std::int16_t board_ = 0;
    std::vector<std::int16_t> listeners_;
    std::vector<std::int16_t> moved_;  // addresses sent a line that asks for nothing, the first first
};

}  // namespace orvane::app
