// The GPIB driver of a VXI-11 GPIB gateway on the network: the board is
// the gateway's GPIB interface, reached over the VXI-11 core channel.
//
// ibfind("GPIB0") asks the gateway's port mapper for the core channel's TCP
// port, connects there and creates the link to the interface (gpib0). The
// interface link clears the bus, sets remote enable and searches for
// listeners by device_docmd; each device gets its own link ("gpib0,7") on
// its first Send or Receive, kept until ibonl(0, 0), which returns the
// devices to local, destroys every link and closes the channel.
//
// The gateway answers every call, so every failure is seen where it happens:
// a VXI-11 error fails that call (Err, with Timo for an I/O timeout) and
// leaves the channel open. A channel that breaks, a reply that does not come
// within the gateway's own time-out and a grace (Err with Timo), or a reply
// that is not the answer to the call just made, closes the channel: that call
// fails, with the count of what the gateway took or sent before, and every
// later one fails at once with a count of 0 until ibfind opens it again. After a
// reply that came too late the channel is out of step, and closing it is the
// one way to be sure no late reply is taken for the answer to a later call.
//
// A whole Send or Receive, the device's create_link included, has one
// deadline: the I/O time-out and the grace from its start. Each device_write
// or device_read gets what is left of the I/O time-out as its io_timeout, and
// once nothing is left the transfer fails with Err and Timo and the count of
// what went through, the channel in step. A gateway that takes one byte a
// device_write, or answers each device_read with one byte and no END, holds a
// transfer no longer than one that never answers; a Send that is still short
// then has failed, as the device holds a line without its end.
// The report callback gets one line per failure ("vxi11:HOST:111/gpib0: the
// gateway has no interface gpib1 (error 3: device not accessible)"), each
// line once however often the failure recurs.
//
// The driver never locks: lock_timeout is 0 and no call waits for a lock,
// so a device locked by another client fails at once (error 11).
//
// The board calls themselves, the status word and the listener search's
// loop are the emulated board's (driver/EmulatedBoard.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/EmulatedBoard.h"
#include "driver/stream/ByteStream.h"
#include "driver/vxi11/OncRpc.h"
#include "driver/vxi11/Vxi11Target.h"

namespace orvane::driver {

// How long the driver and the gateway wait for what.
struct Vxi11Timeouts {
    using ms = std::chrono::milliseconds;
    // The gateway's time for a whole Send or Receive, and the io_timeout of
    // each other call: the I/O limit every route gives a transfer.
    ms io{kIoLimit};
    // The lock_timeout of each call: we hold no locks and wait for none.
    ms lock{0};
    // Added to io for the network: the most we wait for a reply on the channel, and for a whole transfer.
    ms grace{1000};
    // Resolving the host and connecting to the port mapper or the core channel.
    ms connect{3000};
};

class Vxi11Driver final : public EmulatedBoard {
public:
    // Opens a TCP stream to host and port, or says why it could not.
    using Connect = std::function<StreamOpening(const std::string& host, std::uint16_t port)>;
    // The time in milliseconds since any start, never decreasing.
    using Now = std::function<std::chrono::milliseconds()>;

    // Drives the gateway of target over TCP.
    explicit Vxi11Driver(Vxi11Target target, Vxi11Timeouts timeouts = {}, Report report = {});
    // Test seam: opens its streams with connect and reads the time from now.
    Vxi11Driver(Vxi11Target target, Vxi11Timeouts timeouts, Report report, Connect connect, Now now);

    ~Vxi11Driver() override;
    Vxi11Driver(const Vxi11Driver&) = delete;
    Vxi11Driver& operator=(const Vxi11Driver&) = delete;

private:
    using ms = std::chrono::milliseconds;

    struct Link {
        std::int32_t lid = 0;
        std::uint32_t maxRecvSize = 0;
        std::string name;  // "gpib0", "gpib0,7", as create_link named it
    };
    // How a call on the core channel ended.
    struct Outcome {
        bool ok = false;        // the results are in results
        bool timedOut = false;  // no reply in time; the channel is closed
        std::string results;
    };

    bool openRoute() override;
    bool routeOpen() const override { return core_ != nullptr; }
    bool closeRoute() override;
    Result interfaceClear() override;
    Result remoteEnable(bool on) override;
    std::optional<bool> listening(std::uint16_t address, bool& timedOut) override;
    bool searchEnd(bool failed, bool& timedOut) override;
    Result write(std::int32_t addr, const char* bytes, std::size_t count, std::int32_t eotmode) override;
    Result read(std::int32_t addr, char* buffer, std::size_t count, std::int32_t termination) override;

    bool open();
    void close();
    void lose(std::string_view message);

    // The deadline of a whole Send or Receive: the gateway's I/O time runs
    // out at io, and the wait for the reply to the last call made by then at reply.
    struct Deadline {
        ms io;
        ms reply;
    };
    // The deadline of a transfer that starts now.
    Deadline deadline() const;
    // The most one call, or one whole transfer, waits: the gateway's I/O time-out and the grace.
    ms bound() const;

    // Makes one call on the core channel, waiting for its reply within the
    // bound, or until `until`; on a failure of the channel or of RPC,
    // reports what failed and why.
    Outcome call(std::uint32_t proc, std::string_view args, std::string_view what);
    Outcome call(std::uint32_t proc, std::string_view args, std::string_view what, ms until);
    // Creates a link to device, its reply awaited until `until`; nullopt after a report when it cannot be made.
    std::optional<Link> createLink(const std::string& device, bool& timedOut, ms until);
    // The device's own link, created on its first use; nullopt after a report.
    std::optional<Link> deviceLink(std::int32_t addr, bool& timedOut, ms until);
    // Runs a device_docmd on the interface link; its data_out (empty for the tolerated error), nullopt after a report.
    std::optional<std::string> docmd(std::int32_t cmd, std::string_view dataIn, std::int32_t datasize,
                                     std::string_view what, bool& timedOut, std::int32_t tolerated = vxi11::kNoError);
    // Runs a docmd that answers nothing.
    Result control(std::int32_t cmd, std::string_view dataIn, std::int32_t datasize, std::string_view what);
    // Asks the port mapper for the core channel's TCP port; nullopt after a report.
    std::optional<std::uint16_t> askCorePort();
    // Returns the devices to local and destroys every link, then closes the channel.
    void shutDown();

    Vxi11Target target_;
    Vxi11Timeouts timeouts_;
    Connect connect_;
    Now now_;

    std::unique_ptr<ByteStream> core_;  // the core channel; null while closed or after a loss
    std::string in_;                    // bytes of the core channel not yet taken
    vxi11::RecordReader records_;
    Link interface_;
    std::map<std::int32_t, Link> devices_;  // by address value
    std::uint32_t xid_ = 0;
};

}  // namespace orvane::driver
