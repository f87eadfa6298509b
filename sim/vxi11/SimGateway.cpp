#include "sim/vxi11/SimGateway.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "sim/vxi11/Vxi11.h"

namespace orvane::sim::vxi11 {

namespace {

constexpr std::size_t kMaxDeviceName = 256;
constexpr std::int32_t kNoEnd = 0;
// The gateway's own address on the bus, as controller in charge.
constexpr std::uint16_t kOwnAddress = 0;

constexpr unsigned char kUnlisten = 0x3F;
constexpr unsigned char kUntalk = 0x5F;

bool Failed(driver::Driver& bus) { return (bus.ThreadIbsta() & driver::Err) != 0; }

// The address of a device link's name "gpib0,N"; nullopt for the interface
// link "gpib0"; false in `known` for any other name.
std::optional<std::uint16_t> LinkAddress(std::string_view name, bool& known) {
    constexpr std::string_view board = "gpib0";
    known = false;
    if (name.size() < board.size()) return std::nullopt;
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != board[i]) return std::nullopt;
    }
    name.remove_prefix(board.size());
    if (name.empty()) {
        known = true;
        return std::nullopt;
    }
    if (name.front() != ',' || name.size() < 2 || name.size() > 3) return std::nullopt;
    name.remove_prefix(1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (ec != std::errc{} || end != name.data() + name.size() || value > driver::kHighestAddress) return std::nullopt;
    known = true;
    return static_cast<std::uint16_t>(value);
}

// A two-byte value of docmd data in the byte order the call names.
std::optional<std::int32_t> Short(const std::string& data, std::int32_t datasize, bool networkOrder) {
    if (datasize != 2 || data.size() != 2) return std::nullopt;
    const auto hi = static_cast<unsigned char>(data[networkOrder ? 0 : 1]);
    const auto lo = static_cast<unsigned char>(data[networkOrder ? 1 : 0]);
    return static_cast<std::int16_t>(hi << 8 | lo);
}

std::string ShortBytes(std::int32_t value, bool networkOrder) {
    const char hi = static_cast<char>((value >> 8) & 0xFF);
    const char lo = static_cast<char>(value & 0xFF);
    return networkOrder ? std::string{hi, lo} : std::string{lo, hi};
}

// The results of a call that answers only an error code, in the shape of its procedure's reply.
void ErrorOnly(std::uint32_t procedure, std::int32_t error, XdrWriter& out) {
    out.i32(error);
    switch (procedure) {
    case kCreateLink:
        out.u32(0);  // lid
        out.u32(0);  // abortPort
        out.u32(0);  // maxRecvSize
        break;
    case kDeviceWrite:
        out.u32(0);  // size
        break;
    case kDeviceRead:
        out.i32(0);  // reason
        out.opaque({});
        break;
    case kDeviceReadStb:
        out.u32(0);  // stb
        break;
    case kDeviceDocmd:
        out.opaque({});
        break;
    default:
        break;
    }
}

}  // namespace

RpcAnswer AnswerRecord(std::string_view record, const std::vector<RpcProgram*>& programs) {
    RpcAnswer answer;
    if (auto reply = AnswerCall(record, programs)) answer.bytes = Frame(*reply);
    return answer;
}

SimGateway::SimGateway(driver::Driver& bus, ReceiveTimeoutSetter setter) : bus_(bus), setTimeout_(std::move(setter)) {
    const std::int32_t ud = bus_.ibfind(driver::kBoardName);
    if (!Failed(bus_)) board_ = ud;
}

std::uint32_t SimGateway::program() const { return kCoreProgram; }

std::uint32_t SimGateway::version() const { return kCoreVersion; }

void SimGateway::connected() {
    links_.clear();
    transport_.reset();
    forced_.reset();
}

void SimGateway::injectFault(std::uint32_t procedure, int nth, GatewayFault fault) {
    faults_.push_back({procedure, nth, fault});
}

void SimGateway::stopTrickling() {
    readTrickle_.reset();
    writeTrickle_.reset();
}

std::optional<GatewayFault> SimGateway::dueFault(std::uint32_t procedure) {
    std::optional<GatewayFault> due;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->procedure == procedure && --it->remaining == 0) {
            if (!due) due = it->fault;
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

RpcAnswer SimGateway::answer(std::string_view record) {
    transport_.reset();
    RpcAnswer answer = AnswerRecord(record, {this});
    if (answer.bytes && transport_) {
        if (transport_->kind == GatewayFault::Kind::Delay) answer.delayMs = transport_->delayMs;
        if (transport_->kind == GatewayFault::Kind::Drop) {
            answer.drop = true;
            answer.partial = std::min(transport_->partial, answer.bytes->size());
        }
    }
    transport_.reset();
    return answer;
}

RpcAnswer SimGateway::answerAbort(std::string_view record) { return AnswerRecord(record, {&abort_}); }

SimGateway::Link* SimGateway::link(std::uint32_t lid) {
    const auto it = links_.find(lid);
    return it == links_.end() ? nullptr : &it->second;
}

std::uint32_t SimGateway::applyTimeout(std::uint32_t ms) {
    ms = std::min(ms, kMaxIoTimeoutMs);
    if (setTimeout_ && timeoutSet_ != ms) setTimeout_(ms);
    timeoutSet_ = ms;
    return ms;
}

bool SimGateway::listens(std::uint16_t address) {
    if (board_ < 0) return false;
    const std::array<std::uint16_t, 2> search{static_cast<std::uint16_t>(address & 0xFF), driver::NOADDR};
    std::array<std::uint16_t, 8> found{};
    bus_.FindLstn(driver::kBoardIndex, search.data(), found.data(), static_cast<std::int32_t>(found.size()));
    const std::int32_t count = Failed(bus_) ? 0 : bus_.ibcntl();
    return std::find(found.begin(), found.begin() + count, address) != found.begin() + count;
}

CallResult SimGateway::call(std::uint32_t procedure, XdrReader& args, XdrWriter& out) {
    forced_.reset();
    if (const auto fault = dueFault(procedure)) {
        if (fault->kind == GatewayFault::Kind::Error) {
            forced_ = fault->error;
        } else if (fault->kind == GatewayFault::Kind::Trickle) {
            if (procedure == kDeviceRead) readTrickle_ = fault->delayMs;
            if (procedure == kDeviceWrite) writeTrickle_ = fault->delayMs;
        } else {
            transport_ = fault;
        }
    } else if (procedure == kDeviceRead && replyDelayMs_ > 0) {
        transport_ = GatewayFault::delay(replyDelayMs_);
    }
    switch (procedure) {
    case kNullProcedure:
        return args.complete() ? CallResult::Done : CallResult::Garbage;
    case kCreateLink:
        return createLink(args, out);
    case kDeviceWrite:
        return write(args, out);
    case kDeviceRead:
        return read(args, out);
    case kDeviceReadStb:
        return readStatusByte(args, out);
    case kDeviceClear:
    case kDeviceRemote:
    case kDeviceLocal:
        return generic(procedure, args, out);
    case kDeviceDocmd:
        return docmd(args, out);
    case kDestroyLink:
        return destroyLink(args, out);
    case kDeviceTrigger:
    case kDeviceLock:
    case kDeviceUnlock:
    case kDeviceEnableSrq:
    case kCreateIntrChan:
    case kDestroyIntrChan:
        // Their replies are all a bare error code; their arguments do not matter to a refusal.
        out.i32(forced_.value_or(kOperationNotSupported));
        return CallResult::Done;
    default:
        return CallResult::NoProcedure;
    }
}

CallResult SimGateway::createLink(XdrReader& args, XdrWriter& out) {
    args.i32();      // clientId
    args.boolean();  // lockDevice
    args.u32();      // lock_timeout
    const std::string device = args.string(kMaxDeviceName);
    if (!args.complete()) return CallResult::Garbage;
    if (forced_) {
        ErrorOnly(kCreateLink, *forced_, out);
        return CallResult::Done;
    }
    bool known = false;
    const auto address = LinkAddress(device, known);
    if (!known) {
        ErrorOnly(kCreateLink, kDeviceNotAccessible, out);
        return CallResult::Done;
    }
    if (links_.size() >= kMaxLinks) {
        ErrorOnly(kCreateLink, kOutOfResources, out);
        return CallResult::Done;
    }
    const std::uint32_t lid = nextLid_++;
    links_[lid] = Link{address, {}, false};
    out.i32(kNoError);
    out.u32(lid);
    out.u32(abortPort_);
    out.u32(kMaxRecvSize);
    return CallResult::Done;
}

CallResult SimGateway::write(XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    const std::uint32_t ioTimeout = args.u32();
    args.u32();  // lock_timeout
    const std::uint32_t flags = args.u32();
    const std::string data = args.opaque(kMaxRecord);
    if (!args.complete()) return CallResult::Garbage;
    const auto refuse = [&out](std::int32_t error) {
        ErrorOnly(kDeviceWrite, error, out);
        return CallResult::Done;
    };
    if (forced_) return refuse(*forced_);
    Link* l = link(lid);
    if (!l) return refuse(kInvalidLinkIdentifier);
    if (!l->address) return refuse(kOperationNotSupported);
    if (data.size() > kMaxRecvSize) return refuse(kParameterError);
    if (board_ < 0) return refuse(kIoError);
    applyTimeout(ioTimeout);
    // A trickling gateway takes one byte, END only with the last of the data.
    std::size_t taken = data.size();
    if (writeTrickle_) {
        bus_.Sleep(*writeTrickle_);
        taken = std::min<std::size_t>(taken, 1);
    }
    const bool end = (flags & kFlagEnd) != 0 && taken == data.size();
    bus_.Send(driver::kBoardIndex, *l->address, data.data(), static_cast<std::int32_t>(taken),
              end ? driver::DABend : kNoEnd);
    if (Failed(bus_)) return refuse(kIoError);
    out.i32(kNoError);
    out.u32(static_cast<std::uint32_t>(bus_.ibcntl()));
    return CallResult::Done;
}

CallResult SimGateway::read(XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    const std::uint32_t requestSize = args.u32();
    const std::uint32_t ioTimeout = args.u32();
    args.u32();  // lock_timeout
    const std::uint32_t flags = args.u32();
    const auto termChar = static_cast<char>(args.u32() & 0xFF);
    if (!args.complete()) return CallResult::Garbage;
    const auto refuse = [&out](std::int32_t error) {
        ErrorOnly(kDeviceRead, error, out);
        return CallResult::Done;
    };
    if (forced_) return refuse(*forced_);
    Link* l = link(lid);
    if (!l) return refuse(kInvalidLinkIdentifier);
    if (!l->address) return refuse(kOperationNotSupported);
    if (board_ < 0) return refuse(kIoError);
    applyTimeout(ioTimeout);
    if (readTrickle_) bus_.Sleep(*readTrickle_);

    // A trickling gateway hands out one byte and keeps END to itself.
    const std::size_t wanted = readTrickle_ ? std::min<std::uint32_t>(requestSize, 1) : std::min(requestSize, kMaxRead);
    const bool useTermChar = (flags & kFlagTermCharSet) != 0 && !readTrickle_;
    std::string got;
    bool end = false;
    bool chr = false;
    std::int32_t error = kNoError;
    std::string buffer;
    while (got.size() < wanted) {
        const std::size_t from = got.size();
        if (!l->held.empty()) {
            const std::size_t n = std::min(wanted - got.size(), l->held.size());
            got.append(l->held, 0, n);
            l->held.erase(0, n);
            end = l->held.empty() && l->heldEnd && !readTrickle_;
            if (l->held.empty()) l->heldEnd = false;
        } else {
            buffer.resize(wanted - got.size());
            bus_.Receive(driver::kBoardIndex, *l->address, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                         driver::STOPend);
            const std::int32_t status = bus_.ThreadIbsta();
            const std::int32_t count = bus_.ibcntl();
            if (count > 0) got.append(buffer, 0, static_cast<std::size_t>(count));
            if (status & driver::Err) {
                error = (status & driver::Timo) ? kIoTimeout : kIoError;
                break;
            }
            end = (status & driver::End) != 0 && !readTrickle_;
        }
        if (useTermChar) {
            const auto at = got.find(termChar, from);
            if (at != std::string::npos) {
                chr = true;
                if (at + 1 < got.size()) {
                    // The bytes after it wait for the next read, which owes them END if it came.
                    if (l->held.empty()) l->heldEnd = end;
                    l->held.insert(0, got, at + 1);
                    got.resize(at + 1);
                    end = false;
                }
                break;
            }
        }
        if (end) break;
    }
    std::int32_t reason = 0;
    if (error == kNoError) {
        if (end) reason |= kReasonEnd;
        if (chr) reason |= kReasonChr;
        if (!end && !chr && got.size() == wanted && !readTrickle_) reason |= kReasonReqCnt;
    }
    out.i32(error);
    out.i32(reason);
    out.opaque(got);
    return CallResult::Done;
}

CallResult SimGateway::readStatusByte(XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    args.u32();  // flags
    args.u32();  // lock_timeout
    const std::uint32_t ioTimeout = args.u32();
    if (!args.complete()) return CallResult::Garbage;
    const auto refuse = [&out](std::int32_t error) {
        ErrorOnly(kDeviceReadStb, error, out);
        return CallResult::Done;
    };
    if (forced_) return refuse(*forced_);
    Link* l = link(lid);
    if (!l) return refuse(kInvalidLinkIdentifier);
    if (!l->address) return refuse(kOperationNotSupported);
    const std::uint32_t waitMs = applyTimeout(ioTimeout);
    if (!listens(*l->address)) {
        // Nobody answers the serial poll: the gateway waits out the time-out.
        bus_.Sleep(waitMs);
        return refuse(kIoTimeout);
    }
    out.i32(kNoError);
    out.u32(0);
    return CallResult::Done;
}

CallResult SimGateway::generic(std::uint32_t procedure, XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    args.u32();  // flags
    args.u32();  // lock_timeout
    const std::uint32_t ioTimeout = args.u32();
    if (!args.complete()) return CallResult::Garbage;
    const auto answer = [&out](std::int32_t error) {
        out.i32(error);
        return CallResult::Done;
    };
    if (forced_) return answer(*forced_);
    Link* l = link(lid);
    if (!l) return answer(kInvalidLinkIdentifier);
    if (!l->address) return answer(kOperationNotSupported);
    applyTimeout(ioTimeout);
    switch (procedure) {
    case kDeviceClear:
        l->held.clear();
        return answer(listens(*l->address) ? kNoError : kIoError);
    case kDeviceRemote:
        if (board_ < 0) return answer(kIoError);
        bus_.ibsre(board_, 1);
        if (Failed(bus_)) return answer(kIoError);
        ren_ = true;
        return answer(kNoError);
    default:
        return answer(kNoError);
    }
}

CallResult SimGateway::docmd(XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    args.u32();  // flags
    const std::uint32_t ioTimeout = args.u32();
    args.u32();  // lock_timeout
    const std::int32_t cmd = args.i32();
    const bool networkOrder = args.boolean();
    const std::int32_t datasize = args.i32();
    const std::string in = args.opaque(kMaxRecord);
    if (!args.complete()) return CallResult::Garbage;
    const auto refuse = [&out](std::int32_t error) {
        ErrorOnly(kDeviceDocmd, error, out);
        return CallResult::Done;
    };
    if (forced_) return refuse(*forced_);
    Link* l = link(lid);
    if (!l) return refuse(kInvalidLinkIdentifier);
    if (l->address) return refuse(kOperationNotSupported);
    applyTimeout(ioTimeout);
    std::string data;
    const std::int32_t error = interfaceCommand(cmd, networkOrder, datasize, in, data);
    if (error != kNoError) return refuse(error);
    out.i32(kNoError);
    out.opaque(data);
    return CallResult::Done;
}

std::int32_t SimGateway::interfaceCommand(std::int32_t cmd, bool networkOrder, std::int32_t datasize,
                                          const std::string& in, std::string& out) {
    const auto value = Short(in, datasize, networkOrder);
    switch (cmd) {
    case kDocmdSendCommand:
        if (datasize != 1) return kParameterError;
        // The bytes go with ATN asserted, and ATN stays so until ATN control takes it back.
        atn_ = true;
        sendCommands(in);
        out = in;
        return kNoError;
    case kDocmdBusStatus: {
        if (!value) return kParameterError;
        const std::int32_t status = busStatus(*value);
        if (status < 0) return kParameterError;
        out = ShortBytes(status, networkOrder);
        return kNoError;
    }
    case kDocmdAtnControl:
        if (!value) return kParameterError;
        atn_ = *value != 0;
        out = in;
        return kNoError;
    case kDocmdRenControl:
        if (!value) return kParameterError;
        if (board_ < 0) return kIoError;
        bus_.ibsre(board_, *value != 0 ? 1 : 0);
        if (Failed(bus_)) return kIoError;
        ren_ = *value != 0;
        out = in;
        return kNoError;
    case kDocmdIfcControl:
        if (board_ < 0) return kIoError;
        bus_.ibsic(board_);
        if (Failed(bus_)) return kIoError;
        listeners_.clear();
        talker_.reset();
        lastListener_.reset();
        return kNoError;
    default:
        return kOperationNotSupported;
    }
}

void SimGateway::sendCommands(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c & 0x7F);
        if (b == kUnlisten) {
            listeners_.clear();
            lastListener_.reset();
        } else if (b == kUntalk) {
            talker_.reset();
            lastListener_.reset();
            lastWasTalker_ = false;
        } else if (b >= 0x20 && b < kUnlisten) {
            const auto pad = static_cast<std::uint16_t>(b - 0x20);
            auto it = std::find(listeners_.begin(), listeners_.end(), pad);
            if (it == listeners_.end()) it = listeners_.insert(listeners_.end(), pad);
            lastListener_ = static_cast<std::size_t>(it - listeners_.begin());
            lastWasTalker_ = false;
        } else if (b >= 0x40 && b < kUntalk) {
            talker_ = static_cast<std::uint16_t>(b - 0x40);
            lastListener_.reset();
            lastWasTalker_ = true;
        } else if (b >= 0x60 && b < 0x7F) {
            // A secondary address completes the primary one just before it.
            if (lastListener_) {
                auto& entry = listeners_[*lastListener_];
                entry = static_cast<std::uint16_t>((entry & 0xFF) | (b << 8));
            } else if (lastWasTalker_ && talker_) {
                talker_ = static_cast<std::uint16_t>((*talker_ & 0xFF) | (b << 8));
            }
            lastListener_.reset();
            lastWasTalker_ = false;
        } else {
            lastListener_.reset();
            lastWasTalker_ = false;
        }
    }
}

std::int32_t SimGateway::busStatus(std::int32_t which) {
    switch (which) {
    case kBusStatusRen:
        return ren_ ? 1 : 0;
    case kBusStatusSrq:
        return 0;
    case kBusStatusNdac: {
        // With ATN asserted every device's acceptor holds NDAC, addressed or
        // not; in standby only the addressed listeners' do.
        std::vector<std::uint16_t> others;
        if (atn_) {
            for (std::uint16_t a = 0; a <= driver::kHighestAddress; ++a) {
                if (a != kOwnAddress) others.push_back(a);
            }
        } else {
            for (const std::uint16_t a : listeners_) {
                if ((a & 0xFF) != kOwnAddress) others.push_back(a);
            }
        }
        if (others.empty() || board_ < 0) return 0;
        std::vector<std::uint16_t> search;
        for (const std::uint16_t a : others) search.push_back(static_cast<std::uint16_t>(a & 0xFF));
        search.push_back(driver::NOADDR);
        std::vector<std::uint16_t> found(64);
        bus_.FindLstn(driver::kBoardIndex, search.data(), found.data(), static_cast<std::int32_t>(found.size()));
        const std::int32_t count = Failed(bus_) ? 0 : bus_.ibcntl();
        found.resize(static_cast<std::size_t>(std::max(count, 0)));
        for (const std::uint16_t a : others) {
            if (std::find(found.begin(), found.end(), a) != found.end()) return 1;
        }
        return 0;
    }
    case kBusStatusSystemController:
    case kBusStatusControllerInCharge:
        return 1;
    case kBusStatusTalker:
        return talker_ && (*talker_ & 0xFF) == kOwnAddress ? 1 : 0;
    case kBusStatusListener:
        return std::any_of(listeners_.begin(), listeners_.end(),
                           [](std::uint16_t a) { return (a & 0xFF) == kOwnAddress; })
                   ? 1
                   : 0;
    case kBusStatusBusAddress:
        return kOwnAddress;
    default:
        return -1;
    }
}

CallResult SimGateway::destroyLink(XdrReader& args, XdrWriter& out) {
    const std::uint32_t lid = args.u32();
    if (!args.complete()) return CallResult::Garbage;
    if (forced_) {
        out.i32(*forced_);
        return CallResult::Done;
    }
    out.i32(links_.erase(lid) ? kNoError : kInvalidLinkIdentifier);
    return CallResult::Done;
}

std::uint32_t SimGateway::AbortChannel::program() const { return kAbortProgram; }

std::uint32_t SimGateway::AbortChannel::version() const { return kAbortVersion; }

CallResult SimGateway::AbortChannel::call(std::uint32_t procedure, XdrReader& args, XdrWriter& out) {
    if (procedure == kNullProcedure) return args.complete() ? CallResult::Done : CallResult::Garbage;
    if (procedure != kDeviceAbort) return CallResult::NoProcedure;
    const std::uint32_t lid = args.u32();
    if (!args.complete()) return CallResult::Garbage;
    // Nothing is under way while an abort is answered: calls are served one at a time.
    out.i32(gateway_.link(lid) ? kNoError : kInvalidLinkIdentifier);
    return CallResult::Done;
}

}  // namespace orvane::sim::vxi11
