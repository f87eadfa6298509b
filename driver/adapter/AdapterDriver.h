// The GPIB driver of a "++" adapter: a Prologix GPIB-USB or GPIB-ETHERNET,
// or an AR488, reached over a serial port or TCP.
//
// ibfind("GPIB0") opens the stream and sets the adapter up as the controller
// of the bus; Send and Receive become data lines and "++read eoi"; FindLstn
// polls the addresses (or asks an AR488 for its listeners). The adapter gives
// no answer to a write, so a Send fails only when the stream does.
//
// A whole Send has one deadline, the write time-out, and a whole Receive
// another, the adapter's read time-out and the grace, from the call's start:
// an adapter that takes its bytes or sends a reply without its end slowly
// holds a transfer no longer than one that hangs.
//
// A connection that breaks is closed at once: that call and every later one
// fail with Err and a count of 0 until ibfind opens it again. So is one that
// does not take a line in time, since the rest of a line cut short would go
// to the device with the next. (A network cable pulled from a GPIB-ETHERNET breaks
// nothing the host can see: every read then times out.) The report
// callback gets one line, "prologix:/dev/ttyUSB0: Input/output error", when
// opening fails, the connection is lost or a listener search goes unanswered.
//
// One thread uses the driver; ThreadIbsta and ibcntl tell the last call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/adapter/AdapterStream.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/Driver.h"
#include "driver/TimerResolution.h"

namespace orvane::driver {

// How long the driver waits for what. The defaults are for the bench; tests pass short ones.
struct AdapterTimeouts {
    using ms = std::chrono::milliseconds;
    // The adapter's own read time-out (++read_tmo_ms): its maximum, the nearest to a driver's usual 10 s.
    ms read{3000};
    // Added to the adapter's time-out for the transport: a USB frame or a TCP segment that comes late.
    ms grace{1000};
    // The adapter's read time-out during the listener search: a device answers a serial poll at once.
    ms searchPoll{50};
    // How long an adapter that is up may take to answer ++ver.
    ms versionAnswer{2000};
    // An AR488 on a serial port resets when the port opens and boots in about two seconds.
    ms bootWindow{3000};
    // How often ++ver is asked again in the boot window: what a booting AR488 gets is lost.
    ms bootRetry{500};
    // Resolving the host and connecting to it; an adapter on the local network answers in milliseconds.
    ms connect{3000};
    // Writing one line, and a whole Send: the adapter takes 115200 baud or a TCP window at once unless it hangs.
    ms write{1000};
    // Input counts as settled once nothing came for this long: the adapters send a reply in one burst.
    ms drainQuiet{20};
    // The most a drain may take, so that an adapter that never stops sending cannot keep it.
    ms drainBound{500};
};

class AdapterDriver final : public Driver {
public:
    // Receives one line on a failed opening, a lost connection or an unanswered listener search.
    using Report = std::function<void(std::string_view)>;
    // The time in milliseconds since any start, never decreasing.
    using Now = std::function<std::chrono::milliseconds()>;

    // Drives the adapter of target over its serial port or TCP connection.
    explicit AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts = {}, Report report = {});
    // Test seam: opens its stream with open and reads the time from now.
    AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts, Report report, StreamFactory open, Now now);

    ~AdapterDriver() override;
    AdapterDriver(const AdapterDriver&) = delete;
    AdapterDriver& operator=(const AdapterDriver&) = delete;

    std::int32_t ibfind(const char* name) override;
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) override;
    std::int32_t ibsic(std::int32_t ud) override;
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) override;
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) override;
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override;
    std::int32_t ThreadIbsta() override;
    std::int32_t ibcntl() override;
    void Sleep(std::uint32_t ms) override;
    void SearchWatchSet(SearchWatch watch) override { searchWatch_ = std::move(watch); }

private:
    using ms = std::chrono::milliseconds;
    enum class Got { Ok, TimedOut, Lost };

    std::int32_t finish(std::int32_t ibsta, std::int32_t count);
    bool open();
    bool waitForAdapter();
    void close();
    void lose(std::string_view message);
    void report(std::string_view message);

    bool usable(std::int32_t board) const;
    // Looks, without waiting, whether the stream was lost since the last call; false when it is gone.
    bool stillConnected();
    // Writes within the write time-out, and by until at the latest; gives the connection up when it cannot.
    bool command(std::string_view line, ms until = ms::max());
    bool writeAll(std::string_view bytes, ms until = ms::max());
    Got readMore(ms deadline);
    Got readLine(ms deadline, std::string& line);
    void drain(ms until = ms::max());
    void settle(ms until = ms::max());
    bool address(std::int32_t addr, ms until = ms::max());

    // An AR488's own list; nullopt with silent false when its firmware has none, with silent true when it did not answer.
    std::optional<std::vector<std::uint16_t>> askListeners(bool& silent);
    std::optional<bool> pollAnswers(std::uint16_t addr);
    bool setReadTimeout(ms timeout);

    AdapterTarget target_;
    AdapterTimeouts timeouts_;
    Report report_;
    StreamFactory open_;
    Now now_;
    TimerResolution timer_;  // held for the driver's whole life: a 10 ms pause lasts 10 ms

    std::unique_ptr<AdapterStream> stream_;  // null while closed or after a loss
    std::string in_;                         // bytes read and not yet taken
    std::string version_;                    // the adapter's answer to ++ver, the end of each serial poll
    bool unsettled_ = false;                 // a reply may still be on its way: drain before the next question
    std::optional<std::int32_t> sentAddr_;   // the address the adapter was last given
    std::string rest_;                       // the part of a message a Receive could not store
    std::int32_t restAddr_ = -1;             // the address rest_ came from
    std::int32_t ibsta_ = 0;
    std::int32_t ibcntl_ = 0;
    SearchWatch searchWatch_;
};

}  // namespace orvane::driver
