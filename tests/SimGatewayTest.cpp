// The simulated VXI-11 gateway served over loopback TCP to a raw client
// that builds each call and each expected reply byte by byte, as the RPC
// and VXI-11 layouts put them, so the gateway's own decoder is checked by
// another hand.
#include "sim/vxi11/GatewayServer.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TcpClient.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using support::In;

// ---- Bytes as the layouts lay them out -------------------------------------------------------

std::string U32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Opaque(const std::string& bytes) {
    return U32(static_cast<std::uint32_t>(bytes.size())) + bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
}
std::string Mark(std::size_t size, bool last = true) {
    return U32(static_cast<std::uint32_t>(size) | (last ? 0x80000000u : 0));
}
std::string Record(const std::string& body) { return Mark(body.size()) + body; }

constexpr std::uint32_t kMapper = 100000;
constexpr std::uint32_t kCore = 0x0607AF;
constexpr std::uint32_t kAbort = 0x0607B0;

// A call with null credentials and verifier.
std::string Call(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, const std::string& args,
                 std::uint32_t rpcvers = 2) {
    return U32(xid) + U32(0) + U32(rpcvers) + U32(prog) + U32(vers) + U32(proc) + U32(0) + U32(0) + U32(0) + U32(0) +
           args;
}
// An accepted reply with the null verifier.
std::string Accepted(std::uint32_t xid, std::uint32_t stat, const std::string& rest = {}) {
    return U32(xid) + U32(1) + U32(0) + U32(0) + U32(0) + U32(stat) + rest;
}
std::string Success(std::uint32_t xid, const std::string& results) { return Accepted(xid, 0, results); }

// The core channel's arguments, field by field.
std::string CreateLinkArgs(const std::string& device) { return U32(1234) + U32(0) + U32(0) + Opaque(device); }
std::string WriteArgs(std::uint32_t lid, const std::string& data, std::uint32_t flags = 8,
                      std::uint32_t ioTimeout = 1000) {
    return U32(lid) + U32(ioTimeout) + U32(0) + U32(flags) + Opaque(data);
}
std::string ReadArgs(std::uint32_t lid, std::uint32_t requestSize, std::uint32_t flags = 0, char termChar = 0,
                     std::uint32_t ioTimeout = 1000) {
    return U32(lid) + U32(requestSize) + U32(ioTimeout) + U32(0) + U32(flags) +
           U32(static_cast<unsigned char>(termChar));
}
std::string DocmdArgs(std::uint32_t lid, std::uint32_t cmd, std::uint32_t datasize, const std::string& data,
                      bool networkOrder = true) {
    return U32(lid) + U32(0) + U32(1000) + U32(0) + U32(cmd) + U32(networkOrder ? 1 : 0) + U32(datasize) + Opaque(data);
}
std::string Short(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

constexpr std::uint32_t kCreateLink = 10, kWrite = 11, kRead = 12, kReadStb = 13, kTrigger = 14, kClear = 15,
                        kLock = 18, kDocmd = 22, kDestroyLink = 23;
constexpr std::uint32_t kSendCommand = 0x020000, kBusStatus = 0x020001, kAtnControl = 0x020002, kRenControl = 0x020003,
                        kIfcControl = 0x020010;
constexpr std::uint16_t kNdac = 3;
constexpr std::uint32_t kEndFlag = 8, kTermCharSet = 128;
constexpr std::uint32_t kReqCnt = 1, kChr = 2, kEnd = 4;

std::uint16_t PortOf(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A raw TCP client that also frames a call as one record and takes its reply's body.
class Client : public support::TcpClient {
public:
    // The body of the one-fragment record that answers a call sent as one record; "" when none came.
    std::string call(const std::string& body) {
        send(Record(body));
        const std::string mark = read(4, In(5s));
        if (mark.size() != 4) return {};
        const auto word = static_cast<std::uint32_t>(static_cast<unsigned char>(mark[0])) << 24 |
                          static_cast<unsigned char>(mark[1]) << 16 | static_cast<unsigned char>(mark[2]) << 8 |
                          static_cast<unsigned char>(mark[3]);
        EXPECT_TRUE(word & 0x80000000u) << "the reply is one fragment";
        return read(word & 0x7FFFFFFF, In(5s));
    }
};

class SimGatewayTest : public testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::ControllersOnBus controllers{bus, clock, {7}, sim::DefaultStage()};
    sim::ScriptedDevice scripted;  // at 9
    std::optional<sim::vxi11::SimGateway> gateway;
    std::unique_ptr<sim::vxi11::GatewayServer> server;
    Client core;
    std::uint32_t xid = 100;

    void SetUp() override {
        bus.attach(9, scripted);
        gateway.emplace(bus, [this](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); });
        server = sim::vxi11::GatewayServer::tcp(*gateway, "127.0.0.1", 0);
        ASSERT_TRUE(core.connect(PortOf(server->coreAddress())));
    }
    void TearDown() override { server->stop(); }

    // One core call answered with success; its results.
    std::string coreCall(std::uint32_t proc, const std::string& args, Client* on = nullptr) {
        const std::uint32_t id = ++xid;
        const std::string reply = (on ? *on : core).call(Call(id, kCore, 1, proc, args));
        const std::string head = Success(id, "");
        EXPECT_EQ(reply.substr(0, head.size()), head);
        return reply.size() < head.size() ? std::string() : reply.substr(head.size());
    }
    // create_link's lid; fails the test when the link is refused.
    std::uint32_t link(const std::string& device, Client* on = nullptr) {
        const std::string results = coreCall(kCreateLink, CreateLinkArgs(device), on);
        EXPECT_EQ(results.size(), 16u);
        EXPECT_EQ(results.substr(0, 4), U32(0)) << device;
        return results.size() < 8 ? 0 : static_cast<std::uint32_t>(static_cast<unsigned char>(results[7]));
    }
    std::vector<std::string> busLines() {
        return server->withBus([&] {
            std::vector<std::string> lines;
            for (const auto& c : bus.calls()) {
                if (c.call != sim::Call::ThreadIbsta && c.call != sim::Call::ibcntl) lines.push_back(c.str());
            }
            bus.clearCalls();
            return lines;
        });
    }
};

TEST_F(SimGatewayTest, PortMapperGivesTheCorePortOverTcpAndZeroForAnythingElse) {
    Client mapper;
    ASSERT_TRUE(mapper.connect(PortOf(server->address())));
    const std::uint16_t corePort = PortOf(server->coreAddress());
    // GETPORT(0x0607AF, 1, TCP, 0) as it goes on the wire.
    const std::string getPort(
        "\x80\x00\x00\x38"
        "\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x86\xA0\x00\x00\x00\x02\x00\x00\x00\x03"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x06\x07\xAF\x00\x00\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00",
        60);
    mapper.send(getPort);
    const std::string expected =
        std::string("\x80\x00\x00\x1C\x00\x00\x00\x01\x00\x00\x00\x01", 12) + std::string(16, '\0') + U32(corePort);
    EXPECT_EQ(mapper.read(expected.size(), In(5s)), expected);

    struct Case {
        std::uint32_t prog, vers, prot;
    };
    for (const Case c : {Case{kCore, 1, 17}, Case{kCore, 2, 6}, Case{kAbort, 1, 6}, Case{kMapper, 2, 6}}) {
        SCOPED_TRACE(c.prog);
        EXPECT_EQ(mapper.call(Call(7, kMapper, 2, 3, U32(c.prog) + U32(c.vers) + U32(c.prot) + U32(0))),
                  Success(7, U32(0)));
    }
    // Calls sent together are answered in turn.
    mapper.send(Record(Call(8, kMapper, 2, 0, "")) + Record(Call(10, kMapper, 2, 1, "")));
    const std::string replies = Record(Success(8, "")) + Record(Accepted(10, 3));
    EXPECT_EQ(mapper.read(replies.size(), In(5s)), replies);

    // A call cut into fragments, the first with no bytes at all, is one record.
    const std::string call = Call(9, kMapper, 2, 3, U32(kCore) + U32(1) + U32(6) + U32(0));
    mapper.send(Mark(0, false) + Mark(5, false) + call.substr(0, 5) + Mark(call.size() - 5) + call.substr(5));
    const std::string reply = Record(Success(9, U32(corePort)));
    EXPECT_EQ(mapper.read(reply.size(), In(5s)), reply);
}

TEST_F(SimGatewayTest, CallsItCannotTakeGetTheRepliesOfRpc) {
    struct Case {
        const char* what;
        std::string call;
        std::string reply;
    };
    const std::vector<Case> cases{
        {"rpcvers 3", Call(1, kCore, 1, kCreateLink, CreateLinkArgs("gpib0"), 3),
         U32(1) + U32(1) + U32(1) + U32(0) + U32(2) + U32(2)},
        {"unknown program", Call(2, 0x20000001, 1, 0, ""), Accepted(2, 1)},
        {"version 2", Call(3, kCore, 2, kCreateLink, CreateLinkArgs("gpib0")), Accepted(3, 2, U32(1) + U32(1))},
        {"procedure 99", Call(4, kCore, 1, 99, ""), Accepted(4, 3)},
        {"arguments cut short", Call(5, kCore, 1, kCreateLink, U32(1) + U32(0)), Accepted(5, 4)},
        {"a boolean of 2", Call(6, kCore, 1, kCreateLink, U32(1) + U32(2) + U32(0) + Opaque("gpib0")), Accepted(6, 4)},
        {"bytes after the arguments", Call(7, kCore, 1, kDestroyLink, U32(1) + U32(0)), Accepted(7, 4)},
        {"a header cut short", U32(8) + U32(0) + U32(2) + U32(kCore) + U32(1), Accepted(8, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core.call(c.call), c.reply);
    }
    EXPECT_EQ(server->withBus([&] { return gateway->links(); }), 0u);
}

TEST_F(SimGatewayTest, CreateLinkNamesTheInterfaceAndDevicesAndRefusesOthers) {
    const std::string results = coreCall(kCreateLink, CreateLinkArgs("gpib0"));
    ASSERT_EQ(results.size(), 16u);
    EXPECT_EQ(results.substr(0, 4), U32(0));
    EXPECT_EQ(results.substr(8), U32(PortOf(server->abortAddress())) + U32(1024));
    EXPECT_NE(link("GPIB0,7"), 0u);
    EXPECT_NE(link("gpib0,30"), 0u);
    for (const char* name : {"gpib1", "gpib0,31", "gpib0,", "gpib0,+7", "inst0", "gpib0,7,0", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(coreCall(kCreateLink, CreateLinkArgs(name)), U32(3) + U32(0) + U32(0) + U32(0));
    }
}

TEST_F(SimGatewayTest, WriteThenReadAsksTheControllerAndItsReplyEndsWithEnd) {
    const std::uint32_t lid = link("gpib0,7");
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "MotionAll?\r\n", kEndFlag)), U32(0) + U32(12));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100)), U32(0) + U32(kEnd) + Opaque("0\r\n"));
    // Without the END flag the bytes go without EOI.
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "Motion", 0)), U32(0) + U32(6));
    const auto lines = busLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Send 0 7 \"MotionAll?\\r\\n\" 12 2");
    EXPECT_EQ(lines.back(), "Send 0 7 \"Motion\" 6 0");
}

TEST_F(SimGatewayTest, AReplyLongerThanTheRequestComesInPiecesThenEnds) {
    const std::uint32_t lid = link("gpib0,9");
    server->withBus([&] { scripted.queueReply("0123456789"); });
    coreCall(kWrite, WriteArgs(lid, "Q\n"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 4)), U32(0) + U32(kReqCnt) + Opaque("0123"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 4)), U32(0) + U32(kReqCnt) + Opaque("4567"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 4)), U32(0) + U32(kEnd) + Opaque("89"));

    // With termchrset a read stops at termChar; the rest waits for the next, which ends the message.
    server->withBus([&] { scripted.queueReply("ab\ncd\n"); });
    coreCall(kWrite, WriteArgs(lid, "Q\n"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100, kTermCharSet, '\n')), U32(0) + U32(kChr) + Opaque("ab\n"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 2, kTermCharSet, '\n')), U32(0) + U32(kReqCnt) + Opaque("cd"));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100, kTermCharSet, '\n')), U32(0) + U32(kChr | kEnd) + Opaque("\n"));
}

TEST_F(SimGatewayTest, ReadTimesOutAfterTheCallsIoTimeout) {
    const std::uint32_t lid = link("gpib0,7");
    const auto before = clock.nowUs();
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100, 0, 0, 250)), U32(15) + U32(0) + Opaque(""));
    EXPECT_EQ(clock.nowUs() - before, 250'000);
    EXPECT_EQ(server->withBus([&] { return bus.receiveTimeoutMs(); }), 250u);
}

// A call under way holds the bus and the server's stop waits for it: however
// long a client's io_timeout, the gateway waits on the bus no longer than its own limit.
TEST_F(SimGatewayTest, NoIoTimeoutHoldsTheBusLongerThanTheGatewaysLimit) {
    const std::uint32_t lid = link("gpib0,5");  // nobody listens there
    constexpr std::int64_t kLimitUs = std::int64_t{sim::vxi11::SimGateway::kMaxIoTimeoutMs} * 1000;
    struct Case {
        const char* what;
        std::uint32_t proc;
        std::string args;
        std::string results;
    };
    const std::vector<Case> cases = {
        {"read", kRead, ReadArgs(lid, 100, 0, 0, 0xFFFFFFFF), U32(15) + U32(0) + Opaque("")},
        {"readstb", kReadStb, U32(lid) + U32(0) + U32(0) + U32(0xFFFFFFFF), U32(15) + U32(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = clock.nowUs();
        EXPECT_EQ(coreCall(c.proc, c.args), c.results);
        EXPECT_EQ(clock.nowUs() - before, kLimitUs);
    }
    EXPECT_EQ(server->withBus([&] { return bus.receiveTimeoutMs(); }), sim::vxi11::SimGateway::kMaxIoTimeoutMs);
}

TEST_F(SimGatewayTest, ALinkWhereNothingListensIsCreatedAndItsIoFails) {
    const std::uint32_t lid = link("gpib0,5");
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "MotionAll?\r\n")), U32(17) + U32(0));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100)), U32(15) + U32(0) + Opaque(""));
    EXPECT_EQ(coreCall(kReadStb, U32(lid) + U32(0) + U32(0) + U32(100)), U32(15) + U32(0));
    EXPECT_EQ(coreCall(kClear, U32(lid) + U32(0) + U32(0) + U32(100)), U32(17));
    const std::uint32_t at7 = link("gpib0,7");
    EXPECT_EQ(coreCall(kReadStb, U32(at7) + U32(0) + U32(0) + U32(100)), U32(0) + U32(0));
}

TEST_F(SimGatewayTest, LinksAreCheckedAndWritesBeyondMaxRecvSizeRefused) {
    const std::uint32_t lid = link("gpib0,9");
    const std::uint32_t board = link("gpib0");
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, std::string(1025, 'x'))), U32(5) + U32(0));
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, std::string(1024, 'x'))), U32(0) + U32(1024));
    EXPECT_EQ(coreCall(kWrite, WriteArgs(board, "x")), U32(8) + U32(0));
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(lid, kBusStatus, 2, Short(kNdac))), U32(8) + Opaque(""));
    EXPECT_EQ(coreCall(kTrigger, U32(lid) + U32(0) + U32(0) + U32(0)), U32(8));
    EXPECT_EQ(coreCall(kLock, U32(lid) + U32(0) + U32(0)), U32(8));
    EXPECT_EQ(coreCall(kDestroyLink, U32(lid)), U32(0));
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "x")), U32(4) + U32(0));
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 1)), U32(4) + U32(0) + Opaque(""));
    EXPECT_EQ(coreCall(kDestroyLink, U32(lid)), U32(4));
    const auto sends = busLines();
    EXPECT_EQ(std::count_if(sends.begin(), sends.end(), [](const std::string& l) { return l.rfind("Send", 0) == 0; }),
              1);
}

TEST_F(SimGatewayTest, DocmdOnTheInterfaceFindsTheListenerAndDrivesRenAndIfc) {
    const std::uint32_t board = link("gpib0");
    const auto ndac = [&](bool networkOrder) {
        const std::string which = networkOrder ? Short(kNdac) : std::string{static_cast<char>(kNdac), 0};
        const std::string results = coreCall(kDocmd, DocmdArgs(board, kBusStatus, 2, which, networkOrder));
        if (results.size() != 12 || results.substr(0, 8) != U32(0) + U32(2)) return -1;
        const auto a = static_cast<unsigned char>(results[8]), b = static_cast<unsigned char>(results[9]);
        return networkOrder ? a << 8 | b : b << 8 | a;
    };
    // ATN unasserted: the controller in standby.
    const auto standby = [&] {
        EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kAtnControl, 2, Short(0))), U32(0) + Opaque(Short(0)));
    };
    // Unlisten, the gateway talks, 5 listens: under ATN every device holds
    // NDAC; in standby nobody does, as nobody is at 5.
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kSendCommand, 1, "\x3F\x40\x25")), U32(0) + Opaque("\x3F\x40\x25"));
    EXPECT_EQ(ndac(true), 1);
    standby();
    EXPECT_EQ(ndac(true), 0);
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kSendCommand, 1, "\x3F\x27")), U32(0) + Opaque("\x3F\x27"));
    standby();
    EXPECT_EQ(ndac(true), 1);
    EXPECT_EQ(ndac(false), 1);
    EXPECT_EQ(server->withBus([&] { return gateway->addressedListeners(); }), std::vector<std::uint16_t>{7});
    // 7 at secondary address 0x60 is another device: nobody listens there.
    coreCall(kDocmd, DocmdArgs(board, kSendCommand, 1, "\x3F\x27\x60"));
    standby();
    EXPECT_EQ(ndac(true), 0);
    coreCall(kDocmd, DocmdArgs(board, kSendCommand, 1, "\x3F\x27"));
    busLines();

    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kRenControl, 2, Short(1))), U32(0) + Opaque(Short(1)));
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kIfcControl, 0, "")), U32(0) + Opaque(""));
    EXPECT_EQ(busLines(), (std::vector<std::string>{"ibsre 0 1", "ibsic 0"}));
    // Interface clear unaddresses the listener.
    standby();
    EXPECT_EQ(ndac(true), 0);
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kBusStatus, 2, Short(1))), U32(0) + Opaque(Short(1)));
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kBusStatus, 2, Short(99))), U32(5) + Opaque(""));
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, kBusStatus, 1, Short(1))), U32(5) + Opaque(""));
    EXPECT_EQ(coreCall(kDocmd, DocmdArgs(board, 0x020004, 2, Short(1))), U32(8) + Opaque(""));
}

TEST_F(SimGatewayTest, AnErrorFaultAnswersItsCodeAndLeavesTheBusAlone) {
    const std::uint32_t lid = link("gpib0,7");
    server->withBus([&] { gateway->injectFault(kWrite, 2, sim::vxi11::GatewayFault::errorCode(23)); });
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "Stop\r\n")), U32(0) + U32(6));
    busLines();
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "Stop\r\n")), U32(23) + U32(0));
    EXPECT_EQ(busLines(), std::vector<std::string>{});
    EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "Stop\r\n")), U32(0) + U32(6));
}

TEST_F(SimGatewayTest, ASlowReplyComesAfterItsDelay) {
    const std::uint32_t lid = link("gpib0,7");
    server->withBus([&] { gateway->injectFault(kRead, 1, sim::vxi11::GatewayFault::delay(300)); });
    coreCall(kWrite, WriteArgs(lid, "MotionAll?\r\n"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100)), U32(0) + U32(kEnd) + Opaque("0\r\n"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(SimGatewayTest, RepliesSetLateMakeEveryReadsReplyLate) {
    const std::uint32_t lid = link("gpib0,7");
    server->withBus([&] { gateway->setReplyDelay(100); });
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        coreCall(kWrite, WriteArgs(lid, "MotionAll?\r\n"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(coreCall(kRead, ReadArgs(lid, 100)), U32(0) + U32(kEnd) + Opaque("0\r\n"));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    }
}

TEST_F(SimGatewayTest, ADroppedConnectionEndsItsLinksAndTheNextClientIsServed) {
    Client* on = &core;
    std::vector<std::unique_ptr<Client>> clients;
    // Before the reply, and after its record mark and two bytes of it.
    for (const std::size_t partial : {std::size_t{0}, std::size_t{6}}) {
        SCOPED_TRACE(partial);
        const std::uint32_t lid = link("gpib0,7", on);
        server->withBus([&] { gateway->injectFault(kWrite, 1, sim::vxi11::GatewayFault::drop(partial)); });
        busLines();
        on->send(Record(Call(50, kCore, 1, kWrite, WriteArgs(lid, "MotionAll?\r\n"))));
        bool closed = false;
        EXPECT_EQ(on->read(100, In(5s), &closed), Record(Success(50, U32(0) + U32(12))).substr(0, partial));
        EXPECT_TRUE(closed);
        // The write still reached the device; only its reply was lost.
        EXPECT_EQ(busLines().front(), "Send 0 7 \"MotionAll?\\r\\n\" 12 2");

        auto next = std::make_unique<Client>();
        ASSERT_TRUE(next->connect(PortOf(server->coreAddress())));
        EXPECT_EQ(coreCall(kWrite, WriteArgs(lid, "x"), next.get()), U32(4) + U32(0));
        on = next.get();
        clients.push_back(std::move(next));
    }
}

TEST_F(SimGatewayTest, ARecordOverTheCapClosesTheConnection) {
    core.send(Mark(64 * 1024 + 1));
    bool closed = false;
    EXPECT_EQ(core.read(1, In(5s), &closed), "");
    EXPECT_TRUE(closed);
    Client next;
    ASSERT_TRUE(next.connect(PortOf(server->coreAddress())));
    EXPECT_NE(link("gpib0", &next), 0u);
}

// A connection that never sends a call (a port scan, a client that hung
// before its first call) is closed after a while, so that the clients after
// it are served; one that made its calls may stay idle as long as it likes.
TEST_F(SimGatewayTest, AConnectionThatNeverCallsDoesNotKeepTheOthersWaiting) {
    server->stop();  // one server at a time on the gateway
    auto limited = sim::vxi11::GatewayServer::tcp(*gateway, "127.0.0.1", 0, 200ms);
    for (const bool mapper : {true, false}) {
        SCOPED_TRACE(mapper ? "port mapper" : "core channel");
        const std::uint16_t port = PortOf(mapper ? limited->address() : limited->coreAddress());
        Client silent, next;
        ASSERT_TRUE(silent.connect(port));
        ASSERT_TRUE(next.connect(port));
        const std::string call = mapper ? Call(1, kMapper, 2, 0, "") : Call(1, kCore, 1, 0, "");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(next.call(call), Success(1, ""));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        bool closed = false;
        EXPECT_EQ(silent.read(1, In(1s), &closed), "");
        EXPECT_TRUE(closed);
        // Past the limit, a connection that called is still served.
        EXPECT_EQ(next.read(1, In(400ms)), "");
        EXPECT_EQ(next.call(Call(2, mapper ? kMapper : kCore, mapper ? 2 : 1, 0, "")), Success(2, ""));
    }
    // The abort channel is opened with a link and called on only to abort: it may wait.
    Client abort;
    ASSERT_TRUE(abort.connect(PortOf(limited->abortAddress())));
    EXPECT_EQ(abort.read(1, In(400ms)), "");
    EXPECT_EQ(abort.call(Call(3, kAbort, 1, 0, "")), Success(3, ""));
    limited->stop();
}

TEST_F(SimGatewayTest, TheAbortChannelAnswersForTheLinksOfTheCoreConnection) {
    const std::string results = coreCall(kCreateLink, CreateLinkArgs("gpib0,7"));
    ASSERT_EQ(results.size(), 16u);
    const auto abortPort = static_cast<std::uint16_t>(static_cast<unsigned char>(results[10]) << 8 |
                                                      static_cast<unsigned char>(results[11]));
    Client abort;
    ASSERT_TRUE(abort.connect(abortPort));
    EXPECT_EQ(abort.call(Call(1, kAbort, 1, 1, results.substr(4, 4))), Success(1, U32(0)));
    EXPECT_EQ(abort.call(Call(2, kAbort, 1, 1, U32(999))), Success(2, U32(4)));
    EXPECT_EQ(abort.call(Call(3, kAbort, 1, 2, U32(1))), Accepted(3, 3));
}

TEST(GatewayTargetTest, ReadsItsFormAndRefusesTheRest) {
    using sim::vxi11::GatewayTarget;
    struct Case {
        const char* text;
        std::optional<GatewayTarget> target;
    };
    const std::vector<Case> cases{
        {"vxi11:tcp:127.0.0.1:0", GatewayTarget{"127.0.0.1", 0}},
        {"vxi11:tcp:localhost:111", GatewayTarget{"localhost", 111}},
        {"vxi11:tcp:[::1]:65535", GatewayTarget{"::1", 65535}},
        {"vxi11:tcp:127.0.0.1", std::nullopt},
        {"vxi11:tcp:127.0.0.1:65536", std::nullopt},
        {"vxi11:pty", std::nullopt},
        {"vxi11:", std::nullopt},
        {"tcp:127.0.0.1:0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_EQ(sim::vxi11::ParseGatewayTarget(c.text, &why), c.target);
        EXPECT_EQ(why.empty(), c.target.has_value());
    }
}

}  // namespace
