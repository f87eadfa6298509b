// The base of the routes that play the board themselves over a link of their
// own (a "++" adapter, a LAN/GPIB gateway, VISA): what the board calls are
// the same on each of them, written once.
//
// It keeps the status word and the count of the last call, checks the
// board's name, its descriptor and its index, runs the listener search
// address by address with its one rule for too little room, and passes each
// line of report on once. A route writes only what is its own: opening and
// closing its link, interface clear, remote enable, whether one address
// listens, and the transfers.
//
// The board calls, as the link sees them on every such route:
// - ibfind("GPIB0") opens the route (or keeps it open) and gives descriptor
//   0; any other name, or a route that does not open, gives -1 with Err.
// - Every later call on a descriptor other than 0 or a board index other
//   than 0, or on a route not open (never opened, closed, lost), fails at
//   once with Err and a count of 0.
// - FindLstn tells the search watch each address it probes, and stores the
//   listeners in search order. It fails with Err and a count of 0 when a probe
//   fails, and with Err and the count of those stored when more listen than
//   it has room for: a search that could not store every listener has not
//   found the bus.
//
// One thread uses the driver; ThreadIbsta and ibcntl tell its last call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/HostDriver.h"

namespace orvane::driver {

// The time a route gives a whole transfer before the route's own margin:
// the adapters' read time-out (their longest), the I/O time-out given to a
// gateway, VISA's session time limit. A click on Stop waits behind an
// exchange no longer on one route than on another.
inline constexpr std::chrono::milliseconds kIoLimit{3000};

class EmulatedBoard : public HostDriver {
public:
    // Receives one line for each distinct failure.
    using Report = std::function<void(std::string_view)>;

    std::int32_t ibfind(const char* name) final;
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) final;
    std::int32_t ibsic(std::int32_t ud) final;
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) final;
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) final;
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) final;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) final;
    std::int32_t ThreadIbsta() final { return status_; }
    std::int32_t ibcntl() final { return count_; }
    void SearchWatchSet(SearchWatch watch) final { searchWatch_ = std::move(watch); }

protected:
    // Each line reported goes to report with prefix before it ("ar488:/dev/ttyACM0: ").
    explicit EmulatedBoard(Report report, std::string prefix = {});

    // How a call ended: its status word and its count.
    struct Result {
        std::int32_t status = Cmpl;
        std::int32_t count = 0;
    };
    // A failed call: Err, with Timo when it ran out of time.
    static constexpr Result Failure(bool timedOut, std::int32_t count = 0) {
        return {timedOut ? (Err | Timo) : Err, count};
    }

    // Reports line, after the prefix, the first time it is met: the refresh meets the same failure on every round.
    void report(const std::string& line);
    // Reports what line makes the first time key is met; line is not made again after.
    void report(const std::string& key, const std::function<std::string()>& line);

    // How a listener search begins: each address probed, or the listeners already known.
    struct SearchStart {
        bool failed = false;
        bool timedOut = false;
        std::optional<std::vector<std::uint16_t>> known;  // the listeners the route was told at once
    };

    // Opens the route's link, or keeps it when it is open; false after a report.
    virtual bool openRoute() = 0;
    // The link is open and not lost.
    virtual bool routeOpen() const = 0;
    // Returns the devices to local and closes the link; false when that failed, the link closed all the same.
    virtual bool closeRoute() = 0;
    // Lets go of what a link that was lost still holds, at ibonl(0, 0).
    virtual void letGo() {}
    // Pulses interface clear.
    virtual Result interfaceClear() = 0;
    // Asserts (on) or unasserts remote enable.
    virtual Result remoteEnable(bool on) = 0;
    // Readies a listener search of the addresses in search.
    virtual SearchStart searchBegin(const std::vector<std::uint16_t>& search) {
        (void)search;
        return {};
    }
    // Whether a device listens at the address; nullopt after a report when the probe failed.
    virtual std::optional<bool> listening(std::uint16_t address, bool& timedOut) = 0;
    // Ends a listener search that began, failed or not; false when that failed.
    virtual bool searchEnd(bool failed, bool& timedOut) {
        (void)failed;
        (void)timedOut;
        return true;
    }
    // Sends count bytes to the device at addr, EOI with the last as eotmode says; the count is the bytes sent.
    virtual Result write(std::int32_t addr, const char* bytes, std::size_t count, std::int32_t eotmode) = 0;
    // Reads at most count bytes from addr up to termination; End in the status word when the reply ended.
    virtual Result read(std::int32_t addr, char* buffer, std::size_t count, std::int32_t termination) = 0;

private:
    std::int32_t finish(Result result);
    bool descriptorUsable(std::int32_t ud) const;

    Report report_;
    std::string prefix_;
    std::set<std::string> reported_;  // the keys reported so far, each once
    SearchWatch searchWatch_;
    std::int32_t status_ = 0;
    std::int32_t count_ = 0;
};

}  // namespace orvane::driver
