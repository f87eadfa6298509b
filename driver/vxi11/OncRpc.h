// The bytes of ONC RPC version 2 over TCP as a VXI-11 client speaks them:
// XDR for the few types the calls use, record marking, the header of a call
// with AUTH_NONE and the header of its reply, the port mapper's GETPORT,
// and the structures of the VXI-11 core channel.
//
// Encoding cannot fail. Every decoder reads untrusted bytes: it takes only
// a structure that ends exactly where the bytes end, and a record larger
// than its cap is refused before it is kept, so that a peer can make us
// neither read past what it sent nor hold more than the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::driver::vxi11 {

// XDR, big-endian in units of four bytes.
class XdrWriter {
public:
    // Appends an unsigned int.
    void u32(std::uint32_t v);
    // Appends an int in two's complement.
    void i32(std::int32_t v);
    // Appends a bool as 0 or 1.
    void boolean(bool v);
    // Appends variable-length opaque data: its length, the bytes, zeros to a multiple of four.
    void opaque(std::string_view bytes);
    // Appends a string; on the wire the same as opaque data.
    void string(std::string_view text) { opaque(text); }
    // What was appended so far.
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
};

class XdrReader {
public:
    // Reads bytes, which must outlive the reader.
    explicit XdrReader(std::string_view bytes) : in_(bytes) {}
    // The next unsigned int; 0 and failed from then on when fewer than four bytes are left.
    std::uint32_t u32();
    // The next int.
    std::int32_t i32();
    // The next bool; failed when it is neither 0 nor 1.
    bool boolean();
    // The next opaque data of at most max bytes; failed when longer, cut short or its padding is not zeros.
    std::string opaque(std::size_t max);
    // Skips the next opaque data of at most max bytes.
    void skipOpaque(std::size_t max);
    // The bytes not read yet.
    std::string_view rest() const { return in_; }
    // True when nothing failed so far.
    bool ok() const { return ok_; }
    // True when nothing failed and every byte was read.
    bool done() const { return ok_ && in_.empty(); }

private:
    std::string_view take(std::size_t n);
    std::string_view in_;
    bool ok_ = true;
};

// The largest record taken from a peer, fragment headers counted: a reply
// holds at most what one device_read asks for, far less than this.
inline constexpr std::size_t kMaxRecord = 1 << 20;

// The record as one last fragment: its header (the last-fragment bit and the length), then the bytes.
std::string RecordMark(std::string_view record);

enum class RecordStatus { NeedMore, Complete, TooLong };

// Gathers the fragments of one record from the bytes of a stream as they come.
class RecordReader {
public:
    explicit RecordReader(std::size_t cap = kMaxRecord) : cap_(cap) {}
    // Takes from the front of in what belongs to the record; Complete with the record moved to record once its last
    // fragment is in, TooLong as soon as it would pass the cap.
    RecordStatus take(std::string& in, std::string& record);
    // Forgets a record begun.
    void reset();

private:
    std::size_t cap_;
    std::string partial_;
    std::size_t total_ = 0;    // bytes of the record so far, headers counted
    std::uint32_t left_ = 0;   // bytes of the current fragment still to come
    bool inFragment_ = false;  // a header was read and its bytes are coming
    bool last_ = false;        // the current fragment is the last
};

inline constexpr std::uint32_t kRpcVersion = 2;

// A call's body: the header (xid, CALL, RPC version 2, program, version,
// procedure, AUTH_NONE credentials and verifier), then the arguments.
std::string EncodeCall(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc,
                       std::string_view args);

enum class ReplyStatus {
    Success,       // MSG_ACCEPTED, SUCCESS: the results follow
    ProgUnavail,   // MSG_ACCEPTED, PROG_UNAVAIL
    ProgMismatch,  // MSG_ACCEPTED, PROG_MISMATCH
    ProcUnavail,   // MSG_ACCEPTED, PROC_UNAVAIL
    GarbageArgs,   // MSG_ACCEPTED, GARBAGE_ARGS
    SystemErr,     // MSG_ACCEPTED, SYSTEM_ERR
    Denied,        // MSG_DENIED: RPC_MISMATCH or AUTH_ERROR
};

struct Reply {
    std::uint32_t xid = 0;
    ReplyStatus status = ReplyStatus::Success;
    std::string_view results;  // Success: the bytes after the header, within the record decoded
};

// The reply a record holds; nullopt when it is no reply or its header is malformed.
std::optional<Reply> DecodeReply(std::string_view record);
// The status as messages name it: "PROC_UNAVAIL".
const char* ReplyStatusName(ReplyStatus status);

// The port mapper, version 2, and its GETPORT.
inline constexpr std::uint32_t kPortMapperProgram = 100000;
inline constexpr std::uint32_t kPortMapperVersion = 2;
inline constexpr std::uint32_t kPortMapperGetPort = 3;
inline constexpr std::uint32_t kProtocolTcp = 6;

// GETPORT's arguments: the mapping asked for, its port 0.
std::string EncodeGetPort(std::uint32_t prog, std::uint32_t vers, std::uint32_t prot);
// GETPORT's result; nullopt when it is not one unsigned int, or not a port.
std::optional<std::uint16_t> DecodeGetPortResult(std::string_view results);

// The VXI-11 core channel.
inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kCoreVersion = 1;

enum CoreProcedure : std::uint32_t {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceLocal = 17,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
};

// Operation flags.
inline constexpr std::int32_t kFlagWaitLock = 1;
inline constexpr std::int32_t kFlagEnd = 8;
inline constexpr std::int32_t kFlagTermCharSet = 128;

// Why a device_read ended.
inline constexpr std::int32_t kReasonRequestCount = 1;
inline constexpr std::int32_t kReasonTermChar = 2;
inline constexpr std::int32_t kReasonEnd = 4;

// device_docmd commands of a GPIB interface link.
inline constexpr std::int32_t kCmdSendCommand = 0x020000;
inline constexpr std::int32_t kCmdBusStatus = 0x020001;
inline constexpr std::int32_t kCmdAtnControl = 0x020002;
inline constexpr std::int32_t kCmdRenControl = 0x020003;
inline constexpr std::int32_t kCmdPassControl = 0x020004;
inline constexpr std::int32_t kCmdBusAddress = 0x02000A;
inline constexpr std::int32_t kCmdIfcControl = 0x020010;

// What a bus status command asks about.
inline constexpr std::int16_t kBusRemote = 1;
inline constexpr std::int16_t kBusSrq = 2;
inline constexpr std::int16_t kBusNdac = 3;
inline constexpr std::int16_t kBusSystemController = 4;
inline constexpr std::int16_t kBusControllerInCharge = 5;
inline constexpr std::int16_t kBusTalker = 6;
inline constexpr std::int16_t kBusListener = 7;
inline constexpr std::int16_t kBusAddress = 8;

// Device_ErrorCode values.
enum DeviceError : std::int32_t {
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

// The error as messages name it: "device not accessible"; "unknown error" for a code not listed.
const char* DeviceErrorText(std::int32_t error);

struct CreateLinkParms {
    std::int32_t clientId = 0;
    bool lockDevice = false;
    std::uint32_t lockTimeout = 0;
    std::string device;
};
struct CreateLinkResp {
    std::int32_t error = 0;
    std::int32_t lid = 0;
    std::uint16_t abortPort = 0;
    std::uint32_t maxRecvSize = 0;
};

struct DeviceWriteParms {
    std::int32_t lid = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    std::string_view data;
};
struct DeviceWriteResp {
    std::int32_t error = 0;
    std::uint32_t size = 0;
};

struct DeviceReadParms {
    std::int32_t lid = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    char termChar = 0;
};
struct DeviceReadResp {
    std::int32_t error = 0;
    std::int32_t reason = 0;
    std::string data;
};

struct DeviceGenericParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t ioTimeout = 0;
};

struct DeviceDocmdParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t cmd = 0;
    bool networkOrder = true;
    std::int32_t datasize = 0;
    std::string_view dataIn;
};
struct DeviceDocmdResp {
    std::int32_t error = 0;
    std::string dataOut;
};

// The arguments of create_link.
std::string Encode(const CreateLinkParms& p);
// The arguments of device_write.
std::string Encode(const DeviceWriteParms& p);
// The arguments of device_read.
std::string Encode(const DeviceReadParms& p);
// The arguments of device_local and the other generic operations.
std::string Encode(const DeviceGenericParms& p);
// The arguments of device_docmd.
std::string Encode(const DeviceDocmdParms& p);
// The argument of destroy_link: the link alone.
std::string EncodeDeviceLink(std::int32_t lid);

// create_link's results; nullopt when malformed.
std::optional<CreateLinkResp> DecodeCreateLinkResp(std::string_view results);
// device_write's results; nullopt when malformed.
std::optional<DeviceWriteResp> DecodeDeviceWriteResp(std::string_view results);
// device_read's results, data of at most maxData bytes; nullopt when malformed or longer.
std::optional<DeviceReadResp> DecodeDeviceReadResp(std::string_view results, std::size_t maxData);
// device_docmd's results, data_out of at most maxData bytes; nullopt when malformed or longer.
std::optional<DeviceDocmdResp> DecodeDeviceDocmdResp(std::string_view results, std::size_t maxData);
// The results of the operations that answer Device_Error alone; nullopt when malformed.
std::optional<std::int32_t> DecodeDeviceError(std::string_view results);

}  // namespace orvane::driver::vxi11
