#include "sim/adapter/SimAdapter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace orvane::sim {

using driver::AdapterKind;

namespace {

constexpr std::int32_t kNullEnd = 0;  // send without EOI
constexpr std::size_t kReadChunk = 4096;

// A whole decimal number within [low, high]; nullopt for anything else.
std::optional<int> Number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string Line(std::string text) { return text + "\r\n"; }

}  // namespace

AdapterSettings DefaultSettings(AdapterKind firmware) {
    AdapterSettings settings;
    // An AR488 waits 1.2 s for a talker unless told otherwise.
    if (firmware == AdapterKind::Ar488) settings.readTimeoutMs = 1200;
    return settings;
}

std::string VersionLine(AdapterKind firmware) {
    return firmware == AdapterKind::Ar488 ? "AR488 GPIB controller, ver. 0.53.03, 08/04/2025"
                                          : "Prologix GPIB-USB Controller version 6.107";
}

SimAdapter::SimAdapter(driver::Driver& bus, AdapterKind firmware, ReadTimeoutSetter readTimeout)
    : bus_(bus), firmware_(firmware), setReadTimeout_(std::move(readTimeout)), settings_(DefaultSettings(firmware)) {
    const std::int32_t ud = bus_.ibfind(driver::kBoardName);
    if ((bus_.ThreadIbsta() & driver::Err) == 0) board_ = ud;
    setReadTimeout(settings_.readTimeoutMs);
}

void SimAdapter::connected() {
    line_.clear();
    plainPluses_ = 0;
    escape_ = false;
    overlong_ = false;
    dropped_ = false;
    if (hostGone_) {
        hostGone_ = false;
        setReadTimeout(settings_.readTimeoutMs);
    }
}

void SimAdapter::hostGone() {
    hostGone_ = true;
    setReadTimeout(0);
}

void SimAdapter::injectFault(FaultOn on, int nth, AdapterFault fault) {
    faults_.push_back({on, nth, std::move(fault)});
}

std::string SimAdapter::take(std::string_view bytes) {
    out_.clear();
    for (const char b : bytes) {
        if (dropped_) break;
        if (escape_) {
            escape_ = false;
            append(b, false);
        } else if (b == driver::kAdapterEscape) {
            escape_ = true;
        } else if (b == '\r' || b == '\n') {
            endLine();
        } else {
            append(b, true);
        }
    }
    return std::move(out_);
}

void SimAdapter::append(char b, bool plain) {
    if (overlong_) return;
    if (line_.size() == kMaxLine) {
        // The line is dropped whole, and the firmware takes up again after its
        // end (escapes still counted, so an escaped line end inside it is no
        // end). A piece of it acted upon would be half a command for the
        // device, or an adapter command cut short; the next line is one the
        // host meant whole.
        overlong_ = true;
        std::string().swap(line_);
        return;
    }
    if (plain && b == '+' && plainPluses_ < 2 && line_.size() == static_cast<std::size_t>(plainPluses_)) ++plainPluses_;
    line_ += b;
}

void SimAdapter::endLine() {
    std::string line = std::move(line_);
    const bool isCommand = plainPluses_ == 2;
    const bool overlong = overlong_;
    line_.clear();
    plainPluses_ = 0;
    overlong_ = false;
    if (line.empty() || overlong) return;
    if (isCommand) {
        command(std::string_view(line).substr(2));
    } else {
        sendData(line);
    }
}

bool SimAdapter::dueFault(bool isRead, AdapterFault& fault) {
    bool due = false;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if ((it->on == FaultOn::AnyCommand || isRead) && --it->remaining == 0) {
            if (!due) fault = std::move(it->fault);
            due = true;
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void SimAdapter::command(std::string_view line) {
    const auto words = Words(line);
    if (words.empty()) return;
    const std::vector<std::string_view> args(words.begin() + 1, words.end());
    bool isRead = false;
    std::string reply = answer(words.front(), args, isRead);
    AdapterFault fault;
    if (!dueFault(isRead, fault)) {
        out_ += reply;
        return;
    }
    switch (fault.kind) {
    case AdapterFault::Kind::Garbage:
        out_ += fault.bytes;
        break;
    case AdapterFault::Kind::Silent:
        break;
    case AdapterFault::Kind::Drop:
        out_ += reply.substr(0, std::min(fault.partial, reply.size()));
        dropped_ = true;
        break;
    }
}

std::string SimAdapter::answer(std::string_view name, const std::vector<std::string_view>& args, bool& isRead) {
    const bool ar488 = firmware_ == AdapterKind::Ar488;
    const auto arg = [&](int low, int high) -> std::optional<int> {
        if (args.size() != 1) return std::nullopt;
        return Number(args[0], low, high);
    };
    // A setting's command without a value answers the setting.
    const auto setting = [&](int& value, int low, int high) -> std::string {
        if (args.empty()) return Line(std::to_string(value));
        if (const auto v = arg(low, high)) value = *v;
        return {};
    };
    const auto flag = [&](bool& value) -> std::string {
        int v = value ? 1 : 0;
        std::string reply = setting(v, 0, 1);
        value = v != 0;
        return reply;
    };

    if (name == "addr") {
        if (args.empty()) return Line(std::to_string(settings_.pad));
        const auto pad = Number(args[0], 0, driver::kHighestAddress);
        const auto sad = args.size() == 2 ? Number(args[1], 96, 126) : std::optional<int>(-1);
        if (pad && sad && args.size() <= 2) {
            settings_.pad = *pad;
            settings_.sad = *sad;
        }
        return {};
    }
    if (name == "auto") return setting(settings_.autoRead, 0, ar488 ? 3 : 1);
    if (name == "eoi") return flag(settings_.eoi);
    if (name == "eos") return setting(settings_.eos, 0, 3);
    if (name == "eot_enable") return flag(settings_.eotEnable);
    if (name == "eot_char") return setting(settings_.eotChar, 0, 255);
    if (name == "mode") return setting(settings_.mode, 0, 1);
    if (name == "read_tmo_ms") {
        const int before = settings_.readTimeoutMs;
        std::string reply = setting(settings_.readTimeoutMs, 1, 3000);
        if (settings_.readTimeoutMs != before) setReadTimeout(settings_.readTimeoutMs);
        return reply;
    }
    if (name == "ver") return Line(VersionLine(firmware_));
    if (name == "read") {
        isRead = true;
        return read();
    }
    if (name == "ifc") {
        if (board_ >= 0) bus_.ibsic(board_);
        return {};
    }
    if (name == "spoll") {
        std::optional<int> pad = settings_.pad;
        std::optional<int> sad = settings_.sad;
        if (!args.empty()) {
            pad = Number(args[0], 0, driver::kHighestAddress);
            sad = args.size() == 2 ? Number(args[1], 96, 126) : std::optional<int>(-1);
        }
        if (!pad || !sad || args.size() > 2) return {};
        return serialPoll(*pad, *sad);
    }
    if (name == "rst") {
        settings_ = DefaultSettings(firmware_);
        setReadTimeout(settings_.readTimeoutMs);
        return {};
    }
    if (name == "savecfg") {
        // An AR488 saves its settings at this command; a Prologix switches saving on or off.
        if (!ar488 && !args.empty()) return flag(settings_.saveConfig);
        if (!ar488) return Line(settings_.saveConfig ? "1" : "0");
        return {};
    }
    // Known commands whose effect the simulated bus has no call for: the
    // addressed device's local, clear, trigger and lockout, and the
    // listen-only mode.
    if (name == "loc" || name == "clr" || name == "trg" || name == "llo" || name == "lon") return {};
    if (name == "srq") return Line("0");
    if (ar488 && name == "ren") {
        if (const auto v = arg(0, 1); v && board_ >= 0) bus_.ibsre(board_, *v);
        return {};
    }
    if (ar488 && name == "findlstn") return findListeners();
    return ar488 ? Line("Unrecognized command") : std::string{};
}

void SimAdapter::setReadTimeout(int ms) {
    if (setReadTimeout_) setReadTimeout_(static_cast<std::uint32_t>(hostGone_ ? 0 : ms));
}

std::int32_t SimAdapter::address() const {
    return settings_.sad < 0 ? settings_.pad : settings_.pad | (settings_.sad << 8);
}

void SimAdapter::sendData(const std::string& data) {
    if (settings_.mode != 1) return;
    static constexpr std::array<std::string_view, 4> kEos{"\r\n", "\r", "\n", ""};
    const std::string bytes = data + std::string(kEos[static_cast<std::size_t>(settings_.eos)]);
    // Where nothing listens the bytes are lost; the host hears nothing of it.
    if (board_ >= 0)
        bus_.Send(driver::kBoardIndex, address(), bytes.data(), static_cast<std::int32_t>(bytes.size()),
                  settings_.eoi ? driver::DABend : kNullEnd);
    // Read-after-write: the device is addressed to talk at once.
    if (settings_.autoRead == 1) out_ += read();
}

std::string SimAdapter::read() {
    if (board_ < 0 || settings_.mode != 1) return {};
    // The device takes its time to talk; the bus's clock tells how long.
    if (replyDelayMs_ > 0) bus_.Sleep(replyDelayMs_);
    // Every reply on this bus ends with EOI, so a read to a character or to
    // the time-out ends there as well as one to EOI.
    std::string got;
    std::array<char, kReadChunk> buffer;
    for (;;) {
        bus_.Receive(driver::kBoardIndex, address(), buffer.data(), static_cast<std::int32_t>(buffer.size()),
                     driver::STOPend);
        const std::int32_t status = bus_.ThreadIbsta();
        const std::int32_t count = bus_.ibcntl();
        if (count > 0) got.append(buffer.data(), static_cast<std::size_t>(count));
        if (status & driver::Err) return got;
        if (status & driver::End) break;
    }
    if (settings_.eotEnable) got += static_cast<char>(settings_.eotChar);
    return got;
}

std::string SimAdapter::serialPoll(int pad, int sad) {
    if (board_ < 0) return {};
    const std::uint16_t wanted = static_cast<std::uint16_t>(sad < 0 ? pad : pad | (sad << 8));
    const std::array<std::uint16_t, 2> search{static_cast<std::uint16_t>(pad), driver::NOADDR};
    std::array<std::uint16_t, 8> found{};
    bus_.FindLstn(driver::kBoardIndex, search.data(), found.data(), static_cast<std::int32_t>(found.size()));
    const std::int32_t count = (bus_.ThreadIbsta() & driver::Err) ? 0 : bus_.ibcntl();
    if (std::find(found.begin(), found.begin() + count, wanted) != found.begin() + count) {
        // The devices here never request service: their status byte is 0.
        return Line("0");
    }
    // Nobody answers: the adapter waits out its read time-out and says nothing.
    if (!hostGone_) bus_.Sleep(static_cast<std::uint32_t>(settings_.readTimeoutMs));
    return {};
}

std::string SimAdapter::findListeners() {
    if (board_ < 0) return Line("");
    std::array<std::uint16_t, driver::kHighestAddress + 1> search{};
    for (std::uint16_t a = 1; a <= driver::kHighestAddress; ++a) search[a - 1] = a;
    search[driver::kHighestAddress] = driver::NOADDR;
    std::array<std::uint16_t, 64> found{};
    bus_.FindLstn(driver::kBoardIndex, search.data(), found.data(), static_cast<std::int32_t>(found.size()));
    const std::int32_t count = (bus_.ThreadIbsta() & driver::Err) ? 0 : bus_.ibcntl();
    // A device at a secondary address answers for its primary one.
    std::vector<int> primaries;
    for (std::int32_t i = 0; i < count; ++i) {
        const int pad = found[static_cast<std::size_t>(i)] & 0xFF;
        if (std::find(primaries.begin(), primaries.end(), pad) == primaries.end()) primaries.push_back(pad);
    }
    std::string text;
    for (const int pad : primaries) {
        if (!text.empty()) text += ' ';
        text += std::to_string(pad);
    }
    return Line(text);
}

}  // namespace orvane::sim
