#include "driver/EmulatedBoard.h"

#include "driver/GpibAddress.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::driver {

namespace {

constexpr std::int32_t kDescriptor = 0;  // what ibfind gives for kBoardName

}  // namespace

EmulatedBoard::EmulatedBoard(Report report, std::string prefix)
    : report_(std::move(report)), prefix_(std::move(prefix)) {}

std::int32_t EmulatedBoard::finish(Result result) {
    status_ = result.status;
    count_ = result.count;
    return result.status;
}

void EmulatedBoard::report(const std::string& line) {
    report(line, [&line] { return line; });
}

void EmulatedBoard::report(const std::string& key, const std::function<std::string()>& line) {
    if (!reported_.insert(key).second) return;
    if (report_) report_(prefix_ + line());
}

bool EmulatedBoard::descriptorUsable(std::int32_t ud) const { return ud == kDescriptor && routeOpen(); }

std::int32_t EmulatedBoard::ibfind(const char* name) {
    if (name == nullptr || std::strcmp(name, kBoardName) != 0 || !openRoute()) {
        finish(Failure(false));
        return -1;
    }
    finish({});
    return kDescriptor;
}

std::int32_t EmulatedBoard::ibonl(std::int32_t ud, std::int32_t v) {
    if (ud == kDescriptor && v == 0 && !routeOpen()) letGo();
    if (!descriptorUsable(ud)) return finish(Failure(false));
    if (v == 0 && !closeRoute()) return finish(Failure(false));
    return finish({});
}

std::int32_t EmulatedBoard::ibsic(std::int32_t ud) {
    if (!descriptorUsable(ud)) return finish(Failure(false));
    return finish(interfaceClear());
}

std::int32_t EmulatedBoard::ibsre(std::int32_t ud, std::int32_t v) {
    if (!descriptorUsable(ud)) return finish(Failure(false));
    return finish(remoteEnable(v != 0));
}

void EmulatedBoard::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                             std::int32_t limit) {
    if (board != kBoardIndex || !routeOpen() || padlist == nullptr || resultlist == nullptr || limit < 0) {
        finish(Failure(false));
        return;
    }
    std::vector<std::uint16_t> search;
    for (const std::uint16_t* p = padlist; *p != NOADDR; ++p) search.push_back(*p);
    const SearchStart start = searchBegin(search);
    bool failed = start.failed;
    bool timedOut = start.timedOut;
    std::vector<std::uint16_t> listeners;
    for (std::size_t i = 0; !failed && i < search.size(); ++i) {
        const std::uint16_t address = search[i];
        bool listens = false;
        if (start.known) {
            listens = std::find(start.known->begin(), start.known->end(), address) != start.known->end();
        } else if (SplitGpibAddress(address)) {  // no device can be at any other value: nothing to probe
            if (searchWatch_) searchWatch_(address);
            const auto answer = listening(address, timedOut);
            failed = !answer;
            listens = answer.value_or(false);
        }
        if (listens) listeners.push_back(address);
        if (listeners.size() > static_cast<std::size_t>(limit)) break;  // one too many is enough to know
    }
    bool endTimedOut = false;
    if (!searchEnd(failed, endTimedOut)) {
        failed = true;
        timedOut = timedOut || endTimedOut;
    }
    if (failed) {
        // A search that did not run to its end found nothing for sure.
        finish(Failure(timedOut));
        return;
    }
    const std::size_t stored = std::min(listeners.size(), static_cast<std::size_t>(limit));
    std::copy_n(listeners.begin(), stored, resultlist);
    finish({listeners.size() > stored ? Err : Cmpl, static_cast<std::int32_t>(stored)});
}

void EmulatedBoard::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                         std::int32_t eotmode) {
    if (board != kBoardIndex || !routeOpen() || count < 0 || (buffer == nullptr && count > 0)) {
        finish(Failure(false));
        return;
    }
    finish(write(addr, static_cast<const char*>(buffer), static_cast<std::size_t>(count), eotmode));
}

void EmulatedBoard::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                            std::int32_t termination) {
    if (board != kBoardIndex || !routeOpen() || buffer == nullptr || count < 0) {
        finish(Failure(false));
        return;
    }
    finish(read(addr, static_cast<char*>(buffer), static_cast<std::size_t>(count), termination));
}

}  // namespace orvane::driver
