// The transfers in a simulated bus's record of calls, as the programs' trace
// writes them less the time: "-> 7 Axis1:SB3?\r\n" for a send, "<- 7 1\r\n"
// for a receive with the bytes it stored, " ERR" after one that failed. A
// test that reads the record in this form reads it as an operator reads a
// trace, and a trace can be held against it line for line. A test whose
// device answers from its own script may leave the replies out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "driver/Escape.h"
#include "sim/SimBus.h"

namespace orvane::support {

// One send or receive of the record.
struct Transfer {
    bool sent = false;  // a send; else a receive
    std::uint16_t address = 0;
    std::string bytes;    // sent, or stored by the receive
    bool failed = false;  // the call left the error bit

    // As the trace writes it; without the reply, a receive is "<- 7", or "<- 7 ERR" where it failed.
    std::string str(bool withReply = true) const {
        std::string out = std::string(sent ? "-> " : "<- ") + std::to_string(address);
        if (sent || withReply) out += " " + driver::EscapeBytes(bytes);
        return failed ? out + " ERR" : out;
    }
    // A send's bytes without the CR LF that ends them.
    std::string line() const { return bytes.ends_with("\r\n") ? bytes.substr(0, bytes.size() - 2) : bytes; }
};

// The call as a transfer; none for a call that is no send or receive.
inline std::optional<Transfer> TransferOf(const sim::CallRecord& call) {
    if (call.call != sim::Call::Send && call.call != sim::Call::Receive) return std::nullopt;
    return Transfer{.sent = call.call == sim::Call::Send,
                    .address = static_cast<std::uint16_t>(call.args.size() > 1 ? call.args[1] & 0xFFFF : 0),
                    .bytes = call.bytes,
                    .failed = (call.ibsta & driver::Err) != 0};
}

inline std::vector<Transfer> Transfers(const sim::SimBus& bus) {
    std::vector<Transfer> out;
    for (const auto& call : bus.calls()) {
        if (auto transfer = TransferOf(call)) out.push_back(std::move(*transfer));
    }
    return out;
}

// The record's transfers, one trace line each.
inline std::vector<std::string> Trace(const sim::SimBus& bus, bool withReplies = true) {
    std::vector<std::string> out;
    for (const auto& transfer : Transfers(bus)) out.push_back(transfer.str(withReplies));
    return out;
}

}  // namespace orvane::support
