#include "driver/vxi11/Vxi11Driver.h"

#include "driver/GpibAddress.h"
#include "driver/stream/AsioStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orvane::driver {

namespace {

using std::chrono::milliseconds;
using namespace vxi11;

// The client's tag in create_link; the gateway hands it back nowhere we read.
constexpr std::int32_t kClientId = 0;
// GPIB command bytes.
constexpr char kUnlisten = 0x3F;
constexpr int kListenBase = 0x20;
// The most a docmd of ours is answered with: a bus status is two bytes.
constexpr std::size_t kMaxDocmdOut = 64;
// The most one device_read asks for: its reply, headers and all, stays within the record's cap.
constexpr std::size_t kMaxReadRequest = kMaxRecord / 2;

milliseconds SteadyNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// "error 3: device not accessible"
std::string ErrorText(std::int32_t error) { return "error " + std::to_string(error) + ": " + DeviceErrorText(error); }

// How one call and its reply went.
struct Answer {
    enum Kind {
        Ok,        // results holds the results
        RpcError,  // the gateway answered with an RPC error; the stream is in step
        TimedOut,  // no reply, or the call not written, in time; the stream is out of step
        Broken,    // the stream was lost or carried something that is not the reply; it is out of step
    } kind = Ok;
    std::string why;
    std::string results;
};

// Writes one call and waits until deadline at most for the record of its
// reply. The reasons name the bound, not the time measured or left: the same
// failure reads the same each time it recurs, and is reported once.
Answer Exchange(ByteStream& stream, std::string& in, RecordReader& records, std::uint32_t xid, std::string_view call,
                milliseconds deadline, milliseconds bound, const std::function<milliseconds()>& now) {
    const auto left = [&] { return std::max(deadline - now(), milliseconds::zero()); };
    const StreamResult written = stream.write(RecordMark(call), left());
    if (written.status == StreamStatus::Lost) return {Answer::Broken, LossText(written.message, "the gateway"), {}};
    if (written.status == StreamStatus::TimedOut) {
        return {Answer::TimedOut, "the gateway took no call within " + std::to_string(bound.count()) + " ms", {}};
    }
    std::string record;
    for (;;) {
        const RecordStatus got = records.take(in, record);
        if (got == RecordStatus::Complete) break;
        if (got == RecordStatus::TooLong) {
            return {Answer::Broken, "a reply of more than " + std::to_string(kMaxRecord) + " bytes", {}};
        }
        const milliseconds rest = left();
        const StreamResult r =
            rest > milliseconds::zero() ? stream.read(in, rest) : StreamResult{StreamStatus::TimedOut, {}};
        if (r.status == StreamStatus::Lost) return {Answer::Broken, LossText(r.message, "the gateway"), {}};
        // The read waited for all the time that was left.
        if (r.status == StreamStatus::TimedOut) {
            return {Answer::TimedOut, "no reply within " + std::to_string(bound.count()) + " ms", {}};
        }
    }
    const auto reply = DecodeReply(record);
    if (!reply) return {Answer::Broken, "a reply that is no RPC reply", {}};
    // The xids differ on every call: named, they would make each recurrence a new line.
    if (reply->xid != xid) return {Answer::Broken, "a reply to another call", {}};
    if (reply->status != ReplyStatus::Success) {
        return {Answer::RpcError, std::string("the gateway answers ") + ReplyStatusName(reply->status), {}};
    }
    return {Answer::Ok, {}, std::string(reply->results)};
}

}  // namespace

Vxi11Driver::Vxi11Driver(Vxi11Target target, Vxi11Timeouts timeouts, Report report)
    : Vxi11Driver(
          std::move(target), timeouts, std::move(report),
          [connect = timeouts.connect](const std::string& host, std::uint16_t port) {
              return OpenTcpStream(host, port, connect);
          },
          SteadyNow) {}

Vxi11Driver::Vxi11Driver(Vxi11Target target, Vxi11Timeouts timeouts, Report report, Connect connect, Now now)
    : EmulatedBoard(std::move(report), Vxi11TargetText(target) + ": "),
      target_(std::move(target)),
      timeouts_(timeouts),
      connect_(std::move(connect)),
      now_(std::move(now)) {}

Vxi11Driver::~Vxi11Driver() { shutDown(); }

void Vxi11Driver::close() {
    core_.reset();
    in_.clear();
    records_.reset();
    devices_.clear();
    interface_ = {};
}

void Vxi11Driver::lose(std::string_view message) {
    report(std::string(message));
    close();
}

Vxi11Driver::ms Vxi11Driver::bound() const { return timeouts_.io + timeouts_.grace; }

Vxi11Driver::Deadline Vxi11Driver::deadline() const {
    const ms start = now_();
    return {start + timeouts_.io, start + bound()};
}

Vxi11Driver::Outcome Vxi11Driver::call(std::uint32_t proc, std::string_view args, std::string_view what) {
    return call(proc, args, what, now_() + bound());
}

Vxi11Driver::Outcome Vxi11Driver::call(std::uint32_t proc, std::string_view args, std::string_view what, ms until) {
    Outcome out;
    if (!core_) return out;
    const std::uint32_t xid = ++xid_;
    Answer answer = Exchange(*core_, in_, records_, xid, EncodeCall(xid, kCoreProgram, kCoreVersion, proc, args), until,
                             bound(), now_);
    switch (answer.kind) {
    case Answer::Ok:
        out.ok = true;
        out.results = std::move(answer.results);
        break;
    case Answer::RpcError:
        report(std::string(what) + ": " + answer.why);
        break;
    case Answer::TimedOut:
        out.timedOut = true;
        lose(std::string(what) + ": " + answer.why);
        break;
    case Answer::Broken:
        lose(std::string(what) + ": " + answer.why);
        break;
    }
    return out;
}

std::optional<std::uint16_t> Vxi11Driver::askCorePort() {
    const std::string where = "port " + std::to_string(target_.portMapperPort);
    StreamOpening mapper = connect_(target_.host, target_.portMapperPort);
    if (!mapper.stream) {
        report("no port mapper at " + where + ": " + mapper.message);
        return std::nullopt;
    }
    std::string in;
    RecordReader records;
    const std::uint32_t xid = ++xid_;
    const std::string args = EncodeGetPort(kCoreProgram, kCoreVersion, kProtocolTcp);
    const Answer answer = Exchange(*mapper.stream, in, records, xid,
                                   EncodeCall(xid, kPortMapperProgram, kPortMapperVersion, kPortMapperGetPort, args),
                                   now_() + bound(), bound(), now_);
    // The port mapper's connection is done with here, whatever it answered.
    if (answer.kind != Answer::Ok) {
        report("the port mapper at " + where + " does not give the core channel's port: " + answer.why);
        return std::nullopt;
    }
    const auto port = DecodeGetPortResult(answer.results);
    if (!port) {
        report("the port mapper at " + where + " answers GETPORT with no port");
        return std::nullopt;
    }
    if (*port == 0) {
        report("the gateway has no VXI-11 core channel (its port mapper gives port 0)");
        return std::nullopt;
    }
    return port;
}

std::optional<Vxi11Driver::Link> Vxi11Driver::createLink(const std::string& device, bool& timedOut, ms until) {
    CreateLinkParms parms;
    parms.clientId = kClientId;
    parms.lockDevice = false;
    parms.lockTimeout = static_cast<std::uint32_t>(timeouts_.lock.count());
    parms.device = device;
    const std::string what = "create_link to " + device;
    const Outcome out = call(kCreateLink, Encode(parms), what, until);
    timedOut = out.timedOut;
    if (!out.ok) return std::nullopt;
    const auto resp = DecodeCreateLinkResp(out.results);
    if (!resp) {
        report(what + ": a malformed answer");
        return std::nullopt;
    }
    if (resp->error != kNoError) {
        const bool missing = resp->error == kDeviceNotAccessible || resp->error == kInvalidAddress;
        if (missing && device == target_.interfaceName) {
            report("the gateway has no interface " + device + " (" + ErrorText(resp->error) + ")");
        } else if (missing) {
            report("the gateway has no device " + device + " (" + ErrorText(resp->error) + ")");
        } else {
            report(what + " failed (" + ErrorText(resp->error) + ")");
        }
        timedOut = resp->error == kIoTimeout;
        return std::nullopt;
    }
    return Link{resp->lid, resp->maxRecvSize, device};
}

bool Vxi11Driver::open() {
    const auto port = askCorePort();
    if (!port) return false;
    StreamOpening core = connect_(target_.host, *port);
    if (!core.stream) {
        report("no core channel at port " + std::to_string(*port) + ": " + core.message);
        return false;
    }
    close();
    core_ = std::move(core.stream);
    bool timedOut = false;
    const auto link = createLink(target_.interfaceName, timedOut, now_() + bound());
    if (!link) {
        close();
        return false;
    }
    interface_ = *link;
    return true;
}

void Vxi11Driver::shutDown() {
    // Taken out first: a call that fails for the channel closes it, and closing forgets the links.
    const std::map<std::int32_t, Link> devices = std::exchange(devices_, {});
    const Link interfaceLink = interface_;
    // Each call that fails for the channel closes it, and the rest are skipped: one wait at most.
    for (const auto& [addr, link] : devices) {
        if (!core_) break;
        DeviceGenericParms parms;
        parms.lid = link.lid;
        parms.lockTimeout = static_cast<std::uint32_t>(timeouts_.lock.count());
        parms.ioTimeout = static_cast<std::uint32_t>(timeouts_.io.count());
        // Whatever it answers (error 8 from a gateway without it), the link goes next.
        call(kDeviceLocal, Encode(parms), "device_local on " + link.name);
        call(kDestroyLink, EncodeDeviceLink(link.lid), "destroy_link of " + link.name);
    }
    call(kDestroyLink, EncodeDeviceLink(interfaceLink.lid), "destroy_link of " + interfaceLink.name);
    close();
}

std::optional<Vxi11Driver::Link> Vxi11Driver::deviceLink(std::int32_t addr, bool& timedOut, ms until) {
    timedOut = false;
    const auto known = devices_.find(addr);
    if (known != devices_.end()) return known->second;
    const auto a = SplitGpibAddress(addr);
    if (!a) return std::nullopt;
    // A secondary address is named by its number 0 to 30, not by its command byte.
    std::string name = target_.interfaceName + "," + std::to_string(a->pad);
    if (a->sad != 0) name += "," + std::to_string(a->sad - 0x60);
    const auto link = createLink(name, timedOut, until);
    if (link) devices_.emplace(addr, *link);
    return link;
}

std::optional<std::string> Vxi11Driver::docmd(std::int32_t cmd, std::string_view dataIn, std::int32_t datasize,
                                              std::string_view label, bool& timedOut, std::int32_t tolerated) {
    DeviceDocmdParms parms;
    parms.lid = interface_.lid;
    parms.ioTimeout = static_cast<std::uint32_t>(timeouts_.io.count());
    parms.lockTimeout = static_cast<std::uint32_t>(timeouts_.lock.count());
    parms.cmd = cmd;
    parms.networkOrder = true;
    parms.datasize = datasize;
    parms.dataIn = dataIn;
    const std::string what = "device_docmd " + std::string(label) + " on " + interface_.name;
    const Outcome out = call(kDeviceDocmd, Encode(parms), what);
    timedOut = out.timedOut;
    if (!out.ok) return std::nullopt;
    auto resp = DecodeDeviceDocmdResp(out.results, kMaxDocmdOut);
    if (!resp) {
        report(what + ": a malformed answer");
        return std::nullopt;
    }
    if (resp->error != kNoError && resp->error == tolerated) return std::string();
    if (resp->error != kNoError) {
        report(what + " failed (" + ErrorText(resp->error) + ")");
        timedOut = resp->error == kIoTimeout;
        return std::nullopt;
    }
    return std::move(resp->dataOut);
}

Vxi11Driver::Result Vxi11Driver::control(std::int32_t cmd, std::string_view dataIn, std::int32_t datasize,
                                         std::string_view label) {
    bool timedOut = false;
    if (docmd(cmd, dataIn, datasize, label, timedOut)) return {};
    return Failure(timedOut);
}

// Its listen address sent after UNL, ATN unasserted, then NDAC asked.
std::optional<bool> Vxi11Driver::listening(std::uint16_t addr, bool& timedOut) {
    const auto a = SplitGpibAddress(addr);
    if (!a) return false;
    std::string command{kUnlisten, static_cast<char>(kListenBase + a->pad)};
    if (a->sad != 0) command += static_cast<char>(a->sad);
    if (!docmd(kCmdSendCommand, command, 1, "send command", timedOut)) return std::nullopt;
    // While ATN is asserted every device on the bus holds NDAC; with ATN
    // unasserted (the controller in standby) only an addressed listener
    // does. A gateway that takes no ATN control keeps ATN to itself.
    const char standby[] = {0, 0};
    if (!docmd(kCmdAtnControl, std::string_view(standby, sizeof standby), 2, "ATN control", timedOut,
               kOperationNotSupported)) {
        return std::nullopt;
    }
    const char ndac[] = {0, kBusNdac};
    const auto status = docmd(kCmdBusStatus, std::string_view(ndac, sizeof ndac), 2, "bus status NDAC", timedOut);
    if (!status) return std::nullopt;
    if (status->size() != 2) {
        report("device_docmd bus status NDAC on " + interface_.name + ": an answer of " +
               std::to_string(status->size()) + " bytes, not 2");
        return std::nullopt;
    }
    return (*status)[0] != 0 || (*status)[1] != 0;
}

bool Vxi11Driver::openRoute() { return core_ != nullptr || open(); }

bool Vxi11Driver::closeRoute() {
    shutDown();
    return true;
}

Vxi11Driver::Result Vxi11Driver::interfaceClear() {
    // IFC control takes no data: the gateway pulses the line.
    return control(kCmdIfcControl, {}, 0, "IFC control");
}

Vxi11Driver::Result Vxi11Driver::remoteEnable(bool on) {
    const char state[] = {0, static_cast<char>(on ? 1 : 0)};
    return control(kCmdRenControl, std::string_view(state, sizeof state), 2, "REN control");
}

bool Vxi11Driver::searchEnd(bool /*failed*/, bool& timedOut) {
    // The last address probed is left listening otherwise; after a failure too, while the channel lasts.
    return !core_ || docmd(kCmdSendCommand, std::string_view(&kUnlisten, 1), 1, "send command", timedOut);
}

Vxi11Driver::Result Vxi11Driver::write(std::int32_t addr, const char* bytes, std::size_t total, std::int32_t eotmode) {
    // One deadline for the whole Send, link and pieces: a gateway that takes
    // a byte a call must not stretch a line over hundreds of calls' time-outs.
    const Deadline until = deadline();
    bool timedOut = false;
    const auto link = deviceLink(addr, timedOut, until.reply);
    if (!link) return Failure(timedOut);
    // A gateway takes at least 1024 bytes a call; one that says 0 still gets one byte at a time.
    const std::size_t piece = std::max<std::size_t>(link->maxRecvSize, 1);
    const std::string what = "device_write to " + link->name;
    std::size_t sent = 0;
    while (sent < total) {
        const ms left = until.io - now_();
        if (left <= ms::zero()) {
            // Still short: the device holds part of a line, which is no line sent.
            report(what + ": the gateway did not take the whole message within the " +
                   std::to_string(timeouts_.io.count()) + " ms I/O time-out");
            return Failure(true, static_cast<std::int32_t>(sent));
        }
        const std::size_t n = std::min(piece, total - sent);
        DeviceWriteParms parms;
        parms.lid = link->lid;
        parms.ioTimeout = static_cast<std::uint32_t>(left.count());
        parms.lockTimeout = static_cast<std::uint32_t>(timeouts_.lock.count());
        // END goes with the last byte only.
        parms.flags = (sent + n == total && eotmode == DABend) ? kFlagEnd : 0;
        parms.data = std::string_view(bytes + sent, n);
        const Outcome out = call(kDeviceWrite, Encode(parms), what, until.reply);
        if (!out.ok) {
            return Failure(out.timedOut, static_cast<std::int32_t>(sent));
        }
        const auto resp = DecodeDeviceWriteResp(out.results);
        if (!resp || resp->size > n) {
            report(what + ": a malformed answer");
            return Failure(false, static_cast<std::int32_t>(sent));
        }
        sent += resp->size;
        if (resp->error != kNoError) {
            report(what + " failed (" + ErrorText(resp->error) + ")");
            return Failure(resp->error == kIoTimeout, static_cast<std::int32_t>(sent));
        }
        // What a gateway left of a piece goes with the next call; a gateway that takes nothing would loop.
        if (resp->size == 0) {
            report(what + ": the gateway took no bytes");
            return Failure(false, static_cast<std::int32_t>(sent));
        }
    }
    return {Cmpl, static_cast<std::int32_t>(sent)};
}

Vxi11Driver::Result Vxi11Driver::read(std::int32_t addr, char* out, std::size_t total, std::int32_t termination) {
    // One deadline for the whole Receive: a gateway that hands out a byte a
    // call, never END, must not stretch a reply over hundreds of time-outs.
    const Deadline until = deadline();
    bool timedOut = false;
    const auto link = deviceLink(addr, timedOut, until.reply);
    if (!link) return Failure(timedOut);
    const std::string what = "device_read from " + link->name;
    std::size_t stored = 0;
    while (stored < total) {
        const ms left = until.io - now_();
        if (left <= ms::zero()) {
            report(what + ": the reply did not end within the " + std::to_string(timeouts_.io.count()) +
                   " ms I/O time-out");
            return Failure(true, static_cast<std::int32_t>(stored));
        }
        const std::size_t want = std::min(total - stored, kMaxReadRequest);
        DeviceReadParms parms;
        parms.lid = link->lid;
        parms.requestSize = static_cast<std::uint32_t>(want);
        parms.ioTimeout = static_cast<std::uint32_t>(left.count());
        parms.lockTimeout = static_cast<std::uint32_t>(timeouts_.lock.count());
        // STOPend: END alone ends the read; any other termination names its end-of-string byte too.
        if (termination != STOPend) {
            parms.flags = kFlagTermCharSet;
            parms.termChar = static_cast<char>(termination & 0xFF);
        }
        const Outcome reply = call(kDeviceRead, Encode(parms), what, until.reply);
        if (!reply.ok) {
            return Failure(reply.timedOut, static_cast<std::int32_t>(stored));
        }
        // More data than asked for is refused whole: nothing is stored past the count.
        const auto resp = DecodeDeviceReadResp(reply.results, want);
        if (!resp) {
            report(what + ": a malformed answer, or more than the " + std::to_string(want) + " bytes asked for");
            return Failure(false, static_cast<std::int32_t>(stored));
        }
        std::memcpy(out + stored, resp->data.data(), resp->data.size());
        stored += resp->data.size();
        if (resp->error != kNoError) {
            report(what + " failed (" + ErrorText(resp->error) + ")");
            return Failure(resp->error == kIoTimeout, static_cast<std::int32_t>(stored));
        }
        if ((resp->reason & (kReasonEnd | kReasonTermChar)) != 0) {
            return {Cmpl | End, static_cast<std::int32_t>(stored)};
        }
        // Asked again, an answer without data and without an end would be answered the same way for good.
        if (resp->data.empty()) {
            report(what + ": an answer with neither data nor an end");
            return Failure(false, static_cast<std::int32_t>(stored));
        }
    }
    return {Cmpl, static_cast<std::int32_t>(stored)};
}

}  // namespace orvane::driver
