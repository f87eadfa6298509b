#include "sim/SimBus.h"

#include "driver/Escape.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvane::sim {

const char* CallName(Call call) {
    switch (call) {
    case Call::ibfind:
        return "ibfind";
    case Call::ibonl:
        return "ibonl";
    case Call::ibsic:
        return "ibsic";
    case Call::ibsre:
        return "ibsre";
    case Call::FindLstn:
        return "FindLstn";
    case Call::Send:
        return "Send";
    case Call::Receive:
        return "Receive";
    case Call::ThreadIbsta:
        return "ThreadIbsta";
    case Call::ibcntl:
        return "ibcntl";
    case Call::Sleep:
        return "Sleep";
    }
    return "?";
}

std::string CallRecord::str() const {
    std::string s = CallName(call);
    auto arg = [&](std::size_t i) {
        s += ' ';
        s += std::to_string(args.at(i));
    };
    switch (call) {
    case Call::ibfind:
        s += ' ';
        s += bytes;
        break;
    case Call::FindLstn:
        arg(0);
        s += " {";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (i) s += ',';
            s += std::to_string(addresses[i]);
        }
        s += '}';
        arg(1);
        break;
    case Call::Send:
        arg(0);
        arg(1);
        s += " \"" + driver::EscapeBytes(bytes) + '"';
        arg(2);
        arg(3);
        break;
    default:
        for (std::size_t i = 0; i < args.size(); ++i) arg(i);
        break;
    }
    return s;
}

std::string CallRecord::line() const {
    const std::string_view end = "\r\n";
    const bool ended = bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
    return ended ? bytes.substr(0, bytes.size() - end.size()) : bytes;
}

SimBus::SimBus(Clock& clock) : clock_(clock) {}

void SimBus::injectFault(Call call, int nth, Fault fault) { faults_.push_back({call, nth, std::move(fault)}); }

std::vector<std::string> SimBus::callLines() const {
    std::vector<std::string> lines;
    lines.reserve(calls_.size());
    for (const auto& c : calls_) lines.push_back(c.str());
    return lines;
}

const Fault* SimBus::dueFault(Call call) {
    const Fault* due = nullptr;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->call == call && --it->remaining == 0) {
            if (!due) {
                due_ = std::move(it->fault);
                due = &due_;
            }
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

bool SimBus::descriptorValid(std::int32_t ud) const { return open_ && ud == board_descriptor_; }

bool SimBus::boardUsable(std::int32_t board) const { return board == driver::kBoardIndex && open_ && online_; }

Device* SimBus::deviceAt(std::int32_t addr) {
    if (addr < 0 || addr > 0xFFFF) return nullptr;
    auto it = devices_.find(static_cast<std::uint16_t>(addr));
    return it == devices_.end() ? nullptr : it->second;
}

std::int32_t SimBus::finish(CallRecord record, std::int32_t ibsta, std::int32_t count) {
    ibsta_ = ibsta;
    ibcntl_ = count;
    if (recording_) {
        record.ibsta = ibsta;
        record.ibcntl = count;
        calls_.push_back(std::move(record));
    }
    return ibsta;
}

std::int32_t SimBus::ibfind(const char* name) {
    CallRecord rec{Call::ibfind, {}, {}, name ? name : "", 0, 0};
    const Fault* fault = dueFault(Call::ibfind);
    if (fault || !board_present_ || rec.bytes != driver::kBoardName) {
        finish(std::move(rec), driver::Err, 0);
        return -1;
    }
    open_ = true;
    online_ = true;
    finish(std::move(rec), driver::Cmpl, 0);
    return board_descriptor_;
}

std::int32_t SimBus::ibonl(std::int32_t ud, std::int32_t v) {
    CallRecord rec{Call::ibonl, {ud, v}, {}, {}, 0, 0};
    if (dueFault(Call::ibonl) || !descriptorValid(ud)) return finish(std::move(rec), driver::Err, 0);
    if (v == 0) {
        // Offline frees the descriptor: nothing reaches the bus until the next ibfind.
        open_ = false;
        online_ = false;
    } else {
        online_ = true;
    }
    return finish(std::move(rec), driver::Cmpl, 0);
}

std::int32_t SimBus::ibsic(std::int32_t ud) {
    CallRecord rec{Call::ibsic, {ud}, {}, {}, 0, 0};
    if (dueFault(Call::ibsic) || !descriptorValid(ud) || !online_) return finish(std::move(rec), driver::Err, 0);
    return finish(std::move(rec), driver::Cmpl, 0);
}

std::int32_t SimBus::ibsre(std::int32_t ud, std::int32_t v) {
    CallRecord rec{Call::ibsre, {ud, v}, {}, {}, 0, 0};
    if (dueFault(Call::ibsre) || !descriptorValid(ud) || !online_) return finish(std::move(rec), driver::Err, 0);
    return finish(std::move(rec), driver::Cmpl, 0);
}

void SimBus::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist, std::int32_t limit) {
    CallRecord rec{Call::FindLstn, {board, limit}, {}, {}, 0, 0};
    for (const std::uint16_t* p = padlist; p != nullptr; ++p) {
        rec.addresses.push_back(*p);
        if (*p == driver::NOADDR) break;
    }
    if (dueFault(Call::FindLstn) || !boardUsable(board) || !resultlist || limit < 0) {
        finish(std::move(rec), driver::Err, 0);
        return;
    }
    // A device answers when its primary address is searched; what is stored
    // is its full address value, secondary part included.
    std::int32_t stored = 0;
    bool overflow = false;
    for (std::uint16_t pad : rec.addresses) {
        if (pad == driver::NOADDR) break;
        for (const auto& [address, device] : devices_) {
            if ((address & 0xFF) != pad) continue;
            if (stored == limit) {
                overflow = true;
                break;
            }
            resultlist[stored++] = address;
        }
    }
    finish(std::move(rec), overflow ? driver::Err : driver::Cmpl, stored);
}

void SimBus::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count, std::int32_t eotmode) {
    CallRecord rec{Call::Send, {board, addr, count, eotmode}, {}, {}, 0, 0};
    if (buffer && count > 0) rec.bytes.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    Device* device = deviceAt(addr);
    if (dueFault(Call::Send) || !boardUsable(board) || !device || count < 0) {
        finish(std::move(rec), driver::Err, 0);
        return;
    }
    std::string bytes = rec.bytes;
    finish(std::move(rec), driver::Cmpl, count);
    device->message(bytes);
}

void SimBus::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                     std::int32_t termination) {
    CallRecord rec{Call::Receive, {board, addr, count, termination}, {}, {}, 0, 0};
    const Fault* fault = dueFault(Call::Receive);
    Device* device = deviceAt(addr);
    if ((fault && fault->kind == Fault::Kind::Fail) || !boardUsable(board) || !buffer || count < 0) {
        finish(std::move(rec), driver::Err, 0);
        return;
    }
    if (device && fault && fault->kind == Fault::Kind::NoBytes) {
        device->output().clear();
        finish(std::move(rec), driver::Cmpl | driver::End, 0);
        return;
    }
    if (device && fault && fault->kind == Fault::Kind::Reply) device->output() = fault->bytes;
    if (!device || device->output().empty()) {
        // Nobody talks: the driver waits out its time limit and gives up.
        clock_.sleepMs(receive_timeout_ms_);
        finish(std::move(rec), driver::Err | driver::Timo, 0);
        return;
    }
    std::string& out = device->output();
    const auto n = std::min(out.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, out.data(), n);
    rec.bytes = out.substr(0, n);
    out.erase(0, n);
    const std::int32_t ibsta = out.empty() ? (driver::Cmpl | driver::End) : driver::Cmpl;
    finish(std::move(rec), ibsta, static_cast<std::int32_t>(n));
}

std::int32_t SimBus::ThreadIbsta() {
    if (recording_) calls_.push_back({Call::ThreadIbsta, {}, {}, {}, ibsta_, ibcntl_});
    return ibsta_;
}

std::int32_t SimBus::ibcntl() {
    if (recording_) calls_.push_back({Call::ibcntl, {}, {}, {}, ibsta_, ibcntl_});
    return ibcntl_;
}

void SimBus::Sleep(std::uint32_t ms) {
    if (recording_) calls_.push_back({Call::Sleep, {static_cast<std::int64_t>(ms)}, {}, {}, ibsta_, ibcntl_});
    clock_.sleepMs(ms);
}

}  // namespace orvane::sim
