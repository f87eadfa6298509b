// The numbers of the VXI-11 protocol the simulated gateway speaks: its RPC
// programs and procedures, the flags and reasons of reads and writes, the
// error codes, and the commands of device_docmd on a GPIB interface.
#pragma once

#include <cstdint>

namespace orvane::sim::vxi11 {

// The procedure every RPC program answers with nothing, to be pinged.
inline constexpr std::uint32_t kNullProcedure = 0;

// The port mapper, and the protocol number of TCP in its mappings.
inline constexpr std::uint32_t kPortMapperProgram = 100000;
inline constexpr std::uint32_t kPortMapperVersion = 2;
inline constexpr std::uint32_t kPortMapperNull = 0;
inline constexpr std::uint32_t kPortMapperGetPort = 3;
inline constexpr std::uint32_t kIpProtoTcp = 6;

inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kCoreVersion = 1;
inline constexpr std::uint32_t kAbortProgram = 0x0607B0;
inline constexpr std::uint32_t kAbortVersion = 1;
inline constexpr std::uint32_t kDeviceAbort = 1;

// The procedures of the core channel.
enum Procedure : std::uint32_t {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateIntrChan = 25,
    kDestroyIntrChan = 26,
};

// Device_Flags.
inline constexpr std::uint32_t kFlagWaitLock = 1;
inline constexpr std::uint32_t kFlagEnd = 8;
inline constexpr std::uint32_t kFlagTermCharSet = 128;

// The reasons a device_read ended, bits of its reply.
inline constexpr std::int32_t kReasonReqCnt = 1;
inline constexpr std::int32_t kReasonChr = 2;
inline constexpr std::int32_t kReasonEnd = 4;

// Device_ErrorCode.
enum Error : std::int32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLinkIdentifier = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kOperationNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLockedByAnotherLink = 11,
    kNoLockHeldByThisLink = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kInvalidAddress = 21,
    kAbort = 23,
    kChannelAlreadyEstablished = 29,
};

// The device_docmd commands of a GPIB interface link.
enum Docmd : std::int32_t {
    kDocmdSendCommand = 0x020000,
    kDocmdBusStatus = 0x020001,
    kDocmdAtnControl = 0x020002,
    kDocmdRenControl = 0x020003,
    kDocmdPassControl = 0x020004,
    kDocmdBusAddress = 0x02000A,
    kDocmdIfcControl = 0x020010,
};

// What a bus status docmd asks for.
enum BusStatus : std::int32_t {
    kBusStatusRen = 1,
    kBusStatusSrq = 2,
    kBusStatusNdac = 3,
    kBusStatusSystemController = 4,
    kBusStatusControllerInCharge = 5,
    kBusStatusTalker = 6,
    kBusStatusListener = 7,
    kBusStatusBusAddress = 8,
};

}  // namespace orvane::sim::vxi11
