#include "sim/vxi11/Rpc.h"

namespace orvane::sim::vxi11 {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::size_t kMaxAuthBody = 400;

struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t rpcvers = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

// Reads the header of a call record, leaving the reader at its arguments;
// nullopt when the record is no call or too short to say. `complete` is
// false when the header ends before its verifier does.
std::optional<XdrReader> ReadCallHeader(std::string_view record, CallHeader& header, bool& complete) {
    XdrReader in(record);
    header.xid = in.u32();
    const std::uint32_t type = in.u32();
    if (!in.ok() || type != kCall) return std::nullopt;
    header.rpcvers = in.u32();
    header.program = in.u32();
    header.version = in.u32();
    header.procedure = in.u32();
    for (int auth = 0; auth < 2; ++auth) {
        in.u32();
        in.opaque(kMaxAuthBody);
    }
    complete = in.ok();
    return in;
}

void ReplyHeader(XdrWriter& out, std::uint32_t xid, std::uint32_t stat) {
    out.u32(xid);
    out.u32(kReply);
    out.u32(stat);
}

void Accepted(XdrWriter& out, std::uint32_t xid, AcceptStat stat) {
    ReplyHeader(out, xid, kMsgAccepted);
    out.u32(kAuthNone);
    out.opaque({});
    out.u32(static_cast<std::uint32_t>(stat));
}

}  // namespace

bool RecordReader::take(std::string_view bytes) {
    if (failed_) return false;
    pending_ += bytes;
    std::size_t at = 0;
    for (;;) {
        if (!fragment_) {
            if (pending_.size() - at < 4) break;
            std::uint32_t mark = 0;
            for (std::size_t i = 0; i < 4; ++i) mark = mark << 8 | static_cast<unsigned char>(pending_[at + i]);
            at += 4;
            if ((mark & ~kLastFragment) > max_ - record_.size()) {
                failed_ = true;
                pending_.clear();
                record_.clear();
                return false;
            }
            fragment_ = mark;
        }
        const std::size_t length = *fragment_ & ~kLastFragment;
        if (pending_.size() - at < length) break;
        record_.append(pending_, at, length);
        at += length;
        if (*fragment_ & kLastFragment) {
            done_.push_back(std::move(record_));
            record_.clear();
        }
        fragment_.reset();
    }
    pending_.erase(0, at);
    return true;
}

std::optional<std::string> RecordReader::next() {
    if (done_.empty()) return std::nullopt;
    std::string record = std::move(done_.front());
    done_.pop_front();
    return record;
}

std::string Frame(std::string_view record) {
    XdrWriter out;
    out.u32(kLastFragment | static_cast<std::uint32_t>(record.size()));
    return out.take() + std::string(record);
}

std::optional<std::string> AnswerCall(std::string_view record, const std::vector<RpcProgram*>& programs) {
    CallHeader header;
    bool complete = false;
    auto args = ReadCallHeader(record, header, complete);
    if (!args) return std::nullopt;
    XdrWriter out;
    if (header.rpcvers != kRpcVersion) {
        // Known once the third unit is in, whatever follows it.
        ReplyHeader(out, header.xid, kMsgDenied);
        out.u32(kRpcMismatch);
        out.u32(kRpcVersion);
        out.u32(kRpcVersion);
        return out.take();
    }
    if (!complete) {
        Accepted(out, header.xid, AcceptStat::GarbageArgs);
        return out.take();
    }
    RpcProgram* found = nullptr;
    for (RpcProgram* p : programs) {
        if (p->program() == header.program) found = p;
    }
    if (!found) {
        Accepted(out, header.xid, AcceptStat::ProgUnavail);
        return out.take();
    }
    if (found->version() != header.version) {
        Accepted(out, header.xid, AcceptStat::ProgMismatch);
        out.u32(found->version());
        out.u32(found->version());
        return out.take();
    }
    XdrWriter results;
    switch (found->call(header.procedure, *args, results)) {
    case CallResult::NoProcedure:
        Accepted(out, header.xid, AcceptStat::ProcUnavail);
        break;
    case CallResult::Garbage:
        Accepted(out, header.xid, AcceptStat::GarbageArgs);
        break;
    case CallResult::Done:
        Accepted(out, header.xid, AcceptStat::Success);
        return out.take() + results.take();
    }
    return out.take();
}

}  // namespace orvane::sim::vxi11
