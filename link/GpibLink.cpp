#include "link/GpibLink.h"

#include <array>

namespace orvane::link {

namespace {

using driver::kBoardIndex;
// Every address a device can have is searched, and as many found.
constexpr std::int32_t kSearchLimit = driver::kHighestAddress;

}  // namespace

BusOpenResult GpibLink::BusOpen(std::int16_t& iBoard, driver::Driver::SearchWatch watch) {
    BusOpenResult result;
    iBoard = static_cast<std::int16_t>(static_cast<std::uint16_t>(driver_.ibfind(driver::kBoardName) & 0xFFFF));
    if (failed()) {
        result.outcome = BusOpenOutcome::BoardMissing;
        return result;
    }
    driver_.ibonl(iBoard, 1);
    driver_.ibsic(iBoard);
    driver_.Sleep(kClearPauseMs);
    driver_.ibsre(iBoard, 0);

    std::array<std::uint16_t, kSearchLimit + 1> search{};
    std::array<std::uint16_t, kSearchLimit + 1> found{};
    for (std::int32_t i = 0; i < kSearchLimit; ++i) {
        search[i] = static_cast<std::uint16_t>(i + 1);
        found[i] = driver::NOADDR;
    }
    search[kSearchLimit] = driver::NOADDR;

    driver_.Sleep(kTransferPauseMs);
    const bool watched = static_cast<bool>(watch);
    if (watched) driver_.SearchWatchSet(std::move(watch));
    driver_.FindLstn(kBoardIndex, search.data(), found.data(), kSearchLimit);
    const bool searchFailed = failed();
    if (watched) driver_.SearchWatchSet({});
    if (searchFailed) {
        result.outcome = BusOpenOutcome::ListenerMissing;
        return result;
    }
    // The count is taken as a 16-bit number; the driver stores no more than
    // the limit, and a count outside 0..30 is read as no more than that.
    const auto n = static_cast<std::int16_t>(driver_.ibcntl() & 0xFFFF);
    const std::int32_t stored = n < 0 ? 0 : (n > kSearchLimit ? kSearchLimit : n);
    result.outcome = BusOpenOutcome::Opened;
    for (std::int32_t i = 0; i < stored; ++i) result.listeners.push_back(static_cast<std::int16_t>(found[i]));
    return result;
}

Truth GpibLink::CommandSend(std::int16_t iAddress, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    driver_.Sleep(kTransferPauseMs);
    const auto size = static_cast<std::int32_t>(line.size());
    driver_.Send(kBoardIndex, iAddress, line.data(), size, driver::DABend);
    if (failed()) return False;
    // A line that went out in part has not gone out: the device holds a
    // command without its end, which the next line would complete. Every
    // route counts what it sent; a vendor library that said success
    // without sending all of it is caught here.
    return ToTruth(driver_.ibcntl() >= size);
}

Truth GpibLink::ReplyReceive(std::int16_t iAddress, std::string& text) {
    std::array<char, kReceiveSize> buffer{};
    driver_.Sleep(kTransferPauseMs);
    driver_.Receive(kBoardIndex, iAddress, buffer.data(), kReceiveSize, driver::STOPend);
    const std::int32_t status = driver_.ThreadIbsta();
    const bool ok = (status & driver::Err) == 0;
    const auto n = static_cast<std::int16_t>(driver_.ibcntl() & 0xFFFF);
    // An end mark with no byte before it brought no reply: taken as a
    // success it would leave the caller an earlier reply, or an empty text
    // that reads as 0, to show as this one's reading.
    if (!ok || n <= 0) return False;
    // A reply that fills the buffer without END has more behind it: the part
    // read is no whole reply, and a reading made of it would be one the
    // device never sent.
    if (n >= kReceiveSize && (status & driver::End) == 0) return False;
    // A driver never reports more than it was asked for; should one, only the
    // buffer's bytes are taken.
    text.assign(buffer.data(), static_cast<std::size_t>(n > kReceiveSize ? kReceiveSize : n));
    return True;
}

void GpibLink::BusClose(std::int16_t iBoard) { driver_.ibonl(iBoard, 0); }

}  // namespace orvane::link
