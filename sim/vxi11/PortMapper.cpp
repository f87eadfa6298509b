#include "sim/vxi11/PortMapper.h"

#include "sim/vxi11/Vxi11.h"

namespace orvane::sim::vxi11 {

std::uint32_t PortMapper::program() const { return kPortMapperProgram; }

std::uint32_t PortMapper::version() const { return kPortMapperVersion; }

CallResult PortMapper::call(std::uint32_t procedure, XdrReader& args, XdrWriter& results) {
    if (procedure == kPortMapperNull) return args.complete() ? CallResult::Done : CallResult::Garbage;
    if (procedure != kPortMapperGetPort) return CallResult::NoProcedure;
    const std::uint32_t program = args.u32();
    const std::uint32_t version = args.u32();
    const std::uint32_t protocol = args.u32();
    args.u32();  // the port of a mapping is not looked at by GETPORT
    if (!args.complete()) return CallResult::Garbage;
    const bool core = program == kCoreProgram && version == kCoreVersion && protocol == kIpProtoTcp;
    results.u32(core ? corePort_ : 0);
    return CallResult::Done;
}

}  // namespace orvane::sim::vxi11
