#include "driver/vxi11/Vxi11Driver.h"

#include "driver/GpibAddress.h"
#include "driver/Sleep.h"
#include "driver/adapter/AdapterTarget.h"
#include "driver/adapter/AsioStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orvane::driver {

namespace {

using std::chrono::milliseconds;
using namespace vxi11;

constexpr std::int32_t kDescriptor = 0;  // what ibfind gives for kBoardName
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

// The status word of a failed call: Timo too when it ran out of time.
constexpr std::int32_t Failure(bool timedOut) { return timedOut ? (Err | Timo) : Err; }

// "error 3: device not accessible"
std::string ErrorText(std::int32_t error) { return "error " + std::to_string(error) + ": " + DeviceErrorText(error); }

// The stream names its peer an adapter; here the peer is the gateway.
std::string LossText(const std::string& message) {
    return message == "the adapter closed the connection" ? "the gateway closed the connection" : message;
}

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
Answer Exchange(AdapterStream& stream, std::string& in, RecordReader& records, std::uint32_t xid, std::string_view call,
                milliseconds deadline, milliseconds bound, const std::function<milliseconds()>& now) {
    const auto left = [&] { return std::max(deadline - now(), milliseconds::zero()); };
    const StreamResult written = stream.write(RecordMark(call), left());
    if (written.status == StreamStatus::Lost) return {Answer::Broken, LossText(written.message), {}};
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
        if (r.status == StreamStatus::Lost) return {Answer::Broken, LossText(r.message), {}};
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
              AdapterTarget tcp;
              tcp.transport = AdapterTarget::Transport::Tcp;
              tcp.host = host;
              tcp.tcpPort = port;
              return OpenAsioStream(tcp, connect);
          },
          SteadyNow) {}

Vxi11Driver::Vxi11Driver(Vxi11Target target, Vxi11Timeouts timeouts, Report report, Connect connect, Now now)
    : target_(std::move(target)),
      timeouts_(timeouts),
      report_(std::move(report)),
      connect_(std::move(connect)),
      now_(std::move(now)) {}

Vxi11Driver::~Vxi11Driver() { shutDown(); }

std::int32_t Vxi11Driver::finish(std::int32_t ibsta, std::int32_t count) {
    ibsta_ = ibsta;
    ibcntl_ = count;
    return ibsta;
}

void Vxi11Driver::report(std::string_view message) {
    // The refresh meets the same failure on every round: its line once.
    std::string line = Vxi11TargetText(target_) + ": " + std::string(message);
    if (reported_.insert(line).second && report_) report_(line);
}

void Vxi11Driver::close() {
    core_.reset();
    in_.clear();
    records_.reset();
    devices_.clear();
    interface_ = {};
}

void Vxi11Driver::lose(std::string_view message) {
    report(message);
    close();
}

bool Vxi11Driver::usable(std::int32_t board) const { return board == kBoardIndex && core_ != nullptr; }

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

std::int32_t Vxi11Driver::control(std::int32_t cmd, std::string_view dataIn, std::int32_t datasize,
                                  std::string_view label) {
    bool timedOut = false;
    if (docmd(cmd, dataIn, datasize, label, timedOut)) return finish(Cmpl, 0);
    return finish(Failure(timedOut), 0);
}

std::optional<bool> Vxi11Driver::listens(std::uint16_t addr, bool& timedOut) {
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

std::int32_t Vxi11Driver::ibfind(const char* name) {
    if (name == nullptr || std::strcmp(name, kBoardName) != 0) {
        finish(Err, 0);
        return -1;
    }
    if (!core_ && !open()) {
        finish(Err, 0);
        return -1;
    }
    finish(Cmpl, 0);
    return kDescriptor;
}

std::int32_t Vxi11Driver::ibonl(std::int32_t ud, std::int32_t v) {
    if (ud != kDescriptor || !core_) return finish(Err, 0);
    if (v == 0) shutDown();
    return finish(Cmpl, 0);
}

std::int32_t Vxi11Driver::ibsic(std::int32_t ud) {
    if (ud != kDescriptor || !core_) return finish(Err, 0);
    // IFC control takes no data: the gateway pulses the line.
    return control(kCmdIfcControl, {}, 0, "IFC control");
}

std::int32_t Vxi11Driver::ibsre(std::int32_t ud, std::int32_t v) {
    if (ud != kDescriptor || !core_) return finish(Err, 0);
    const char state[] = {0, static_cast<char>(v != 0 ? 1 : 0)};
    return control(kCmdRenControl, std::string_view(state, sizeof state), 2, "REN control");
}

void Vxi11Driver::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                           std::int32_t limit) {
    if (!usable(board) || padlist == nullptr || resultlist == nullptr || limit < 0) {
        finish(Err, 0);
        return;
    }
    std::vector<std::uint16_t> listeners;
    bool failed = false;
    bool timedOut = false;
    for (const std::uint16_t* p = padlist; *p != NOADDR; ++p) {
        if (searchWatch_) searchWatch_(*p);
        const auto answered = listens(*p, timedOut);
        if (!answered) {
            failed = true;
            break;
        }
        if (*answered) listeners.push_back(*p);
        if (listeners.size() > static_cast<std::size_t>(limit)) break;  // one too many is enough to know
    }
    // The last address probed is left listening otherwise; after a failure too, while the channel lasts.
    bool unlistenTimedOut = false;
    if (core_ && !docmd(kCmdSendCommand, std::string_view(&kUnlisten, 1), 1, "send command", unlistenTimedOut)) {
        failed = true;
        timedOut = timedOut || unlistenTimedOut;
    }
    if (failed) {
        // A search that did not run to its end found nothing for sure.
        finish(Failure(timedOut), 0);
        return;
    }
    const std::size_t stored = std::min(listeners.size(), static_cast<std::size_t>(limit));
    std::copy_n(listeners.begin(), stored, resultlist);
    finish(listeners.size() > stored ? Err : Cmpl, static_cast<std::int32_t>(stored));
}

void Vxi11Driver::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                       std::int32_t eotmode) {
    if (!usable(board) || count < 0 || (buffer == nullptr && count > 0)) {
        finish(Err, 0);
        return;
    }
    // One deadline for the whole Send, link and pieces: a gateway that takes
    // a byte a call must not stretch a line over hundreds of calls' time-outs.
    const Deadline until = deadline();
    bool timedOut = false;
    const auto link = deviceLink(addr, timedOut, until.reply);
    if (!link) {
        finish(Failure(timedOut), 0);
        return;
    }
    const char* bytes = static_cast<const char*>(buffer);
    const auto total = static_cast<std::size_t>(count);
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
            finish(Err | Timo, static_cast<std::int32_t>(sent));
            return;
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
            finish(Failure(out.timedOut), static_cast<std::int32_t>(sent));
            return;
        }
        const auto resp = DecodeDeviceWriteResp(out.results);
        if (!resp || resp->size > n) {
            report(what + ": a malformed answer");
            finish(Err, static_cast<std::int32_t>(sent));
            return;
        }
        sent += resp->size;
        if (resp->error != kNoError) {
            report(what + " failed (" + ErrorText(resp->error) + ")");
            finish(Failure(resp->error == kIoTimeout), static_cast<std::int32_t>(sent));
            return;
        }
        // What a gateway left of a piece goes with the next call; a gateway that takes nothing would loop.
        if (resp->size == 0) {
            report(what + ": the gateway took no bytes");
            finish(Err, static_cast<std::int32_t>(sent));
            return;
        }
    }
    finish(Cmpl, static_cast<std::int32_t>(sent));
}

void Vxi11Driver::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                          std::int32_t termination) {
    if (!usable(board) || buffer == nullptr || count < 0) {
        finish(Err, 0);
        return;
    }
    // One deadline for the whole Receive: a gateway that hands out a byte a
    // call, never END, must not stretch a reply over hundreds of time-outs.
    const Deadline until = deadline();
    bool timedOut = false;
    const auto link = deviceLink(addr, timedOut, until.reply);
    if (!link) {
        finish(Failure(timedOut), 0);
        return;
    }
    char* out = static_cast<char*>(buffer);
    const auto total = static_cast<std::size_t>(count);
    const std::string what = "device_read from " + link->name;
    std::size_t stored = 0;
    while (stored < total) {
        const ms left = until.io - now_();
        if (left <= ms::zero()) {
            report(what + ": the reply did not end within the " + std::to_string(timeouts_.io.count()) +
                   " ms I/O time-out");
            finish(Err | Timo, static_cast<std::int32_t>(stored));
            return;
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
            finish(Failure(reply.timedOut), static_cast<std::int32_t>(stored));
            return;
        }
        // More data than asked for is refused whole: nothing is stored past the count.
        const auto resp = DecodeDeviceReadResp(reply.results, want);
        if (!resp) {
            report(what + ": a malformed answer, or more than the " + std::to_string(want) + " bytes asked for");
            finish(Err, static_cast<std::int32_t>(stored));
            return;
        }
        std::memcpy(out + stored, resp->data.data(), resp->data.size());
        stored += resp->data.size();
        if (resp->error != kNoError) {
            report(what + " failed (" + ErrorText(resp->error) + ")");
            finish(Failure(resp->error == kIoTimeout), static_cast<std::int32_t>(stored));
            return;
        }
        if ((resp->reason & (kReasonEnd | kReasonTermChar)) != 0) {
            finish(Cmpl | End, static_cast<std::int32_t>(stored));
            return;
        }
        // Asked again, an answer without data and without an end would be answered the same way for good.
        if (resp->data.empty()) {
            report(what + ": an answer with neither data nor an end");
            finish(Err, static_cast<std::int32_t>(stored));
            return;
        }
    }
    finish(Cmpl, static_cast<std::int32_t>(stored));
}

std::int32_t Vxi11Driver::ThreadIbsta() { return ibsta_; }

std::int32_t Vxi11Driver::ibcntl() { return ibcntl_; }

void Vxi11Driver::Sleep(std::uint32_t ms) { SleepMs(ms); }

}  // namespace orvane::driver
