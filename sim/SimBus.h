// The simulated GPIB bus: one board "GPIB0" and the devices attached to it,
// behind the same driver interface as the vendor library.
//
// It behaves as a driver does in everything the link relies on: the error
// bit and the count after each call, FindLstn storing the listeners in
// search order, Send failing where nothing listens, Receive taking at most
// the asked count of a pending reply and timing out where there is none.
// For tests it records every call in order, sleeps included, and can make a
// chosen later call fail or deliver other bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "sim/Clock.h"
#include "sim/Device.h"

namespace orvane::sim {

enum class Call { ibfind, ibonl, ibsic, ibsre, FindLstn, Send, Receive, ThreadIbsta, ibcntl, Sleep };

// The driver's name of the call.
const char* CallName(Call call);

// One driver call as the bus saw it.
struct CallRecord {
    Call call;
    std::vector<std::int64_t> args;        // the integer arguments, in the order of the call
    std::vector<std::uint16_t> addresses;  // FindLstn: the search list up to and with NOADDR
    std::string bytes;                     // ibfind: the name; Send: the bytes sent; Receive: the bytes stored
    std::int32_t ibsta = 0;                // the status word the call left
    std::int32_t ibcntl = 0;               // the count the call left

    // The call with its arguments, e.g. `Send 0 7 "Stop\r\n" 6 2`; Receive
    // shows what it asked for, not what it got.
    std::string str() const;
    // Send: the line sent, the bytes without the CR LF that ends them.
    std::string line() const;
};

// What an injected fault makes of one call.
struct Fault {
    enum class Kind {
        Fail,     // the call fails with the error bit; nothing is transferred
        NoBytes,  // Receive: succeeds with END and a count of 0; the pending reply is lost
        Reply,    // Receive: the device's pending reply is replaced by these bytes first
    };
    Kind kind = Kind::Fail;
    std::string bytes;

    static Fault fail() { return {Kind::Fail, {}}; }
    static Fault noBytes() { return {Kind::NoBytes, {}}; }
    static Fault reply(std::string bytes) { return {Kind::Reply, std::move(bytes)}; }
};

class SimBus final : public driver::Driver {
public:
    explicit SimBus(Clock& clock);

    void setBoardPresent(bool present) { board_present_ = present; }
    // The value ibfind returns for "GPIB0".
    void setBoardDescriptor(std::int32_t ud) { board_descriptor_ = ud; }

    // Attaches a device (not owned) at a 16-bit address value: the primary
    // address in the low byte, a secondary address (0x60 + n) in the high
    // byte, as the driver stores listeners found at secondary addresses.
    void attach(std::uint16_t address, Device& device) { devices_[address] = &device; }
    void detach(std::uint16_t address) { devices_.erase(address); }

    // The nth later call of that kind (1: the next one) meets the fault.
    void injectFault(Call call, int nth, Fault fault);
    void clearFaults() { faults_.clear(); }

    // The record of calls; recording can be switched off for long runs.
    void setRecording(bool on) { recording_ = on; }
    const std::vector<CallRecord>& calls() const { return calls_; }
    std::vector<std::string> callLines() const;
    void clearCalls() { calls_.clear(); }

    bool online() const { return open_ && online_; }

    // How long a Receive with nothing to read waits before it fails; the driver's usual 10 s until set.
    void setReceiveTimeoutMs(std::uint32_t ms) { receive_timeout_ms_ = ms; }
    std::uint32_t receiveTimeoutMs() const { return receive_timeout_ms_; }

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

private:
    struct PendingFault {
        Call call;
        int remaining;
        Fault fault;
    };

    // Counts this call against the injected faults; the fault that falls due, if any.
    const Fault* dueFault(Call call);
    bool boardUsable(std::int32_t board) const;
    bool descriptorValid(std::int32_t ud) const;
    Device* deviceAt(std::int32_t addr);
    std::int32_t finish(CallRecord record, std::int32_t ibsta, std::int32_t count);

    Clock& clock_;
    bool board_present_ = true;
    std::int32_t board_descriptor_ = 0;
    bool open_ = false;
    bool online_ = false;
    std::uint32_t receive_timeout_ms_ = 10000;
    std::map<std::uint16_t, Device*> devices_;
    std::vector<PendingFault> faults_;
    Fault due_;
    bool recording_ = true;
    std::vector<CallRecord> calls_;
    std::int32_t ibsta_ = 0;
    std::int32_t ibcntl_ = 0;
};

}  // namespace orvane::sim
