// The server side of ONC RPC version 2 over TCP: records made of fragments,
// the call header, and the replies a server gives to a call it cannot take.
//
// Credentials and verifiers of any flavour are taken and not looked at (the
// gateway trusts its loopback callers); every reply carries the null
// verifier. A message that is not a call, or too short to say, gets no
// reply; a call whose header is cut short after its RPC version gets
// GARBAGE_ARGS, as its arguments cannot be found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/vxi11/Xdr.h"

namespace orvane::sim::vxi11 {

inline constexpr std::uint32_t kRpcVersion = 2;
inline constexpr std::uint32_t kLastFragment = 0x80000000;
// The most bytes a record may hold, fragments together; comfortably above a
// write of the gateway's maxRecvSize, so that one too long is answered, not cut.
inline constexpr std::size_t kMaxRecord = 64 * 1024;

enum class AcceptStat : std::uint32_t {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemErr = 5,
};

// Collects the records of one connection from its bytes as they come.
class RecordReader {
public:
    explicit RecordReader(std::size_t maxRecord = kMaxRecord) : max_(maxRecord) {}

    // Takes bytes of the stream; false once a record went over the cap, after which the stream cannot be followed.
    bool take(std::string_view bytes);
    // The oldest record completed and not taken yet.
    std::optional<std::string> next();

private:
    std::size_t max_;
    std::string pending_;                    // bytes not yet sorted into a fragment header or body
    std::string record_;                     // the fragments so far of the record under way
    std::optional<std::uint32_t> fragment_;  // the header of the fragment whose body is awaited
    std::deque<std::string> done_;
    bool failed_ = false;
};

// The record mark of a record sent as one fragment, and the record.
std::string Frame(std::string_view record);

// What a program makes of one call.
enum class CallResult { Done, NoProcedure, Garbage };

// One RPC program at one version, as a server offers it.
class RpcProgram {
public:
    virtual ~RpcProgram() = default;
    // The program number callers name.
    virtual std::uint32_t program() const = 0;
    // The one version of it offered; a call to another gets PROG_MISMATCH with this as lowest and highest.
    virtual std::uint32_t version() const = 0;
    // Decodes the arguments of procedure and acts on them, writing the results; acts on nothing unless Done.
    virtual CallResult call(std::uint32_t procedure, XdrReader& args, XdrWriter& results) = 0;
};

// The reply record (unframed) to a call record for the programs offered; nullopt when no reply is due.
std::optional<std::string> AnswerCall(std::string_view record, const std::vector<RpcProgram*>& programs);

}  // namespace orvane::sim::vxi11
