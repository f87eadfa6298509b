#include "driver/vxi11/Vxi11Driver.h"

#include "driver/stream/AsioStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace {

using namespace orvane::driver;
using asio::ip::tcp;
using std::chrono::milliseconds;

// The gateway's own reading and writing of the wire, by hand: big-endian
// words at fixed places, never the driver's decoder.
std::string Words(std::initializer_list<std::uint32_t> words) {
    std::string s;
    for (std::uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((w >> shift) & 0xFF);
    }
    return s;
}

std::uint32_t WordAt(const std::string& s, std::size_t at) {
    if (s.size() < at + 4) return 0xFFFFFFFF;
    std::uint32_t w = 0;
    for (std::size_t i = at; i < at + 4; ++i) w = (w << 8) | static_cast<unsigned char>(s[i]);
    return w;
}

// The opaque bytes whose length word is at at.
std::string OpaqueAt(const std::string& s, std::size_t at) {
    const std::uint32_t n = WordAt(s, at);
    if (n > s.size()) return "<bad length>";
    return s.substr(at + 4, n);
}

std::string Opaque(const std::string& bytes) {
    return Words({static_cast<std::uint32_t>(bytes.size())}) + bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
}

constexpr std::uint32_t kCore = 0x0607AF;
enum Proc : std::uint32_t { kCreateLink = 10, kWrite = 11, kRead = 12, kLocal = 17, kDocmd = 22, kDestroyLink = 23 };

// One call as the gateway took it.
struct Call {
    std::uint32_t xid = 0;
    std::uint32_t prog = 0, vers = 0, proc = 0;
    std::string args;  // after the header
};

// What the gateway does with one call instead of answering it itself.
struct Action {
    enum Kind { Results, Accept, Silent, CloseMidReply, WrongXid } kind = Results;
    std::string results;
    std::uint32_t acceptStat = 0;
};

// A small VXI-11 GPIB gateway on the loopback: a port mapper and a core
// channel, each on a thread of its own, answering as a gateway does, or as
// the test's script says.
class Gateway {
public:
    Gateway()
        : mapper_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          core_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        getPort = corePort();
        threads_.emplace_back([this] { serve(mapper_, true); });
        threads_.emplace_back([this] { serve(core_, false); });
    }
    ~Gateway() {
        stop_ = true;
        for (auto* acceptor : {&mapper_, &core_}) {
            asio::error_code ignored;
            tcp::socket wake(io_);
            wake.connect(acceptor->local_endpoint(), ignored);
        }
        for (auto& t : threads_) t.join();
    }

    std::uint16_t mapperPort() const { return mapper_.local_endpoint().port(); }
    std::uint16_t corePort() const { return core_.local_endpoint().port(); }

    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Call> mapperCalls() {
        std::lock_guard lock(mutex_);
        return mapperCalls_;
    }
    // The core calls of proc from index from on.
    std::vector<Call> callsOf(std::uint32_t proc, std::size_t from = 0) {
        std::vector<Call> found;
        const auto all = calls();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].proc == proc) found.push_back(all[i]);
        }
        return found;
    }

    // Set before the driver calls; read by the gateway's threads under the lock.
    void set(const std::function<void(Gateway&)>& change) {
        std::lock_guard lock(mutex_);
        change(*this);
    }

    std::uint32_t getPort = 0;                      // what GETPORT answers
    std::optional<std::uint32_t> mapperAcceptStat;  // the port mapper answers with this error instead
    std::set<std::string> devices = {"gpib0"};      // the names create_link takes, and gpib0,N for any N
    std::uint32_t createLinkError = 3;              // for any other name
    std::uint32_t maxRecvSize = 1024;
    std::uint32_t takesAtMost = 0xFFFFFFFF;                    // bytes a device_write takes of its data
    std::uint32_t localError = 0;                              // what device_local answers
    std::set<int> listeners;                                   // primary addresses that hold NDAC once addressed
    std::map<std::int32_t, std::deque<std::string>> messages;  // by link: what each device has to send
    std::function<std::optional<Action>(const Call&)> script;  // first say on each core call
    // The driver's clock, in milliseconds: it stands still unless a script moves it on.
    std::atomic<std::int64_t> clockMs{0};

private:
    static bool readRecord(tcp::socket& s, std::string& body) {
        std::string header(4, '\0');
        asio::error_code ec;
        asio::read(s, asio::buffer(header), ec);
        if (ec) return false;
        const std::uint32_t mark = WordAt(header, 0);
        EXPECT_NE(mark & 0x80000000u, 0u) << "the driver sends each call as one last fragment";
        body.assign(mark & 0x7FFFFFFFu, '\0');
        asio::read(s, asio::buffer(body), ec);
        return !ec;
    }

    static Call parse(const std::string& body) {
        // xid, CALL, RPC version 2, prog, vers, proc, AUTH_NONE credentials and verifier.
        Call c;
        c.xid = WordAt(body, 0);
        EXPECT_EQ(WordAt(body, 4), 0u);
        EXPECT_EQ(WordAt(body, 8), 2u);
        c.prog = WordAt(body, 12);
        c.vers = WordAt(body, 16);
        c.proc = WordAt(body, 20);
        EXPECT_EQ(body.substr(24, 16), std::string(16, '\0'));
        c.args = body.size() > 40 ? body.substr(40) : std::string();
        return c;
    }

    static std::string reply(std::uint32_t xid, std::uint32_t acceptStat, const std::string& results) {
        const std::string body = Words({xid, 1, 0, 0, 0, acceptStat}) + results;
        return Words({0x80000000u | static_cast<std::uint32_t>(body.size())}) + body;
    }

    void serve(tcp::acceptor& acceptor, bool isMapper) {
        while (!stop_) {
            asio::error_code ec;
            tcp::socket s = acceptor.accept(ec);
            if (ec || stop_) return;
            std::string body;
            while (readRecord(s, body)) {
                const Call c = parse(body);
                const std::optional<Action> action = isMapper ? answerMapper(c) : answerCore(c);
                if (!action) continue;
                std::string out;
                switch (action->kind) {
                case Action::Results:
                    out = reply(c.xid, 0, action->results);
                    break;
                case Action::Accept:
                    out = reply(c.xid, action->acceptStat, {});
                    break;
                case Action::WrongXid:
                    out = reply(c.xid + 100, 0, action->results);
                    break;
                case Action::CloseMidReply:
                    out = reply(c.xid, 0, action->results).substr(0, 14);
                    break;
                case Action::Silent:
                    continue;
                }
                asio::write(s, asio::buffer(out), ec);
                if (action->kind == Action::CloseMidReply || ec) break;
            }
        }
    }

    std::optional<Action> answerMapper(const Call& c) {
        std::lock_guard lock(mutex_);
        mapperCalls_.push_back(c);
        if (mapperAcceptStat) return Action{Action::Accept, {}, *mapperAcceptStat};
        return Action{Action::Results, Words({getPort}), 0};
    }

    std::optional<Action> answerCore(const Call& c) {
        std::lock_guard lock(mutex_);
        calls_.push_back(c);
        if (script) {
            if (auto scripted = script(c)) return scripted;
        }
        Action a;
        const auto& args = c.args;
        switch (c.proc) {
        case kCreateLink: {
            // clientId, lockDevice, lock_timeout, device
            const std::string name = OpaqueAt(args, 12);
            const bool known = devices.count(name) || name.rfind("gpib0,", 0) == 0;
            const std::uint32_t lid = nextLid_++;
            a.results = known ? Words({0, lid, 0, maxRecvSize}) : Words({createLinkError, 0, 0, 0});
            break;
        }
        case kWrite: {
            // lid, io_timeout, lock_timeout, flags, data
            const std::uint32_t taken = std::min<std::uint32_t>(WordAt(args, 16), takesAtMost);
            a.results = Words({0, taken});
            break;
        }
        case kRead: {
            // lid, requestSize, io_timeout, lock_timeout, flags, termChar
            auto& queue = messages[static_cast<std::int32_t>(WordAt(args, 0))];
            if (queue.empty()) {
                a.results = Words({15, 0, 0});
                break;
            }
            std::string& message = queue.front();
            std::size_t n = std::min<std::size_t>(WordAt(args, 4), message.size());
            std::uint32_t reason = 0;
            if ((WordAt(args, 16) & 128) != 0) {
                const auto term = message.find(static_cast<char>(WordAt(args, 20)));
                if (term != std::string::npos && term < n) {
                    n = term + 1;
                    reason = 2;
                }
            }
            const std::string data = message.substr(0, n);
            message.erase(0, n);
            if (message.empty()) {
                reason |= 4;
                queue.pop_front();
            } else if (reason == 0) {
                reason = 1;
            }
            a.results = Words({0, reason}) + Opaque(data);
            break;
        }
        case kDocmd: {
            // lid, flags, io_timeout, lock_timeout, cmd, network_order, datasize, data_in
            const std::uint32_t cmd = WordAt(args, 16);
            const std::string in = OpaqueAt(args, 28);
            std::string out;
            if (cmd == 0x020000) {
                // The command bytes go with ATN, which stays asserted after them.
                atn_ = true;
                for (char b : in) {
                    if (b == 0x3F) addressed_.clear();
                    if (b >= 0x20 && b < 0x3F) addressed_.insert(b - 0x20);
                }
                out = in;
            } else if (cmd == 0x020002) {
                atn_ = in != std::string("\0\0", 2);
                out = in;
            } else if (cmd == 0x020001 && in == std::string("\0\3", 2)) {
                // Under ATN every device holds NDAC; in standby only the addressed listeners.
                const bool held = atn_ ? !listeners.empty()
                                       : std::any_of(addressed_.begin(), addressed_.end(),
                                                     [this](int pad) { return listeners.count(pad) != 0; });
                out = std::string("\0", 1) + (held ? '\1' : '\0');
            }
            a.results = Words({0}) + Opaque(out);
            break;
        }
        case kLocal:
            a.results = Words({localError});
            break;
        case kDestroyLink:
            a.results = Words({0});
            break;
        default:
            a = {Action::Accept, {}, 3};  // PROC_UNAVAIL
        }
        return a;
    }

    asio::io_context io_;
    tcp::acceptor mapper_, core_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Call> calls_, mapperCalls_;
    std::set<int> addressed_;
    bool atn_ = false;
    std::uint32_t nextLid_ = 1;
};

// The driver on the gateway, over real TCP, on the gateway's clock; the ports it connected to in order.
struct Rig {
    explicit Rig(std::string interfaceName = "gpib0", std::optional<std::uint16_t> mapperPort = std::nullopt)
        : driver(
              Vxi11Target{"127.0.0.1", mapperPort.value_or(gateway.mapperPort()), std::move(interfaceName)},
              Vxi11Timeouts{}, [this](std::string_view line) { reports.emplace_back(line); },
              [this](const std::string& host, std::uint16_t port) {
                  connects.push_back(port);
                  return OpenTcpStream(host, port, milliseconds(2000));
              },
              [this] { return milliseconds(gateway.clockMs.load()); }) {}

    void open() {
        ASSERT_EQ(driver.ibfind("GPIB0"), 0) << (reports.empty() ? "" : reports.back());
        ASSERT_EQ(driver.ThreadIbsta(), Cmpl);
    }
    void send(std::int32_t addr, const std::string& text, std::int32_t eotmode = DABend) {
        driver.Send(0, addr, text.data(), static_cast<std::int32_t>(text.size()), eotmode);
    }
    // Receives into a buffer larger than count, and checks nothing was stored past count.
    std::string receive(std::int32_t addr, std::int32_t count = 256, std::int32_t termination = STOPend) {
        std::string buffer(static_cast<std::size_t>(count) + 16, '\x55');
        driver.Receive(0, addr, buffer.data(), count, termination);
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(count)), std::string(16, '\x55'));
        buffer.resize(static_cast<std::size_t>(std::clamp(driver.ibcntl(), 0, count)));
        return buffer;
    }
    std::vector<std::uint16_t> find(std::vector<std::uint16_t> padlist, std::int32_t limit = 30) {
        padlist.push_back(NOADDR);
        std::vector<std::uint16_t> result(static_cast<std::size_t>(limit) + 1, NOADDR);
        driver.FindLstn(0, padlist.data(), result.data(), limit);
        result.resize(static_cast<std::size_t>(std::clamp(driver.ibcntl(), 0, limit)));
        return result;
    }
    std::string prefix() const { return "vxi11:127.0.0.1:" + std::to_string(gateway.mapperPort()) + "/"; }

    Gateway gateway;  // first: it outlives the driver, which closes its links as it goes
    std::vector<std::string> reports;
    std::vector<std::uint16_t> connects;
    Vxi11Driver driver;
};

TEST(Vxi11DriverOpen, AsksThePortMapperThenLinksTheInterface) {
    Rig rig;
    EXPECT_EQ(rig.driver.ibfind("GPIB1"), -1);  // only GPIB0 is a board
    EXPECT_TRUE(rig.connects.empty());
    rig.open();
    EXPECT_EQ(rig.connects, (std::vector<std::uint16_t>{rig.gateway.mapperPort(), rig.gateway.corePort()}));

    const auto getPort = rig.gateway.mapperCalls();
    ASSERT_EQ(getPort.size(), 1u);
    EXPECT_EQ(getPort[0].prog, 100000u);
    EXPECT_EQ(getPort[0].vers, 2u);
    EXPECT_EQ(getPort[0].proc, 3u);
    EXPECT_EQ(getPort[0].args, Words({kCore, 1, 6, 0}));

    const auto calls = rig.gateway.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].prog, kCore);
    EXPECT_EQ(calls[0].vers, 1u);
    EXPECT_EQ(calls[0].proc, kCreateLink);
    // No lock asked for and none waited for.
    EXPECT_EQ(calls[0].args.substr(4), Words({0, 0}) + Opaque("gpib0"));
    EXPECT_TRUE(rig.reports.empty());

    // Open already: nothing is asked again.
    EXPECT_EQ(rig.driver.ibfind("GPIB0"), 0);
    EXPECT_EQ(rig.connects.size(), 2u);
}

TEST(Vxi11DriverOpen, EachFailureIsNoBoardWithOneReason) {
    std::uint16_t closedPort = 0;
    {
        asio::io_context io;
        tcp::acceptor gone(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = gone.local_endpoint().port();
    }
    struct Case {
        const char* name;
        std::function<void(Gateway&)> change;
        std::string interfaceName;
        std::string reason;  // after the target's text
        bool mapperOnly;     // the core channel never connected
    };
    const std::vector<Case> cases = {
        {"GETPORT gives 0", [](Gateway& g) { g.getPort = 0; }, "gpib0",
         "the gateway has no VXI-11 core channel (its port mapper gives port 0)", true},
        {"the port mapper refuses", [](Gateway& g) { g.mapperAcceptStat = 1; }, "gpib0", "PROG_UNAVAIL", true},
        {"nothing at the core port", [&](Gateway& g) { g.getPort = closedPort; }, "gpib0",
         "no core channel at port " + std::to_string(closedPort) + ": ", true},
        {"no such interface", [](Gateway&) {}, "gpib1",
         "the gateway has no interface gpib1 (error 3: device not accessible)", false},
        {"create_link out of resources", [](Gateway& g) { g.createLinkError = 9; }, "hpib",
         "create_link to hpib failed (error 9: out of resources)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.interfaceName);
        rig.gateway.set(c.change);
        EXPECT_EQ(rig.driver.ibfind("GPIB0"), -1);
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        ASSERT_EQ(rig.reports.size(), 1u);
        const std::string start = rig.prefix() + c.interfaceName + ": ";
        EXPECT_EQ(rig.reports[0].rfind(start, 0), 0u) << rig.reports[0];
        EXPECT_NE(rig.reports[0].find(c.reason), std::string::npos) << rig.reports[0];
        EXPECT_EQ(rig.gateway.calls().empty(), c.mapperOnly);
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    }

    Rig none("gpib0", closedPort);
    EXPECT_EQ(none.driver.ibfind("GPIB0"), -1);
    ASSERT_EQ(none.reports.size(), 1u);
    const std::string start = "vxi11:127.0.0.1:" + std::to_string(closedPort) + "/gpib0: no port mapper at port " +
                              std::to_string(closedPort) + ": ";
    EXPECT_EQ(none.reports[0].rfind(start, 0), 0u) << none.reports[0];
}

TEST(Vxi11DriverSend, GoesInPiecesOfMaxRecvSizeWithEndOnTheLastOnly) {
    Rig rig;
    rig.gateway.set([](Gateway& g) { g.maxRecvSize = 4; });
    rig.open();
    rig.send(7, "0123456789");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(rig.driver.ibcntl(), 10);
    rig.send(7, "ab", 0);   // no EOI asked for
    rig.send(0x6107, "x");  // secondary address 1
    const auto links = rig.gateway.callsOf(kCreateLink, 1);
    ASSERT_EQ(links.size(), 2u);  // one link for 7, kept
    EXPECT_EQ(OpaqueAt(links[0].args, 12), "gpib0,7");
    EXPECT_EQ(OpaqueAt(links[1].args, 12), "gpib0,7,1");

    struct Piece {
        std::string data;
        std::uint32_t flags;
    };
    std::vector<Piece> pieces;
    for (const auto& w : rig.gateway.callsOf(kWrite)) {
        EXPECT_EQ(WordAt(w.args, 4), 3000u);  // io_timeout
        EXPECT_EQ(WordAt(w.args, 8), 0u);     // lock_timeout
        pieces.push_back({OpaqueAt(w.args, 16), WordAt(w.args, 12)});
    }
    ASSERT_EQ(pieces.size(), 5u);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"0123", 0}, {"4567", 0}, {"89", 8}, {"ab", 0}, {"x", 8}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pieces[i].data, expected[i].first) << i;
        EXPECT_EQ(pieces[i].flags, expected[i].second) << i;
    }
}

TEST(Vxi11DriverSend, CountsWhatTheGatewayTook) {
    Rig rig;
    rig.gateway.set([](Gateway& g) {
        g.maxRecvSize = 4;
        g.takesAtMost = 3;
    });
    rig.open();
    rig.send(7, "0123456789");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(rig.driver.ibcntl(), 10);
    std::string carried;
    for (const auto& w : rig.gateway.callsOf(kWrite)) carried += OpaqueAt(w.args, 16).substr(0, 3);
    EXPECT_EQ(carried, "0123456789");  // the rest of each piece went again

    // An error on the second piece: what the first took is the count.
    int writes = 0;
    rig.gateway.set([&writes](Gateway& g) {
        g.takesAtMost = 0xFFFFFFFF;
        g.script = [&writes](const Call& c) -> std::optional<Action> {
            if (c.proc != kWrite || ++writes < 2) return std::nullopt;
            return Action{Action::Results, Words({17, 0}), 0};
        };
    });
    rig.send(7, "0123456789");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    EXPECT_EQ(rig.driver.ibcntl(), 4);
    EXPECT_EQ(rig.reports,
              std::vector<std::string>{rig.prefix() + "gpib0: device_write to gpib0,7 failed (error 17: I/O error)"});
}

// A line the gateway took only part of, and then nothing more of, has not
// been sent: the device holds it without its end. The count is what it took.
TEST(Vxi11DriverSend, ALineLeftShortHasFailed) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> takes;  // what each device_write takes, in turn; the last again after
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"two bytes, then none", {2, 0}, 2},
        {"none", {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t writes = 0;
        Rig rig;
        rig.open();
        rig.gateway.set([&c, &writes](Gateway& g) {
            g.script = [&c, &writes](const Call& call) -> std::optional<Action> {
                if (call.proc != kWrite) return std::nullopt;
                const std::uint32_t taken = c.takes[std::min(writes++, c.takes.size() - 1)];
                return Action{Action::Results, Words({0, taken}), 0};
            };
        });
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        EXPECT_EQ(rig.driver.ibcntl(), c.count);
        EXPECT_EQ(rig.reports,
                  std::vector<std::string>{rig.prefix() + "gpib0: device_write to gpib0,7: the gateway took no bytes"});
    }
}

// A gateway that hands out one byte a device_read and never END, or takes
// two bytes a device_write, each call taking its time on the driver's
// clock: the whole transfer is given up once the 3000 ms I/O time-out is
// spent, each call given what is left of it, with the count of what went
// through; the channel stays in step for the next exchange.
TEST(Vxi11DriverDeadline, ATricklingGatewayHoldsAWholeTransferNoLongerThanItsBound) {
    struct Case {
        const char* name;
        std::uint32_t proc;
        std::int64_t msPerCall;
        std::int32_t count;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a byte a read", kRead, 20, 150,
         "device_read from gpib0,7: the reply did not end within the 3000 ms I/O time-out"},
        {"two bytes a write", kWrite, 1000, 6,
         "device_write to gpib0,7: the gateway did not take the whole message within the 3000 ms I/O time-out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.open();
        rig.send(7, "Q");  // the device's link, made before the transfer timed
        const std::size_t from = rig.gateway.calls().size();
        rig.gateway.set([&c](Gateway& g) {
            g.script = [&c, &g](const Call& call) -> std::optional<Action> {
                if (call.proc != c.proc) return std::nullopt;
                g.clockMs += c.msPerCall;
                return Action{Action::Results, call.proc == kRead ? Words({0, 0}) + Opaque("x") : Words({0, 2}), 0};
            };
        });
        const std::int64_t start = rig.gateway.clockMs;
        if (c.proc == kRead) {
            EXPECT_EQ(rig.receive(7), std::string(150, 'x'));
        } else {
            rig.send(7, "Axis1:Position?\r\n");
        }
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err | Timo);
        EXPECT_EQ(rig.driver.ibcntl(), c.count);
        EXPECT_LE(rig.gateway.clockMs - start, 3000 + 1000);
        const auto calls = rig.gateway.callsOf(c.proc, from);
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(3000 / c.msPerCall));
        const std::size_t ioTimeoutAt = c.proc == kRead ? 8 : 4;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto left = static_cast<std::uint32_t>(3000 - static_cast<std::int64_t>(i) * c.msPerCall);
            EXPECT_EQ(WordAt(calls[i].args, ioTimeoutAt), left) << i;
        }
        EXPECT_EQ(rig.reports, std::vector<std::string>{rig.prefix() + "gpib0: " + c.reason});

        rig.gateway.set([](Gateway& g) { g.script = nullptr; });
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
        EXPECT_EQ(rig.connects.size(), 2u);  // the same channel
    }
}

TEST(Vxi11DriverReceive, AsksAgainUntilTheEndAndNeverStoresPastTheCount) {
    Rig rig;
    rig.open();
    rig.send(7, "Q");
    // The gateway gave link 2 to device 7.
    rig.gateway.set([](Gateway& g) { g.messages[2] = {"ABCDEFGH", "ab\ncd\n"}; });
    EXPECT_EQ(rig.receive(7, 5), "ABCDE");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(rig.receive(7, 5), "FGH");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl | End);
    // An end-of-string byte asked for ends the read there.
    EXPECT_EQ(rig.receive(7, 256, '\n'), "ab\n");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl | End);
    EXPECT_EQ(rig.receive(7), "cd\n");

    const auto reads = rig.gateway.callsOf(kRead);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].args, Words({2, 5, 3000, 0, 0, 0}));
    EXPECT_EQ(reads[1].args, Words({2, 5, 3000, 0, 0, 0}));
    EXPECT_EQ(reads[2].args, Words({2, 256, 3000, 0, 128, '\n'}));
    EXPECT_EQ(reads[3].args, Words({2, 256, 3000, 0, 0, 0}));

    // A gateway that hands the message out in parts without an end is asked again for the rest.
    std::deque<std::string> parts = {Words({0, 0}) + Opaque("AB"), Words({0, 4}) + Opaque("CD")};
    rig.gateway.set([&parts](Gateway& g) {
        g.script = [&parts](const Call& c) -> std::optional<Action> {
            if (c.proc != kRead || parts.empty()) return std::nullopt;
            Action a{Action::Results, parts.front(), 0};
            parts.pop_front();
            return a;
        };
    });
    const std::size_t before = rig.gateway.callsOf(kRead).size();
    EXPECT_EQ(rig.receive(7, 10), "ABCD");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl | End);
    const auto again = rig.gateway.callsOf(kRead);
    ASSERT_EQ(again.size(), before + 2);
    EXPECT_EQ(WordAt(again.back().args, 4), 8u);  // asked for what is left of the count
    EXPECT_TRUE(rig.reports.empty());
}

TEST(Vxi11DriverErrors, MapOntoTheStatusWordAndLeaveTheChannelOpen) {
    struct Case {
        const char* name;
        Action action;
        std::int32_t ibsta;
        std::int32_t count;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"I/O timeout",
         {Action::Results, Words({15, 0}) + Opaque("12"), 0},
         Err | Timo,
         2,
         "device_read from gpib0,7 failed (error 15: I/O timeout)"},
        {"I/O error",
         {Action::Results, Words({17, 0, 0}), 0},
         Err,
         0,
         "device_read from gpib0,7 failed (error 17: I/O error)"},
        {"locked by another client",
         {Action::Results, Words({11, 0, 0}), 0},
         Err,
         0,
         "device_read from gpib0,7 failed (error 11: device locked by another link)"},
        {"PROC_UNAVAIL", {Action::Accept, {}, 3}, Err, 0, "device_read from gpib0,7: the gateway answers PROC_UNAVAIL"},
        {"more than asked for",
         {Action::Results, Words({0, 4}) + Opaque(std::string(300, 'x')), 0},
         Err,
         0,
         "device_read from gpib0,7: a malformed answer, or more than the 256 bytes asked for"},
        {"neither data nor end",
         {Action::Results, Words({0, 0, 0}), 0},
         Err,
         0,
         "device_read from gpib0,7: an answer with neither data nor an end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.open();
        rig.gateway.set([&c](Gateway& g) {
            g.script = [&c](const Call& call) -> std::optional<Action> {
                if (call.proc == kRead) return c.action;
                return std::nullopt;
            };
        });
        const std::string got = rig.receive(7);
        EXPECT_EQ(rig.driver.ThreadIbsta(), c.ibsta);
        EXPECT_EQ(rig.driver.ibcntl(), c.count);
        EXPECT_EQ(got, std::string("12").substr(0, static_cast<std::size_t>(c.count)));
        EXPECT_EQ(rig.reports, std::vector<std::string>{rig.prefix() + "gpib0: " + c.reason});
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
    }
}

TEST(Vxi11DriverFindLstn, AddressesEachThenAsksForNdac) {
    Rig rig;
    rig.gateway.set([](Gateway& g) { g.listeners = {3, 7}; });
    rig.open();
    std::vector<std::uint16_t> all;
    for (std::uint16_t a = 1; a <= 30; ++a) all.push_back(a);
    EXPECT_EQ(rig.find(all), (std::vector<std::uint16_t>{3, 7}));
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);

    std::vector<std::pair<std::uint32_t, std::string>> docmds;
    for (const auto& d : rig.gateway.callsOf(kDocmd)) {
        EXPECT_EQ(WordAt(d.args, 0), 1u);   // the interface link
        EXPECT_EQ(WordAt(d.args, 20), 1u);  // network order
        docmds.emplace_back(WordAt(d.args, 16), OpaqueAt(d.args, 28));
    }
    ASSERT_EQ(docmds.size(), 91u);
    EXPECT_EQ(docmds[6], std::make_pair(0x020000u, std::string("\x3F\x23")));  // UNL, listen 3
    EXPECT_EQ(docmds[7], std::make_pair(0x020002u, std::string("\0\0", 2)));   // ATN off: standby
    EXPECT_EQ(docmds[8], std::make_pair(0x020001u, std::string("\0\3", 2)));   // NDAC?
    EXPECT_EQ(docmds.back(), std::make_pair(0x020000u, std::string("\x3F")));

    // One too many for the limit ends the search; a secondary address goes with its primary one.
    EXPECT_EQ(rig.find({3, 7, 8}, 1), (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    const std::size_t from = rig.gateway.calls().size();
    EXPECT_EQ(rig.find({0x6003}), (std::vector<std::uint16_t>{0x6003}));
    EXPECT_EQ(OpaqueAt(rig.gateway.callsOf(kDocmd, from)[0].args, 28), "\x3F\x23\x60");

    // A gateway that takes no ATN control keeps ATN to itself: the search goes on, nothing is told.
    rig.gateway.set([](Gateway& g) {
        g.script = [](const Call& c) -> std::optional<Action> {
            if (c.proc == kDocmd && WordAt(c.args, 16) == 0x020002u) return Action{Action::Results, Words({8, 0}), 0};
            return std::nullopt;
        };
    });
    EXPECT_EQ(rig.find({3}), std::vector<std::uint16_t>{3});
    EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
    EXPECT_TRUE(rig.reports.empty());

    // A bus status the gateway does not know: no search.
    rig.gateway.set([](Gateway& g) {
        g.script = [](const Call& c) -> std::optional<Action> {
            if (c.proc == kDocmd && WordAt(c.args, 16) == 0x020001u) return Action{Action::Results, Words({8, 0}), 0};
            return std::nullopt;
        };
    });
    EXPECT_EQ(rig.find({3}), std::vector<std::uint16_t>{});
    EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    EXPECT_EQ(rig.reports,
              std::vector<std::string>{rig.prefix() + "gpib0: device_docmd bus status NDAC on gpib0 failed (error 8: "
                                                      "operation not supported)"});
}

TEST(Vxi11DriverBoard, InterfaceClearRemoteEnableAndOffline) {
    Rig rig;
    rig.gateway.set([](Gateway& g) { g.localError = 8; });
    rig.open();
    EXPECT_EQ(rig.driver.ibsic(0), Cmpl);
    EXPECT_EQ(rig.driver.ibsre(0, 1), Cmpl);
    EXPECT_EQ(rig.driver.ibsre(0, 0), Cmpl);
    EXPECT_EQ(rig.driver.ibsic(1), Err);  // only descriptor 0 is a board
    const auto docmds = rig.gateway.callsOf(kDocmd);
    ASSERT_EQ(docmds.size(), 3u);
    EXPECT_EQ(docmds[0].args.substr(16), Words({0x020010, 1, 0, 0}));
    EXPECT_EQ(docmds[1].args.substr(16), Words({0x020003, 1, 2}) + Opaque(std::string("\0\1", 2)));
    EXPECT_EQ(docmds[2].args.substr(16), Words({0x020003, 1, 2}) + Opaque(std::string("\0\0", 2)));

    rig.send(7, "A");
    rig.send(3, "B");
    const std::size_t from = rig.gateway.calls().size();
    EXPECT_EQ(rig.driver.ibonl(0, 0), Cmpl);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> closing;  // proc, link
    const auto calls = rig.gateway.calls();
    for (std::size_t i = from; i < calls.size(); ++i) closing.emplace_back(calls[i].proc, WordAt(calls[i].args, 0));
    // Links: 1 the interface, 2 device 7, 3 device 3.
    EXPECT_EQ(closing, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                           {kLocal, 3}, {kDestroyLink, 3}, {kLocal, 2}, {kDestroyLink, 2}, {kDestroyLink, 1}}));
    EXPECT_TRUE(rig.reports.empty());  // "not supported" is no failure here
    rig.send(7, "A");
    EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    rig.open();
    EXPECT_EQ(rig.gateway.mapperCalls().size(), 2u);
}

// A channel that breaks while the links are closed ends the closing there.
TEST(Vxi11DriverBoard, OfflineEndsWhereTheChannelBreaks) {
    Rig rig;
    rig.open();
    rig.send(3, "A");
    rig.send(7, "B");
    rig.gateway.set([](Gateway& g) {
        g.script = [](const Call& c) -> std::optional<Action> {
            if (c.proc == kLocal) return Action{Action::CloseMidReply, Words({0}), 0};
            return std::nullopt;
        };
    });
    const std::size_t from = rig.gateway.calls().size();
    EXPECT_EQ(rig.driver.ibonl(0, 0), Cmpl);
    EXPECT_EQ(rig.gateway.calls().size(), from + 1);
    EXPECT_EQ(rig.reports, std::vector<std::string>{
                               rig.prefix() + "gpib0: device_local on gpib0,3: the gateway closed the connection"});
    rig.open();
}

TEST(Vxi11DriverBoard, TheDriverClosesItsLinksWhenItGoes) {
    Gateway gateway;
    {
        Vxi11Driver driver(Vxi11Target{"127.0.0.1", gateway.mapperPort(), "gpib0"});
        ASSERT_EQ(driver.ibfind("GPIB0"), 0);
        driver.Send(0, 7, "A", 1, DABend);
    }
    const auto calls = gateway.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].proc, kLocal);
    EXPECT_EQ(calls[calls.size() - 2].proc, kDestroyLink);
    EXPECT_EQ(calls.back().proc, kDestroyLink);
}

TEST(Vxi11DriverLoss, APeerThatClosesFailsThatCallAndEveryLaterOneAtOnce) {
    struct Case {
        const char* name;
        Action action;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"closed mid-reply",
         {Action::CloseMidReply, Words({0, 4}) + Opaque("1\r\n"), 0},
         "device_read from gpib0,7: the gateway closed the connection"},
        {"a reply to another call",
         {Action::WrongXid, Words({0, 4}) + Opaque("1\r\n"), 0},
         "device_read from gpib0,7: a reply to another call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.open();
        rig.send(7, "Q");
        rig.gateway.set([&c](Gateway& g) {
            g.script = [&c](const Call& call) -> std::optional<Action> {
                if (call.proc == kRead) return c.action;
                return std::nullopt;
            };
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.receive(7), "");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_EQ(rig.reports[0].rfind(rig.prefix() + "gpib0: " + c.reason, 0), 0u) << rig.reports[0];

        const std::size_t seen = rig.gateway.calls().size();
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        EXPECT_EQ(rig.driver.ibcntl(), 0);
        rig.receive(7);
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        EXPECT_EQ(rig.find({3}), std::vector<std::uint16_t>{});
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
        EXPECT_EQ(rig.driver.ibsic(0), Err);
        EXPECT_EQ(rig.driver.ibsre(0, 1), Err);
        EXPECT_EQ(rig.driver.ibonl(0, 1), Err);
        EXPECT_EQ(rig.gateway.calls().size(), seen);
        EXPECT_EQ(rig.reports.size(), 1u);

        // ibfind opens it again, and the device gets a new link.
        rig.gateway.set([](Gateway& g) { g.script = nullptr; });
        rig.open();
        rig.send(7, "Stop\r\n");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
        EXPECT_EQ(rig.gateway.callsOf(kCreateLink, seen).size(), 2u);
    }
}

// The refresh opens the bus again after each loss and meets the same fault:
// its reason goes on standard error once, however often it recurs.
TEST(Vxi11DriverLoss, AFaultThatRecursAfterEachOpeningIsReportedOnce) {
    Rig rig;
    rig.gateway.set([](Gateway& g) {
        g.script = [](const Call& call) -> std::optional<Action> {
            if (call.proc == kRead) return Action{Action::WrongXid, Words({0, 4}) + Opaque("1\r\n"), 0};
            return std::nullopt;
        };
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        rig.open();
        rig.send(7, "Q");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Cmpl);
        EXPECT_EQ(rig.receive(7), "");
        EXPECT_EQ(rig.driver.ThreadIbsta(), Err);
    }
    EXPECT_EQ(rig.reports,
              std::vector<std::string>{rig.prefix() + "gpib0: device_read from gpib0,7: a reply to another call"});
}

// A stream on virtual time whose peer takes every call and never answers.
class SilentStream final : public ByteStream {
public:
    SilentStream(milliseconds& now, std::string& written) : now_(now), written_(written) {}
    StreamResult write(std::string_view data, milliseconds) override {
        written_ += data;
        return {};
    }
    StreamResult read(std::string&, milliseconds timeout) override {
        now_ += timeout;
        return {StreamStatus::TimedOut, {}};
    }

private:
    milliseconds& now_;
    std::string& written_;
};

// Answers its first read with its reply, then falls silent.
class Scripted final : public ByteStream {
public:
    Scripted(std::string reply, milliseconds& now, std::string& written)
        : reply_(std::move(reply)), silent_(now, written) {}
    StreamResult write(std::string_view data, milliseconds t) override {
        xid_ = WordAt(std::string(data), 4);
        return silent_.write(data, t);
    }
    StreamResult read(std::string& in, milliseconds t) override {
        if (reply_.empty()) return silent_.read(in, t);
        const std::string body = Words({xid_, 1, 0, 0, 0, 0}) + reply_;
        in += Words({0x80000000u | static_cast<std::uint32_t>(body.size())}) + body;
        reply_.clear();
        return {};
    }

private:
    std::string reply_;
    SilentStream silent_;
    std::uint32_t xid_ = 0;
};

// The one stream seam test: a socket would only make the wait real. The
// port mapper and create_link answer from a script of bytes.
TEST(Vxi11DriverLoss, APeerThatNeverAnswersFailsWithinTheBound) {
    milliseconds now{0};
    std::string written;
    int opened = 0;
    std::vector<std::string> reports;
    Vxi11Driver driver(
        Vxi11Target{"gateway", 111, "gpib0"}, Vxi11Timeouts{}, [&](std::string_view l) { reports.emplace_back(l); },
        [&](const std::string&, std::uint16_t) {
            ++opened;
            std::string reply = opened == 1 ? Words({1024}) : Words({0, 1, 0, 1024});
            return StreamOpening{std::make_unique<Scripted>(reply, now, written), {}};
        },
        [&] { return now; });
    ASSERT_EQ(driver.ibfind("GPIB0"), 0);
    const milliseconds start = now;
    driver.Send(0, 7, "Stop\r\n", 6, DABend);  // create_link for the device is never answered
    EXPECT_EQ(driver.ThreadIbsta(), Err | Timo);
    EXPECT_EQ(now - start, milliseconds(3000 + 1000));
    EXPECT_EQ(reports,
              std::vector<std::string>{"vxi11:gateway:111/gpib0: create_link to gpib0,7: no reply within 4000 ms"});
    // Out of step: closed, and nothing more is written or waited for.
    const std::size_t bytes = written.size();
    driver.Send(0, 7, "Stop\r\n", 6, DABend);
    EXPECT_EQ(driver.ThreadIbsta(), Err);
    EXPECT_EQ(written.size(), bytes);
    EXPECT_EQ(now - start, milliseconds(4000));
}

// A clock read more than once per call: the reason names the bound waited
// for, not what the clock read at the start, and reads the same each time
// the refresh meets it again.
TEST(Vxi11DriverLoss, ATimeOutIsToldByItsBoundHoweverOftenItRecurs) {
    milliseconds now{0};
    std::string written;
    int opened = 0;
    std::vector<std::string> reports;
    Vxi11Driver driver(
        Vxi11Target{"gateway", 111, "gpib0"}, Vxi11Timeouts{}, [&](std::string_view l) { reports.emplace_back(l); },
        [&](const std::string&, std::uint16_t) {
            // The port mapper, then the core channel, on each opening.
            std::string reply = ++opened % 2 == 1 ? Words({1024}) : Words({0, 1, 0, 1024});
            return StreamOpening{std::make_unique<Scripted>(reply, now, written), {}};
        },
        [&] { return now += milliseconds{1}; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(driver.ibfind("GPIB0"), 0);
        const milliseconds start = now;
        driver.Send(0, 7, "Stop\r\n", 6, DABend);
        EXPECT_EQ(driver.ThreadIbsta(), Err | Timo);
        EXPECT_LE(now - start, milliseconds(3000 + 1000 + 10));
    }
    EXPECT_EQ(reports,
              std::vector<std::string>{"vxi11:gateway:111/gpib0: create_link to gpib0,7: no reply within 4000 ms"});
}

}  // namespace
