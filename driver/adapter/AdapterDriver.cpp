#include "driver/adapter/AdapterDriver.h"

#include "driver/GpibAddress.h"
#include "driver/WholeNumber.h"
#include "driver/adapter/AdapterProtocol.h"
#include "driver/stream/AsioStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace orvane::driver {

namespace {

using std::chrono::milliseconds;

// The adapters take a read time-out of 1 to 3000 ms.
constexpr milliseconds kAdapterTimeoutMin{1};
constexpr milliseconds kAdapterTimeoutMax{3000};
// An AR488 answers ++findlstn after polling each of the primary addresses, 0 included.
constexpr int kPrimaryAddresses = kHighestAddress + 1;

milliseconds SteadyNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// "7" or "7 96", as ++addr and ++spoll take it.
std::string AddressText(const GpibAddress& a) {
    std::string text = std::to_string(a.pad);
    if (a.sad != 0) text += ' ' + std::to_string(a.sad);
    return text;
}

bool IsDecimal(std::string_view s) {
    return !s.empty() && s.size() <= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "3 7 12" (or an empty line) as the addresses it names; nullopt for any other line.
std::optional<std::vector<int>> ListenerLine(std::string_view line) {
    std::vector<int> found;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(line.find(' ', i), line.size());
        const std::string_view word = line.substr(i, end - i);
        const auto value = WholeNumber(word, 0, int{kHighestAddress}, 3);
        if (!value) return std::nullopt;
        found.push_back(*value);
        i = end;
    }
    return found;
}

// The adapter's read time-out, within what it takes.
std::string ReadTimeoutCommand(milliseconds timeout) {
    return "++read_tmo_ms " + std::to_string(std::clamp(timeout, kAdapterTimeoutMin, kAdapterTimeoutMax).count());
}

// Data for the device: ESC before each byte the adapter would otherwise take for itself.
std::string DataLine(const char* bytes, std::size_t count) {
    std::string line;
    line.reserve(count + count / 8 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (kAdapterEscaped.find(c) != std::string_view::npos) line += kAdapterEscape;
        line += c;
    }
    line += '\n';
    return line;
}

}  // namespace

AdapterDriver::AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts, Report report)
    : AdapterDriver(
          target, timeouts, std::move(report),
          [target, connect = timeouts.connect] {
              if (target.transport == AdapterTarget::Transport::Serial) return OpenSerialStream(target.serialPort);
              return OpenTcpStream(target.host, target.tcpPort, connect);
          },
          SteadyNow) {}

AdapterDriver::AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts, Report report, StreamFactory open, Now now)
    : EmulatedBoard(std::move(report), AdapterTargetText(target) + ": "),
      target_(std::move(target)),
      timeouts_(timeouts),
      open_(std::move(open)),
      now_(std::move(now)) {}

AdapterDriver::~AdapterDriver() = default;

void AdapterDriver::close() {
    stream_.reset();
    in_.clear();
    rest_.clear();
    sentAddr_.reset();
    unsettled_ = false;
}

void AdapterDriver::lose(std::string_view message) {
    report(LossText(message, "the adapter"));
    close();
}

bool AdapterDriver::stillConnected() {
    if (!stream_) return false;
    const StreamResult peek = stream_->read(in_, ms::zero());
    if (peek.status == StreamStatus::Lost) lose(peek.message);
    return stream_ != nullptr;
}

bool AdapterDriver::writeAll(std::string_view bytes, ms until) {
    if (!stream_) return false;
    const ms now = now_();
    const ms timeout = std::max(std::min(until, now + timeouts_.write) - now, ms::zero());
    const StreamResult r = stream_->write(bytes, timeout);
    if (r.status == StreamStatus::Lost) lose(r.message);
    // A line cut short leaves the adapter waiting for its rest, and whatever
    // came next would complete it as data for the device: a half-sent
    // motion line must never be finished by another. The connection is given up.
    if (r.status == StreamStatus::TimedOut) {
        lose("the adapter did not take a line within " + std::to_string(timeouts_.write.count()) + " ms");
    }
    return r.ok();
}

bool AdapterDriver::command(std::string_view line, ms until) { return writeAll(std::string(line) + '\n', until); }

AdapterDriver::Got AdapterDriver::readMore(ms deadline) {
    if (!stream_) return Got::Lost;
    const ms left = deadline - now_();
    if (left <= ms::zero()) return Got::TimedOut;
    const StreamResult r = stream_->read(in_, left);
    if (r.status == StreamStatus::Lost) {
        lose(r.message);
        return Got::Lost;
    }
    return r.ok() ? Got::Ok : Got::TimedOut;
}

AdapterDriver::Got AdapterDriver::readLine(ms deadline, std::string& line) {
    for (;;) {
        const auto end = in_.find('\n');
        if (end != std::string::npos) {
            line.assign(in_, 0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            in_.erase(0, end + 1);
            return Got::Ok;
        }
        if (in_.size() > kAdapterMaxLine) in_.clear();
        const Got got = readMore(deadline);
        if (got != Got::Ok) {
            if (got == Got::TimedOut) unsettled_ = true;
            return got;
        }
    }
}

void AdapterDriver::drain(ms until) {
    in_.clear();
    const ms start = now_();
    while (stream_) {
        const ms left = std::min(timeouts_.drainBound - (now_() - start), until - now_());
        if (left <= ms::zero()) break;
        const StreamResult r = stream_->read(in_, std::min(timeouts_.drainQuiet, left));
        in_.clear();
        if (r.status == StreamStatus::Lost) lose(r.message);
        if (r.status != StreamStatus::Ok) break;
    }
    unsettled_ = false;
}

void AdapterDriver::settle(ms until) {
    if (unsettled_) {
        drain(until);
    } else {
        in_.clear();
    }
}

bool AdapterDriver::address(std::int32_t addr, ms until) {
    const auto a = SplitGpibAddress(addr);
    if (!a) return false;
    if (sentAddr_ == addr) return true;
    if (!command("++addr " + AddressText(*a), until)) return false;
    sentAddr_ = addr;
    return true;
}

bool AdapterDriver::setReadTimeout(ms timeout) { return command(ReadTimeoutCommand(timeout)); }

bool AdapterDriver::waitForAdapter() {
    drain();  // what the port held from before is no answer to this ++ver
    const bool booting = target_.kind == AdapterKind::Ar488 && target_.transport == AdapterTarget::Transport::Serial;
    const ms end = now_() + (booting ? timeouts_.bootWindow : timeouts_.versionAnswer);
    const ms retry = booting ? timeouts_.bootRetry : timeouts_.versionAnswer;
    for (int asked = 1; stream_; ++asked) {
        if (!command("++ver")) return false;
        std::string line;
        Got got = Got::Ok;
        do {
            got = readLine(std::min(end, now_() + retry), line);
        } while (got == Got::Ok && line.empty());
        if (got == Got::Ok) {
            // Each ++ver that went unanswered in time may still be answered.
            unsettled_ = asked > 1;
            return true;
        }
        if (got == Got::Lost || now_() >= end) return false;
    }
    return false;
}

bool AdapterDriver::open() {
    StreamOpening opening = open_();
    if (!opening.stream) {
        report(opening.message);
        return false;
    }
    stream_ = std::move(opening.stream);
    if (!waitForAdapter()) {
        if (stream_) lose("the adapter does not answer ++ver");
        return false;
    }
    settle();
    std::string setup;
    // A Prologix would write each setting to its EEPROM; an AR488's ++savecfg does just that.
    if (target_.kind == AdapterKind::Prologix) setup += "++savecfg 0\n";
    setup += "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n";
    setup += "++eot_char " + std::to_string(static_cast<int>(kAdapterEoiMark)) + "\n";
    setup += ReadTimeoutCommand(timeouts_.read) + "\n++ver\n";
    if (!writeAll(setup)) {
        if (stream_) lose("the set-up could not be written");
        return false;
    }
    // The answer to this ++ver is the adapter's version line: the listener
    // search knows the end of each poll by it.
    version_.clear();
    const ms deadline = now_() + timeouts_.versionAnswer;
    while (version_.empty()) {
        if (readLine(deadline, version_) != Got::Ok) {
            if (stream_) lose("the adapter does not answer ++ver");
            return false;
        }
    }
    return true;
}

bool AdapterDriver::openRoute() { return stream_ != nullptr || open(); }

bool AdapterDriver::closeRoute() {
    // Back to local for the device, then the port is free for the next ibfind.
    command("++loc");
    close();
    return true;
}

AdapterDriver::Result AdapterDriver::interfaceClear() { return command("++ifc") ? Result{} : Failure(false); }

AdapterDriver::Result AdapterDriver::remoteEnable(bool on) {
    // A Prologix has no command for remote enable; it asserts REN itself as the controller.
    if (target_.kind == AdapterKind::Prologix) return {};
    return command(on ? "++ren 1" : "++ren 0") ? Result{} : Failure(false);
}

std::optional<std::vector<std::uint16_t>> AdapterDriver::askListeners(bool& silent) {
    silent = false;
    if (!command("++findlstn")) return std::nullopt;
    std::string line;
    const ms wait = timeouts_.searchPoll * kPrimaryAddresses + timeouts_.grace;
    const ms deadline = now_() + wait;
    if (readLine(deadline, line) != Got::Ok) {
        // Its answer may still come, and would be taken for a poll's: the search fails instead.
        // A lost connection has said so already.
        if (stream_) {
            report("the adapter does not answer ++findlstn within " + std::to_string(wait.count()) + " ms");
        }
        silent = true;
        return std::nullopt;
    }
    const auto found = ListenerLine(line);  // "Unrecognized command" from a firmware without it
    if (!found) return std::nullopt;
    std::vector<std::uint16_t> addresses;
    for (int pad : *found) addresses.push_back(static_cast<std::uint16_t>(pad));
    return addresses;
}

std::optional<bool> AdapterDriver::listening(std::uint16_t addr, bool& /*timedOut: the search fails with Err alone*/) {
    const auto a = SplitGpibAddress(addr);
    if (!a) return false;
    // The version line comes after whatever the poll brought: the end of the poll, however long it took.
    if (!writeAll("++spoll " + AddressText(*a) + "\n++ver\n")) return std::nullopt;
    const ms wait = timeouts_.searchPoll + timeouts_.grace;
    const ms deadline = now_() + wait;
    bool answered = false;
    for (;;) {
        std::string line;
        if (readLine(deadline, line) != Got::Ok) {
            // A lost connection has said so already.
            if (stream_) {
                report("the adapter does not answer ++ver after ++spoll " + AddressText(*a) + " within " +
                       std::to_string(wait.count()) + " ms");
            }
            return std::nullopt;
        }
        if (line == version_) return answered;
        // A status byte; any other line is none, and the poll goes on to its end.
        if (IsDecimal(line)) answered = true;
    }
}

AdapterDriver::SearchStart AdapterDriver::searchBegin(const std::vector<std::uint16_t>& search) {
    rest_.clear();
    settle();
    if (!setReadTimeout(timeouts_.searchPoll)) return {true, false, {}};
    // An AR488 names its listeners at once; it polls primary addresses only.
    const bool primaryOnly = std::all_of(search.begin(), search.end(), [](std::uint16_t a) { return a <= 0xFF; });
    if (target_.kind != AdapterKind::Ar488 || !primaryOnly) return {};
    bool silent = false;
    SearchStart start;
    start.known = askListeners(silent);
    start.failed = silent;
    return start;
}

bool AdapterDriver::searchEnd(bool /*failed*/, bool& /*timedOut*/) {
    return stream_ != nullptr && setReadTimeout(timeouts_.read);
}

AdapterDriver::Result AdapterDriver::write(std::int32_t addr, const char* bytes, std::size_t count,
                                           std::int32_t /*eotmode: EOI with the last byte, whatever is asked*/) {
    rest_.clear();
    // One deadline for the whole Send, the address and the line: an adapter
    // that takes its bytes slowly holds a Stop no longer than one that hangs.
    const ms until = now_() + timeouts_.write;
    // A peer that closed, or a port that went away, shows on a read at once,
    // where a write into the system's buffer would still succeed. Every other
    // write is followed by a read that finds the loss; a data line is not, and
    // one the adapter never gets must not be reported as sent. The adapter
    // passes a line on only at its end, so a line it took in part reached
    // nothing: the count of a failed Send is 0.
    if (!stillConnected() || !address(addr, until) || !writeAll(DataLine(bytes, count), until)) return Failure(false);
    return {Cmpl, static_cast<std::int32_t>(count)};
}

AdapterDriver::Result AdapterDriver::read(std::int32_t addr, char* buffer, std::size_t count,
                                          std::int32_t /*termination: the adapter ends a read at EOI only*/) {
    if (rest_.empty() || restAddr_ != addr) {
        rest_.clear();
        // One deadline for the whole Receive, the drain and the commands
        // included: the adapter gives up after its own time-out, and the
        // grace covers the transport.
        const ms deadline = now_() + timeouts_.read + timeouts_.grace;
        settle(deadline);
        if (!address(addr, deadline) || !command("++read eoi", deadline)) return Failure(false);
        bool overlong = false;
        std::size_t eot;
        while ((eot = in_.find(kAdapterEoiMark)) == std::string::npos) {
            if (in_.size() > kAdapterMaxLine) {
                overlong = true;
                in_.clear();
            }
            const Got got = readMore(deadline);
            if (got == Got::Lost) return Failure(false);
            if (got == Got::TimedOut) {
                // What came without the end, and whatever still comes, is no answer to the next question.
                unsettled_ = true;
                return Failure(true);
            }
        }
        if (overlong) {
            in_.clear();
            return Failure(false);
        }
        rest_.assign(in_, 0, eot);
        restAddr_ = addr;
        in_.clear();
    }
    const std::size_t n = std::min(rest_.size(), count);
    std::memcpy(buffer, rest_.data(), n);
    rest_.erase(0, n);
    return {rest_.empty() ? (Cmpl | End) : Cmpl, static_cast<std::int32_t>(n)};
}

}  // namespace orvane::driver
