// The firmware of a simulated VXI-11 LAN/GPIB gateway: the core channel
// (program 0x0607AF version 1) and the abort channel in front of a GPIB bus
// it reaches only through a driver, as the controller in charge at address 0.
//
// Links. "gpib0" is the interface link, for device_docmd alone; "gpib0,N"
// (N 0 to 30) a device link to primary address N. The name is matched
// without regard to case; any other name gets error 3. A link to an address
// where nothing listens is created, as a gateway cannot tell before it talks
// there; a write on it then fails with error 17 (I/O error: the bus found no
// listener) and a read times out with error 15. At most kMaxLinks links are
// open at once (error 9 beyond). A new connection starts with no links: the
// ones of the connection before it went with it. Locks are not kept (one
// client is served at a time): lockDevice and the lock time-outs are read
// and passed over, device_lock and device_unlock answer error 8.
//
// Writes. The bytes go to the device in one bus Send, with EOI on the last
// when the END flag is set. A write of more than kMaxRecvSize bytes (the
// maxRecvSize create_link advertises) is refused whole with error 5 and
// nothing is sent: a client has to cut its message to that size.
//
// Reads. A bus Receive of at most requestSize bytes (and no more than
// kMaxRead); the reason says END when the device's message ended with it,
// CHR when termchrset was set and the read stopped at termChar, REQCNT when
// it stopped at the count, and the rest of the message comes with the next
// reads. Bytes after a termChar are kept by the link for its next read. The
// io_timeout of each call, up to kMaxIoTimeoutMs, becomes the bus's receive
// time-out; a device that has nothing to say within it gives error 15.
//
// device_docmd on the interface link: send command (the ATN bytes are kept
// track of: unlisten, listen and talk addresses, secondary addresses; the
// bus has no call to put them on the wires), bus status, ATN control, REN
// control (Driver::ibsre), IFC control (Driver::ibsic, which also
// unaddresses everyone). Send command leaves ATN asserted until ATN control
// unasserts it. Bus status NDAC is then 1 while any device is on the bus, as
// every acceptor holds NDAC under ATN; with ATN unasserted it is 1 while a
// device listens at an address the commands addressed to listen, as the
// bus's FindLstn finds it;
// SRQ is always 0, as these devices never ask for service. Pass control and
// bus address answer error 8: the gateway stays the controller at address 0.
// Two-byte data (datasize 2) is in network order when network_order is set,
// else little-endian, and is answered in the same order.
//
// Others: device_readstb answers status byte 0 where a device listens, else
// error 15 after io_timeout; device_clear answers 0 where a device listens,
// else 17 (the bus has no selected device clear to send); device_remote
// asserts REN; device_local has no bus call and answers 0; device_trigger,
// device_enable_srq and the interrupt channel answer error 8. The abort
// channel's device_abort answers 0 for a link of the connection and 4 for
// any other; it is served on the same thread, so while a call waits on the
// bus an abort is answered only after it.
//
// For tests a later call of a chosen procedure can meet a fault: it answers
// an error code without acting, its reply comes late, or the connection is
// dropped before its reply or after its first bytes. Or the gateway starts
// to trickle there: from that call on, until stopTrickling(), each
// device_read hands out one byte at most and never END, or each
// device_write takes one byte at most, each call after a set time on the
// bus's clock, as a hostile or broken gateway would. And every device_read's
// reply can be made to come late, as from a device slow to answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "sim/vxi11/Rpc.h"

namespace orvane::sim::vxi11 {

// What an injected fault makes of one call of the core channel.
struct GatewayFault {
    enum class Kind {
        Error,    // the call answers this error code and does nothing else
        Delay,    // the reply goes delayMs after the call was answered
        Drop,     // the first `partial` bytes of the framed reply go, then the connection is dropped
        Trickle,  // from this call of the procedure on: one byte a call, no END, delayMs on the bus's clock first
    };
    Kind kind = Kind::Error;
    std::int32_t error = 0;
    std::uint32_t delayMs = 0;
    std::size_t partial = 0;

    // The call answers code without acting.
    static GatewayFault errorCode(std::int32_t code) { return {Kind::Error, code, 0, 0}; }
    // The reply goes ms milliseconds late.
    static GatewayFault delay(std::uint32_t ms) { return {Kind::Delay, 0, ms, 0}; }
    // The connection is dropped after the first `partial` bytes of the framed reply.
    static GatewayFault drop(std::size_t partial = 0) { return {Kind::Drop, 0, 0, partial}; }
    // From this device_read or device_write on, one byte a call and no END, each call ms long on the bus's clock.
    static GatewayFault trickle(std::uint32_t ms) { return {Kind::Trickle, 0, ms, 0}; }
};

// The framed reply to one record, and what happens to it on its way.
struct RpcAnswer {
    std::optional<std::string> bytes;  // nullopt: no reply is due
    std::uint32_t delayMs = 0;
    bool drop = false;  // the connection is dropped after `partial` bytes of bytes
    std::size_t partial = 0;
};

// The reply to one record for the programs given, framed, with no fault.
RpcAnswer AnswerRecord(std::string_view record, const std::vector<RpcProgram*>& programs);

class SimGateway final : public RpcProgram {
public:
    // Applies an io_timeout on the bus, in milliseconds.
    using ReceiveTimeoutSetter = std::function<void(std::uint32_t)>;

    static constexpr std::uint32_t kMaxRecvSize = 1024;
    static constexpr std::uint32_t kMaxRead = 1024 * 1024;
    static constexpr std::size_t kMaxLinks = 16;
    // The most a call waits on the bus, whatever io_timeout it asks: a call
    // under way holds the bus, and the server's stop (the sim program's end
    // on a close request) waits for it.
    static constexpr std::uint32_t kMaxIoTimeoutMs = 10000;

    // Takes the bus as its controller in charge (ibfind "GPIB0"); setter applies each call's io_timeout.
    SimGateway(driver::Driver& bus, ReceiveTimeoutSetter setter);

    // The port create_link advertises for the abort channel.
    void setAbortPort(std::uint16_t port) { abortPort_ = port; }

    // The answer to one record of the core channel, with what a due fault makes of it.
    RpcAnswer answer(std::string_view record);
    // The answer to one record of the abort channel.
    RpcAnswer answerAbort(std::string_view record);
    // A new connection on the core channel: the links of the one before are destroyed.
    void connected();

    // The nth later call (1: the next one) of that core procedure meets the fault.
    void injectFault(std::uint32_t procedure, int nth, GatewayFault fault);
    // Reads and writes go whole again after a Trickle fault.
    void stopTrickling();
    // Every later device_read's reply goes ms late, unless a fault of its own
    // is due; 0 (the default) ends that.
    void setReplyDelay(std::uint32_t ms) { replyDelayMs_ = ms; }

    // The links open now.
    std::size_t links() const { return links_.size(); }
    // The addresses the interface link's commands addressed to listen (secondary in the high byte).
    const std::vector<std::uint16_t>& addressedListeners() const { return listeners_; }

    std::uint32_t program() const override;
    std::uint32_t version() const override;
    CallResult call(std::uint32_t procedure, XdrReader& args, XdrWriter& results) override;

private:
    struct Link {
        std::optional<std::uint16_t> address;  // none: the interface link
        std::string held;                      // bytes read past a termChar, for the next read
        bool heldEnd = false;                  // END came with the last of them
    };
    struct PendingFault {
        std::uint32_t procedure;
        int remaining;
        GatewayFault fault;
    };
    class AbortChannel final : public RpcProgram {
    public:
        explicit AbortChannel(SimGateway& gateway) : gateway_(gateway) {}
        std::uint32_t program() const override;
        std::uint32_t version() const override;
        CallResult call(std::uint32_t procedure, XdrReader& args, XdrWriter& results) override;

    private:
        SimGateway& gateway_;
    };

    std::optional<GatewayFault> dueFault(std::uint32_t procedure);
    CallResult createLink(XdrReader& args, XdrWriter& out);
    CallResult write(XdrReader& args, XdrWriter& out);
    CallResult read(XdrReader& args, XdrWriter& out);
    CallResult readStatusByte(XdrReader& args, XdrWriter& out);
    CallResult generic(std::uint32_t procedure, XdrReader& args, XdrWriter& out);
    CallResult docmd(XdrReader& args, XdrWriter& out);
    CallResult destroyLink(XdrReader& args, XdrWriter& out);
    std::int32_t interfaceCommand(std::int32_t cmd, bool networkOrder, std::int32_t datasize, const std::string& in,
                                  std::string& out);
    void sendCommands(std::string_view bytes);
    std::int32_t busStatus(std::int32_t which);
    bool listens(std::uint16_t address);
    // Applies io_timeout ms, at most kMaxIoTimeoutMs, on the bus; the time applied.
    std::uint32_t applyTimeout(std::uint32_t ms);
    Link* link(std::uint32_t lid);

    driver::Driver& bus_;
    ReceiveTimeoutSetter setTimeout_;
    std::optional<std::uint32_t> timeoutSet_;
    std::int32_t board_ = -1;  // the descriptor ibfind gave; -1 without a board
    std::uint16_t abortPort_ = 0;
    AbortChannel abort_{*this};

    std::map<std::uint32_t, Link> links_;
    std::uint32_t nextLid_ = 1;

    // The interface's state as its commands left it.
    std::vector<std::uint16_t> listeners_;
    std::optional<std::uint16_t> talker_;
    std::optional<std::size_t> lastListener_;  // the entry a secondary address that follows belongs to
    bool lastWasTalker_ = false;
    bool ren_ = false;
    bool atn_ = false;

    std::vector<PendingFault> faults_;
    std::uint32_t replyDelayMs_ = 0;
    std::optional<std::int32_t> forced_;         // the error code the call under way answers
    std::optional<GatewayFault> transport_;      // the delay or drop of the reply under way
    std::optional<std::uint32_t> readTrickle_;   // device_read trickles, each call this long on the bus's clock
    std::optional<std::uint32_t> writeTrickle_;  // device_write trickles, likewise
};

}  // namespace orvane::sim::vxi11
