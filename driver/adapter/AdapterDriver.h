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
// The board calls themselves, the status word and the listener search's
// loop are the emulated board's (driver/EmulatedBoard.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/EmulatedBoard.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/stream/ByteStream.h"

namespace orvane::driver {

// How long the driver waits for what. The defaults are for the bench; tests pass short ones.
struct AdapterTimeouts {
    using ms = std::chrono::milliseconds;
    // The adapter's own read time-out (++read_tmo_ms): the I/O limit every route gives a transfer, the
    // adapters' maximum.
    ms read{kIoLimit};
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

class AdapterDriver final : public EmulatedBoard {
public:
    // The time in milliseconds since any start, never decreasing.
    using Now = std::function<std::chrono::milliseconds()>;

    // Drives the adapter of target over its serial port or TCP connection.
    explicit AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts = {}, Report report = {});
    // Test seam: opens its stream with open and reads the time from now.
    AdapterDriver(AdapterTarget target, AdapterTimeouts timeouts, Report report, StreamFactory open, Now now);

    ~AdapterDriver() override;
    AdapterDriver(const AdapterDriver&) = delete;
    AdapterDriver& operator=(const AdapterDriver&) = delete;

private:
    using ms = std::chrono::milliseconds;
    enum class Got { Ok, TimedOut, Lost };

    bool openRoute() override;
    bool routeOpen() const override { return stream_ != nullptr; }
    bool closeRoute() override;
    Result interfaceClear() override;
    Result remoteEnable(bool on) override;
    SearchStart searchBegin(const std::vector<std::uint16_t>& search) override;
    std::optional<bool> listening(std::uint16_t address, bool& timedOut) override;
    bool searchEnd(bool failed, bool& timedOut) override;
    Result write(std::int32_t addr, const char* bytes, std::size_t count, std::int32_t eotmode) override;
    Result read(std::int32_t addr, char* buffer, std::size_t count, std::int32_t termination) override;

    bool open();
    bool waitForAdapter();
    void close();
    void lose(std::string_view message);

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
    bool setReadTimeout(ms timeout);

    AdapterTarget target_;
    AdapterTimeouts timeouts_;
    StreamFactory open_;
    Now now_;

    std::unique_ptr<ByteStream> stream_;    // null while closed or after a loss
    std::string in_;                        // bytes read and not yet taken
    std::string version_;                   // the adapter's answer to ++ver, the end of each serial poll
    bool unsettled_ = false;                // a reply may still be on its way: drain before the next question
    std::optional<std::int32_t> sentAddr_;  // the address the adapter was last given
    std::string rest_;                      // the part of a message a Receive could not store
    std::int32_t restAddr_ = -1;            // the address rest_ came from
};

}  // namespace orvane::driver
