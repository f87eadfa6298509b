// A stand-in for the vendor's GPIB library, for the loader's tests. It
// exports the calls the driver resolves, with the library's own C
// signatures and calling convention on this platform (driver/vendor/VendorAbi.h),
// and records every call as one line of text.
//
// The bus behind it has the board "GPIB0" and at most one listener; the
// tests set it up and read the record through FakeGpibReset and FakeGpibLog.
// FakeGpibSendTakes makes each later Send count at most that many bytes and
// say success, as a library that lies would; FakeGpibReplyEnds(0) makes the
// reply come without END, so that a Receive ends at its count only.
//
// Built in variants: FAKE_GPIB_WITHOUT_RECEIVE leaves Receive out,
// FAKE_GPIB_WITHOUT_IBSRE leaves ibsre out (ibconfig is always there).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/vendor/VendorAbi.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using orvane::driver::abi::Addr;
using orvane::driver::abi::Count;
using orvane::driver::abi::Limit;
using orvane::driver::abi::ThreadCount;

namespace {

constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
constexpr int kCmpl = 0x0100;
constexpr Addr kNoAddr = 0xFFFF;

struct Bus {
    int descriptor = 0x1234;
    Addr listener = 0;  // 0: nothing listens
    bool hasReply = false;
    std::string reply;
    bool replyEnds = true;  // END comes with the reply's last byte
    long sendTakes = -1;    // the most bytes a Send counts; -1: all
    std::string log;
};

Bus bus;
// The status and count belong to the calling thread, as in the real library.
thread_local int sta = 0;
thread_local ThreadCount cnt = 0;

void Record(const std::string& line) {
    bus.log += line;
    bus.log += '\n';
}

std::string Num(long long v) { return std::to_string(v); }

std::string Escape(const void* data, std::size_t n) {
    std::string out = "\"";
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            out += "\\r";
        } else if (p[i] == '\n') {
            out += "\\n";
        } else if (p[i] < 0x20 || p[i] > 0x7E || p[i] == '"' || p[i] == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            out += hex;
        } else {
            out += static_cast<char>(p[i]);
        }
    }
    return out + "\"";
}

int Done(int status, Count count = 0) {
    sta = status;
    cnt = static_cast<ThreadCount>(count);
    return status;
}

}  // namespace

FAKE_EXPORT void FakeGpibReset(int descriptor, Addr listener, const char* reply) {
    bus = Bus{};
    bus.descriptor = descriptor;
    bus.listener = listener;
    bus.hasReply = reply != nullptr;
    if (reply != nullptr) bus.reply = reply;
    sta = 0;
    cnt = 0;
}

FAKE_EXPORT const char* FakeGpibLog() { return bus.log.c_str(); }

FAKE_EXPORT void FakeGpibSendTakes(long bytes) { bus.sendTakes = bytes; }

FAKE_EXPORT void FakeGpibReplyEnds(int ends) { bus.replyEnds = ends != 0; }

FAKE_EXPORT int ORVANE_GPIB_CALL ORVANE_GPIB_FIND(const char* name) {
    Record(std::string(orvane::driver::abi::kFindEntry) + " " + name);
    if (std::strcmp(name, "GPIB0") != 0 || bus.descriptor < 0) {
        Done(kErr);
        return -1;
    }
    Done(kCmpl);
    return bus.descriptor;
}

FAKE_EXPORT int ORVANE_GPIB_CALL ibonl(int ud, int v) {
    Record("ibonl " + Num(ud) + " " + Num(v));
    return Done(kCmpl);
}

FAKE_EXPORT int ORVANE_GPIB_CALL ibsic(int ud) {
    Record("ibsic " + Num(ud));
    return Done(kCmpl);
}

#if !defined(FAKE_GPIB_WITHOUT_IBSRE)
FAKE_EXPORT int ORVANE_GPIB_CALL ibsre(int ud, int v) {
    Record("ibsre " + Num(ud) + " " + Num(v));
    return Done(kCmpl);
}
#endif

FAKE_EXPORT int ORVANE_GPIB_CALL ibconfig(int ud, int option, int value) {
    Record("ibconfig " + Num(ud) + " " + Num(option) + " " + Num(value));
    return Done(kCmpl);
}

FAKE_EXPORT void ORVANE_GPIB_CALL FindLstn(int board, const Addr* padlist, Addr* resultlist, Limit limit) {
    std::string line = "FindLstn " + Num(board) + " {";
    Count found = 0;
    for (std::size_t i = 0;; ++i) {
        line += (i ? "," : "") + Num(padlist[i]);
        if (padlist[i] == kNoAddr) break;
        if (bus.listener != 0 && (padlist[i] & 0xFF) == (bus.listener & 0xFF) && found < static_cast<Count>(limit))
            resultlist[found++] = bus.listener;
    }
    Record(line + "} " + Num(static_cast<long long>(limit)));
    Done(kCmpl, found);
}

FAKE_EXPORT void ORVANE_GPIB_CALL Send(int board, Addr address, const void* buffer, Count count, int eotmode) {
    Record("Send " + Num(board) + " " + Num(address) + " " + Escape(buffer, static_cast<std::size_t>(count)) + " " +
           Num(static_cast<long long>(count)) + " " + Num(eotmode));
    if (bus.listener == 0 || address != bus.listener) {
        Done(kErr);
        return;
    }
    Done(kCmpl,
         bus.sendTakes >= 0 && static_cast<Count>(bus.sendTakes) < count ? static_cast<Count>(bus.sendTakes) : count);
}

#if !defined(FAKE_GPIB_WITHOUT_RECEIVE)
FAKE_EXPORT void ORVANE_GPIB_CALL Receive(int board, Addr address, void* buffer, Count count, int termination) {
    Record("Receive " + Num(board) + " " + Num(address) + " " + Num(static_cast<long long>(count)) + " " +
           Num(termination));
    if (bus.listener == 0 || address != bus.listener || !bus.hasReply) {
        Done(kErr | kTimo);
        return;
    }
    std::size_t n =
        bus.reply.size() < static_cast<std::size_t>(count) ? bus.reply.size() : static_cast<std::size_t>(count);
    std::memcpy(buffer, bus.reply.data(), n);
    // END goes with the reply's last byte, when it is read and the reply has one.
    const bool end = bus.replyEnds && n == bus.reply.size();
    Done(end ? (kEnd | kCmpl) : kCmpl, static_cast<Count>(n));
}
#endif

FAKE_EXPORT int ORVANE_GPIB_CALL ThreadIbsta() {
    Record("ThreadIbsta");
    return sta;
}

FAKE_EXPORT ThreadCount ORVANE_GPIB_CALL ORVANE_GPIB_COUNT() {
    Record(orvane::driver::abi::kCountEntry);
    return cnt;
}
