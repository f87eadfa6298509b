// The port mapper in front of the gateway (program 100000 version 2): NULL
// and GETPORT; GETPORT finds the core channel over TCP and nothing else.
// Its other procedures (SET, UNSET, DUMP, CALLIT) are not offered: a caller
// has nothing to register here, and gets PROC_UNAVAIL.
#pragma once

#include <cstdint>

#include "sim/vxi11/Rpc.h"

namespace orvane::sim::vxi11 {

class PortMapper final : public RpcProgram {
public:
    // Answers GETPORT for the core channel with corePort.
    explicit PortMapper(std::uint16_t corePort) : corePort_(corePort) {}

    std::uint32_t program() const override;
    std::uint32_t version() const override;
    CallResult call(std::uint32_t procedure, XdrReader& args, XdrWriter& results) override;

private:
    std::uint16_t corePort_;
};

}  // namespace orvane::sim::vxi11
