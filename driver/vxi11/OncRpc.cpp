#include "driver/vxi11/OncRpc.h"

#include <algorithm>

namespace orvane::driver::vxi11 {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::uint32_t kLastFragment = 0x80000000u;
// A verifier's body is at most 400 bytes.
constexpr std::size_t kMaxAuthBody = 400;

std::size_t Padding(std::size_t n) { return (4 - n % 4) % 4; }

}  // namespace

void XdrWriter::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((v >> shift) & 0xFF);
}

void XdrWriter::i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }

void XdrWriter::boolean(bool v) { u32(v ? 1 : 0); }

void XdrWriter::opaque(std::string_view bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    out_ += bytes;
    out_.append(Padding(bytes.size()), '\0');
}

std::string_view XdrReader::take(std::size_t n) {
    if (!ok_ || in_.size() < n) {
        ok_ = false;
        in_ = {};
        return {};
    }
    const std::string_view taken = in_.substr(0, n);
    in_.remove_prefix(n);
    return taken;
}

std::uint32_t XdrReader::u32() {
    const std::string_view b = take(4);
    if (b.size() != 4) return 0;
    std::uint32_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return v;
}

std::int32_t XdrReader::i32() { return static_cast<std::int32_t>(u32()); }

bool XdrReader::boolean() {
    const std::uint32_t v = u32();
    if (v > 1) ok_ = false;
    return v == 1;
}

std::string XdrReader::opaque(std::size_t max) {
    const std::uint32_t n = u32();
    if (!ok_ || n > max) {
        ok_ = false;
        return {};
    }
    const std::string_view bytes = take(n);
    const std::string_view pad = take(Padding(n));
    if (!ok_ || pad.find_first_not_of('\0') != std::string_view::npos) {
        ok_ = false;
        return {};
    }
    return std::string(bytes);
}

void XdrReader::skipOpaque(std::size_t max) {
    const std::uint32_t n = u32();
    if (!ok_ || n > max) {
        ok_ = false;
        return;
    }
    take(n + Padding(n));
}

std::string RecordMark(std::string_view record) {
    XdrWriter w;
    w.u32(kLastFragment | static_cast<std::uint32_t>(record.size()));
    return w.bytes() + std::string(record);
}

RecordStatus RecordReader::take(std::string& in, std::string& record) {
    std::size_t used = 0;
    RecordStatus status = RecordStatus::NeedMore;
    while (status == RecordStatus::NeedMore) {
        if (!inFragment_) {
            if (in.size() - used < 4) break;
            XdrReader header(std::string_view(in).substr(used, 4));
            const std::uint32_t word = header.u32();
            used += 4;
            last_ = (word & kLastFragment) != 0;
            left_ = word & ~kLastFragment;
            inFragment_ = true;
            total_ += 4;
            // Refused on its header: a peer cannot make us wait for, or keep, bytes past the cap.
            if (left_ > cap_ || total_ + left_ > cap_) {
                status = RecordStatus::TooLong;
                break;
            }
            total_ += left_;
        }
        const std::size_t n = std::min<std::size_t>(left_, in.size() - used);
        partial_.append(in, used, n);
        used += n;
        left_ -= static_cast<std::uint32_t>(n);
        if (left_ > 0) break;
        inFragment_ = false;
        if (last_) {
            record = std::move(partial_);
            status = RecordStatus::Complete;
        }
    }
    in.erase(0, used);
    if (status != RecordStatus::NeedMore) reset();
    return status;
}

void RecordReader::reset() {
    partial_.clear();
    total_ = 0;
    left_ = 0;
    inFragment_ = false;
    last_ = false;
}

std::string EncodeCall(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc,
                       std::string_view args) {
    XdrWriter w;
    w.u32(xid);
    w.u32(kCall);
    w.u32(kRpcVersion);
    w.u32(prog);
    w.u32(vers);
    w.u32(proc);
    w.u32(kAuthNone);  // credentials
    w.opaque({});
    w.u32(kAuthNone);  // verifier
    w.opaque({});
    return w.bytes() + std::string(args);
}

std::optional<Reply> DecodeReply(std::string_view record) {
    XdrReader r(record);
    Reply reply;
    reply.xid = r.u32();
    if (r.u32() != kReply) return std::nullopt;
    const std::uint32_t stat = r.u32();
    if (!r.ok()) return std::nullopt;
    if (stat == kMsgDenied) {
        reply.status = ReplyStatus::Denied;
        return reply;
    }
    if (stat != kMsgAccepted) return std::nullopt;
    r.u32();  // the verifier's flavour
    r.skipOpaque(kMaxAuthBody);
    const std::uint32_t accept = r.u32();
    if (!r.ok()) return std::nullopt;
    switch (accept) {
    case 0:
        reply.status = ReplyStatus::Success;
        reply.results = r.rest();
        return reply;
    case 1:
        reply.status = ReplyStatus::ProgUnavail;
        break;
    case 2:
        reply.status = ReplyStatus::ProgMismatch;
        break;
    case 3:
        reply.status = ReplyStatus::ProcUnavail;
        break;
    case 4:
        reply.status = ReplyStatus::GarbageArgs;
        break;
    case 5:
        reply.status = ReplyStatus::SystemErr;
        break;
    default:
        return std::nullopt;
    }
    return reply;
}

const char* ReplyStatusName(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::Success:
        return "SUCCESS";
    case ReplyStatus::ProgUnavail:
        return "PROG_UNAVAIL";
    case ReplyStatus::ProgMismatch:
        return "PROG_MISMATCH";
    case ReplyStatus::ProcUnavail:
        return "PROC_UNAVAIL";
    case ReplyStatus::GarbageArgs:
        return "GARBAGE_ARGS";
    case ReplyStatus::SystemErr:
        return "SYSTEM_ERR";
    case ReplyStatus::Denied:
        return "MSG_DENIED";
    }
    return "?";
}

std::string EncodeGetPort(std::uint32_t prog, std::uint32_t vers, std::uint32_t prot) {
    XdrWriter w;
    w.u32(prog);
    w.u32(vers);
    w.u32(prot);
    w.u32(0);
    return w.bytes();
}

std::optional<std::uint16_t> DecodeGetPortResult(std::string_view results) {
    XdrReader r(results);
    const std::uint32_t port = r.u32();
    if (!r.done() || port > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

const char* DeviceErrorText(std::int32_t error) {
    switch (error) {
    case kNoError:
        return "no error";
    case kSyntaxError:
        return "syntax error";
    case kDeviceNotAccessible:
        return "device not accessible";
    case kInvalidLinkIdentifier:
        return "invalid link identifier";
    case kParameterError:
        return "parameter error";
    case kChannelNotEstablished:
        return "channel not established";
    case kOperationNotSupported:
        return "operation not supported";
    case kOutOfResources:
        return "out of resources";
    case kDeviceLockedByAnotherLink:
        return "device locked by another link";
    case kNoLockHeldByThisLink:
        return "no lock held by this link";
    case kIoTimeout:
        return "I/O timeout";
    case kIoError:
        return "I/O error";
    case kInvalidAddress:
        return "invalid address";
    case kAbort:
        return "abort";
    case kChannelAlreadyEstablished:
        return "channel already established";
    default:
        return "unknown error";
    }
}

std::string Encode(const CreateLinkParms& p) {
    XdrWriter w;
    w.i32(p.clientId);
    w.boolean(p.lockDevice);
    w.u32(p.lockTimeout);
    w.string(p.device);
    return w.bytes();
}

std::string Encode(const DeviceWriteParms& p) {
    XdrWriter w;
    w.i32(p.lid);
    w.u32(p.ioTimeout);
    w.u32(p.lockTimeout);
    w.i32(p.flags);
    w.opaque(p.data);
    return w.bytes();
}

std::string Encode(const DeviceReadParms& p) {
    XdrWriter w;
    w.i32(p.lid);
    w.u32(p.requestSize);
    w.u32(p.ioTimeout);
    w.u32(p.lockTimeout);
    w.i32(p.flags);
    w.i32(static_cast<unsigned char>(p.termChar));
    return w.bytes();
}

std::string Encode(const DeviceGenericParms& p) {
    XdrWriter w;
    w.i32(p.lid);
    w.i32(p.flags);
    w.u32(p.lockTimeout);
    w.u32(p.ioTimeout);
    return w.bytes();
}

std::string Encode(const DeviceDocmdParms& p) {
    XdrWriter w;
    w.i32(p.lid);
    w.i32(p.flags);
    w.u32(p.ioTimeout);
    w.u32(p.lockTimeout);
    w.i32(p.cmd);
    w.boolean(p.networkOrder);
    w.i32(p.datasize);
    w.opaque(p.dataIn);
    return w.bytes();
}

std::string EncodeDeviceLink(std::int32_t lid) {
    XdrWriter w;
    w.i32(lid);
    return w.bytes();
}

std::optional<CreateLinkResp> DecodeCreateLinkResp(std::string_view results) {
    XdrReader r(results);
    CreateLinkResp resp;
    resp.error = r.i32();
    resp.lid = r.i32();
    const std::uint32_t abortPort = r.u32();
    resp.maxRecvSize = r.u32();
    if (!r.done() || abortPort > 0xFFFF) return std::nullopt;
    resp.abortPort = static_cast<std::uint16_t>(abortPort);
    return resp;
}

std::optional<DeviceWriteResp> DecodeDeviceWriteResp(std::string_view results) {
    XdrReader r(results);
    DeviceWriteResp resp;
    resp.error = r.i32();
    resp.size = r.u32();
    if (!r.done()) return std::nullopt;
    return resp;
}

std::optional<DeviceReadResp> DecodeDeviceReadResp(std::string_view results, std::size_t maxData) {
    XdrReader r(results);
    DeviceReadResp resp;
    resp.error = r.i32();
    resp.reason = r.i32();
    resp.data = r.opaque(maxData);
    if (!r.done()) return std::nullopt;
    return resp;
}

std::optional<DeviceDocmdResp> DecodeDeviceDocmdResp(std::string_view results, std::size_t maxData) {
    XdrReader r(results);
    DeviceDocmdResp resp;
    resp.error = r.i32();
    resp.dataOut = r.opaque(maxData);
    if (!r.done()) return std::nullopt;
    return resp;
}

std::optional<std::int32_t> DecodeDeviceError(std::string_view results) {
    XdrReader r(results);
    const std::int32_t error = r.i32();
    if (!r.done()) return std::nullopt;
    return error;
}

}  // namespace orvane::driver::vxi11
