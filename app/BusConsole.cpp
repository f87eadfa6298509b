#include "app/BusConsole.h"

#include <algorithm>
#include <utility>

#include "driver/Escape.h"
#include "driver/WholeNumber.h"
#include "protocol/Commands.h"

namespace orvane::app {

namespace {

// A line as it is sent: the blanks and the CR (of a file written on
// Windows) at its end dropped. A blank after "?" would make a query look
// like a line that asks for nothing, whose reply would then be read as the
// next query's.
std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool AsksForReply(std::string_view line) { return !line.empty() && line.back() == '?'; }

std::string Quoted(std::string_view line) { return "\"" + driver::EscapeBytes(line) + "\""; }

std::string AddressText(std::int16_t address) { return std::to_string(address); }

}  // namespace

std::string ConsoleLineRefusal(std::string_view line) {
    // The link ends every line with CR LF: a line end within would send two
    // lines, the first of them not the one given.
    if (line.find_first_of("\r\n") != std::string_view::npos) return Quoted(line) + ": a line holds no line end";
    return {};
}

std::int16_t ConsoleAddress(std::string_view text) {
    return driver::WholeNumber<std::int16_t>(text, 1, driver::kHighestAddress, 2).value_or(0);
}

std::string ConsoleReplyText(std::string_view reply) {
    if (reply.ends_with("\r\n")) {
        reply.remove_suffix(2);
    } else if (reply.ends_with('\n') || reply.ends_with('\r')) {
        reply.remove_suffix(1);
    }
    return driver::EscapeBytes(reply);
}

BusConsole::BusConsole(driver::Driver& driver, std::ostream& out, Tell tell, std::string route)
    : link_(driver), out_(out), tell_(std::move(tell)), route_(std::move(route)) {}

bool BusConsole::Open() {
    const link::BusOpenResult result = link_.BusOpen(board_);
    switch (result.outcome) {
    case link::BusOpenOutcome::Opened:
        listeners_ = result.listeners;
        return true;
    case link::BusOpenOutcome::BoardMissing:
        // The route has said why, where it could.
        tell_("the bus did not come up: " + route_ + " could not be opened");
        return false;
    case link::BusOpenOutcome::ListenerMissing:
        tell_("the bus did not come up: the search for listeners failed, no device answered");
        return false;
    }
    return false;
}

void BusConsole::ListenersWrite() {
    for (const std::int16_t address : listeners_) out_ << address << '\n';
    out_.flush();
}

bool BusConsole::Listening(std::int16_t address) {
    if (std::find(listeners_.begin(), listeners_.end(), address) != listeners_.end()) return true;
    std::string found;
    for (const std::int16_t listener : listeners_) found += (found.empty() ? "" : ", ") + AddressText(listener);
    tell_("no listener at address " + AddressText(address) + " (found: " + (found.empty() ? "none" : found) + ")");
    return false;
}

bool BusConsole::Exchange(std::int16_t address, const std::string& line) {
    const bool query = AsksForReply(line);
    // Counted before it goes: a line that failed on its way may still have reached the device.
    if (!query && std::find(moved_.begin(), moved_.end(), address) == moved_.end()) moved_.push_back(address);
    if (!link_.CommandSend(address, line)) {
        tell_(AddressText(address) + ": " + Quoted(line) + " did not go out");
        return false;
    }
    if (!query) return true;
    std::string reply;
    if (!link_.ReplyReceive(address, reply)) {
        tell_(AddressText(address) + ": no reply came to " + Quoted(line));
        return false;
    }
    out_ << ConsoleReplyText(reply) << '\n';
    out_.flush();
    return true;
}

bool BusConsole::StopMoved() {
    bool all = true;
    const std::string stop = protocol::StopCommand();
    for (const std::int16_t address : moved_) {
        if (!link_.CommandSend(address, stop)) {
            tell_(AddressText(address) + ": " + Quoted(stop) + " did not go out: an axis there may still be moving");
            all = false;
        }
    }
    return all;
}

int BusConsole::Ended(int status) { return StopMoved() ? status : kConsoleFailed; }

int BusConsole::LinesSend(std::int16_t address, const std::vector<std::string>& lines, ConsoleInput& input) {
    int status = kConsoleDone;
    if (!Listening(address)) return kConsoleFailed;
    for (const std::string& given : lines) {
        if (input.EndRequested()) break;
        const std::string line(Trimmed(given));
        if (line.empty()) continue;
        if (!Exchange(address, line)) {
            status = kConsoleFailed;
            break;
        }
    }
    return input.EndRequested() ? Ended(status) : status;
}

int BusConsole::InputServe(std::int16_t address, ConsoleInput& input, std::ostream* prompt) {
    const bool interactive = prompt != nullptr;
    int status = kConsoleDone;
    // Takes a failure into the status; true when it ends the run. From a
    // script it does: the lines after it may count on what failed. At a
    // prompt the operator reads it and goes on, and only a failed exchange
    // counts.
    const auto endsRun = [&](int why) {
        if (why == kConsoleFailed || !interactive) status = std::max(status, why);
        return !interactive;
    };
    if (address != 0 && !Listening(address)) return kConsoleFailed;
    std::string given;
    for (;;) {
        if (interactive) {
            *prompt << "orvane-gpib";
            if (address != 0) *prompt << ' ' << address;
            *prompt << "> " << std::flush;
        }
        const ConsoleInput::Next next = input.Take(given);
        if (next == ConsoleInput::Next::EndRequested) return Ended(status);
        if (next == ConsoleInput::Next::Finished) break;
        const std::string line(Trimmed(given));
        if (line.empty()) continue;
        if (line.front() == ':') {
            const std::string_view command(line);
            if (command == ":quit") break;
            constexpr std::string_view kAddress = ":address";
            if (command.starts_with(kAddress) &&
                (command.size() == kAddress.size() || command[kAddress.size()] == ' ' ||
                 command[kAddress.size()] == '\t')) {
                std::string_view value = command.substr(kAddress.size());
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                const std::int16_t chosen = ConsoleAddress(value);
                if (chosen == 0) {
                    tell_(Quoted(line) + ": the address is 1 to 30");
                    if (endsRun(kConsoleUsage)) break;
                } else if (!Listening(chosen)) {
                    if (endsRun(kConsoleFailed)) break;
                } else {
                    address = chosen;
                }
                continue;
            }
            tell_(Quoted(line) + ": no such command of the console (:address N, :quit)");
            if (endsRun(kConsoleUsage)) break;
            continue;
        }
        if (const std::string why = ConsoleLineRefusal(line); !why.empty()) {
            tell_(why);
            if (endsRun(kConsoleUsage)) break;
            continue;
        }
        if (address == 0) {
            tell_(Quoted(line) + " not sent: no address yet (--address N, or :address N)");
            if (endsRun(kConsoleUsage)) break;
            continue;
        }
        if (!Exchange(address, line) && endsRun(kConsoleFailed)) break;
    }
    // The end of the input: nothing more goes out, a move under way goes on.
    return input.EndRequested() ? Ended(status) : status;
}

void BusConsole::Close() { link_.BusClose(board_); }

}  // namespace orvane::app
