#include "driver/adapter/AdapterDriver.h"

#include "driver/GpibAddress.h"
#include "driver/Sleep.h"
#include "driver/WholeNumber.h"
#include "driver/adapter/AdapterProtocol.h"
#include "driver/adapter/AsioStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::driver {

namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kDescriptor = 0;  // what ibfind gives for kBoardName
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
          [target, connect = timeouts.connect] { return OpenAsioStream(target, connect); }, SteadyNow) {}

AdapterDriver::AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts, Report report, StreamFactory open, Now now)
    : target_(std::move(target)),
      timeouts_(timeouts),
      report_(std::move(report)),
      open_(std::move(open)),
      now_(std::move(now)) {}

AdapterDriver::~AdapterDriver() = default;

std::int32_t AdapterDriver::finish(std::int32_t ibsta, std::int32_t count) {
    ibsta_ = ibsta;
    ibcntl_ = count;
    return ibsta;
}

void AdapterDriver::report(std::string_view message) {
    if (report_) report_(AdapterTargetText(target_) + ": " + std::string(message));
}

void AdapterDriver::close() {
    stream_.reset();
    in_.clear();
    rest_.clear();
    sentAddr_.reset();
    unsettled_ = false;
}

void AdapterDriver::lose(std::string_view message) {
    report(message);
    close();
}

bool AdapterDriver::usable(std::int32_t board) const { return board == kBoardIndex && stream_ != nullptr; }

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

std::int32_t AdapterDriver::ibfind(const char* name) {
    if (name == nullptr || std::strcmp(name, kBoardName) != 0) {
        finish(Err, 0);
        return -1;
    }
    if (!stream_ && !open()) {
        finish(Err, 0);
        return -1;
    }
    finish(Cmpl, 0);
    return kDescriptor;
}

std::int32_t AdapterDriver::ibonl(std::int32_t ud, std::int32_t v) {
    if (ud != kDescriptor || !stream_) return finish(Err, 0);
    if (v == 0) {
        // Back to local for the device, then the port is free for the next ibfind.
        command("++loc");
        close();
    }
    return finish(Cmpl, 0);
}

std::int32_t AdapterDriver::ibsic(std::int32_t ud) {
    if (ud != kDescriptor || !stream_) return finish(Err, 0);
    return finish(command("++ifc") ? Cmpl : Err, 0);
}

std::int32_t AdapterDriver::ibsre(std::int32_t ud, std::int32_t v) {
    if (ud != kDescriptor || !stream_) return finish(Err, 0);
    // A Prologix has no command for remote enable; it asserts REN itself as the controller.
    if (target_.kind == AdapterKind::Prologix) return finish(Cmpl, 0);
    return finish(command(v != 0 ? "++ren 1" : "++ren 0") ? Cmpl : Err, 0);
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

std::optional<bool> AdapterDriver::pollAnswers(std::uint16_t addr) {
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

void AdapterDriver::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                             std::int32_t limit) {
    if (!usable(board) || padlist == nullptr || resultlist == nullptr || limit < 0) {
        finish(Err, 0);
        return;
    }
    std::vector<std::uint16_t> search;
    for (const std::uint16_t* p = padlist; *p != NOADDR; ++p) search.push_back(*p);
    const bool primaryOnly = std::all_of(search.begin(), search.end(), [](std::uint16_t a) { return a <= 0xFF; });
    rest_.clear();
    settle();
    if (!setReadTimeout(timeouts_.searchPoll)) {
        finish(Err, 0);
        return;
    }

    std::vector<std::uint16_t> listeners;
    bool failed = false;
    std::optional<std::vector<std::uint16_t>> named;
    bool silent = false;
    if (target_.kind == AdapterKind::Ar488 && primaryOnly) named = askListeners(silent);
    if (silent) {
        failed = true;
    } else if (named) {
        for (std::uint16_t a : search) {
            if (std::find(named->begin(), named->end(), a) != named->end()) listeners.push_back(a);
        }
    } else {
        for (std::uint16_t a : search) {
            if (searchWatch_) searchWatch_(a);
            const auto answered = pollAnswers(a);
            if (!answered) {
                failed = true;
                break;
            }
            if (*answered) listeners.push_back(a);
            if (listeners.size() > static_cast<std::size_t>(limit)) break;  // one too many is enough to know
        }
    }
    if (!stream_ || !setReadTimeout(timeouts_.read)) {
        finish(Err, 0);
        return;
    }
    if (failed) {
        // A search that did not run to its end found nothing for sure.
        finish(Err, 0);
        return;
    }
    const std::size_t stored = std::min(listeners.size(), static_cast<std::size_t>(limit));
    std::copy_n(listeners.begin(), stored, resultlist);
    const bool overflow = listeners.size() > stored;
    finish(overflow ? Err : Cmpl, static_cast<std::int32_t>(stored));
}

void AdapterDriver::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                         std::int32_t /*eotmode: EOI with the last byte, whatever is asked*/) {
    if (!usable(board) || count < 0 || (buffer == nullptr && count > 0)) {
        finish(Err, 0);
        return;
    }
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
    if (!stillConnected() || !address(addr, until) ||
        !writeAll(DataLine(static_cast<const char*>(buffer), static_cast<std::size_t>(count)), until)) {
        finish(Err, 0);
        return;
    }
    finish(Cmpl, count);
}

void AdapterDriver::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                            std::int32_t /*termination: the adapter ends a read at EOI only*/) {
    if (!usable(board) || buffer == nullptr || count < 0) {
        finish(Err, 0);
        return;
    }
    if (rest_.empty() || restAddr_ != addr) {
        rest_.clear();
        // One deadline for the whole Receive, the drain and the commands
        // included: the adapter gives up after its own time-out, and the
        // grace covers the transport.
        const ms deadline = now_() + timeouts_.read + timeouts_.grace;
        settle(deadline);
        if (!address(addr, deadline) || !command("++read eoi", deadline)) {
            finish(Err, 0);
            return;
        }
        bool overlong = false;
        std::size_t eot;
        while ((eot = in_.find(kAdapterEoiMark)) == std::string::npos) {
            if (in_.size() > kAdapterMaxLine) {
                overlong = true;
                in_.clear();
            }
            const Got got = readMore(deadline);
            if (got == Got::Lost) {
                finish(Err, 0);
                return;
            }
            if (got == Got::TimedOut) {
                // What came without the end, and whatever still comes, is no answer to the next question.
                unsettled_ = true;
                finish(Err | Timo, 0);
                return;
            }
        }
        if (overlong) {
            in_.clear();
            finish(Err, 0);
            return;
        }
        rest_.assign(in_, 0, eot);
        restAddr_ = addr;
        in_.clear();
    }
    const std::size_t n = std::min(rest_.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, rest_.data(), n);
    rest_.erase(0, n);
    finish(rest_.empty() ? (Cmpl | End) : Cmpl, static_cast<std::int32_t>(n));
}

std::int32_t AdapterDriver::ThreadIbsta() { return ibsta_; }

std::int32_t AdapterDriver::ibcntl() { return ibcntl_; }

void AdapterDriver::Sleep(std::uint32_t ms) { SleepMs(ms); }

}  // namespace orvane::driver
