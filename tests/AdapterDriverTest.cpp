#include "driver/adapter/AdapterDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orvane::driver;
using std::chrono::milliseconds;

constexpr char kEsc = '\x1B';
// What each firmware answers to ++ver.
constexpr const char* kPrologixVersionLine = "Prologix GPIB-USB Controller version 6.107";
constexpr const char* kAr488VersionLine = "AR488 GPIB controller, ver. 0.53.03, 08/04/2025";

// An adapter behind an in-memory stream, on virtual time: it reads the host's
// lines as the adapters do (ESC keeps the next byte, CR or LF ends a line),
// answers its commands one after another, and time passes only while the
// driver waits for bytes that are not there yet.
struct ScriptedAdapter {
    struct Read {
        std::string bytes;
        std::int64_t delayMs = 0;
        bool eoi = true;
        std::int64_t trickleMs = 0;  // each byte comes this long after the one before
    };

    std::string version = kPrologixVersionLine;
    bool knowsFindLstn = false;                  // an AR488 firmware with ++findlstn
    bool unrecognized = false;                   // answers ++findlstn when it does not know it (AR488)
    std::set<int> listeners;                     // primary addresses that answer a serial poll
    std::int64_t deafUntilMs = 0;                // booting: what comes before is lost
    bool silent = false;                         // answers nothing at all
    bool garbage = false;                        // sends bytes without end, never an EOT
    std::string loseOn;                          // the host line on which the connection breaks
    std::size_t takesBytes = std::string::npos;  // how many more bytes it takes before it hangs
    std::int64_t msPerByte = 0;                  // how long it takes to take each byte
    std::string pollNoise;                       // a line it sends before a serial poll's answer
    std::deque<Read> reads;                      // what each ++read eoi brings

    std::int64_t nowMs = 0;
    std::int64_t busyUntilMs = 0;
    int readTmoMs = 1000;
    bool lost = false;
    int opens = 0;
    std::string openFailure;                           // non-empty: opening the port fails with this message
    std::string written;                               // every byte the host wrote
    std::vector<std::string> lines;                    // the host's lines as the adapter took them
    std::vector<std::string> messages;                 // the data lines, as the device gets them
    std::multimap<std::int64_t, std::string> pending;  // bytes on their way, by arrival time
    std::string line;
    bool escaped = false;

    void answer(const std::string& bytes, std::int64_t afterMs = 0) {
        const std::int64_t at = std::max(nowMs, busyUntilMs) + afterMs;
        busyUntilMs = at;
        pending.emplace(at, bytes);
    }

    void take(const std::string& l) {
        lines.push_back(l);
        if (l == loseOn) lost = true;
        if (nowMs < deafUntilMs || silent) return;
        if (l.rfind("++", 0) != 0) {
            messages.push_back(l);
        } else if (l == "++ver") {
            answer(version + "\r\n");
        } else if (l.rfind("++read_tmo_ms ", 0) == 0) {
            readTmoMs = std::stoi(l.substr(14));
        } else if (l.rfind("++spoll ", 0) == 0) {
            if (listeners.count(std::stoi(l.substr(8)))) {
                answer(pollNoise + "16\r\n");
            } else {
                busyUntilMs = std::max(nowMs, busyUntilMs) + readTmoMs;  // waits out its time-out, sends nothing
            }
        } else if (l == "++findlstn" && knowsFindLstn) {
            std::string found;
            for (int a : listeners) found += (found.empty() ? "" : " ") + std::to_string(a);
            answer(found + "\r\n", 31 * readTmoMs);
        } else if (l == "++read eoi") {
            if (reads.empty()) {
                busyUntilMs = std::max(nowMs, busyUntilMs) + readTmoMs;
                return;
            }
            const Read r = reads.front();
            reads.pop_front();
            if (r.trickleMs > 0) {
                for (char c : r.bytes) answer(std::string(1, c), r.trickleMs);
                if (r.eoi) answer("\x04", r.trickleMs);
                return;
            }
            answer(r.bytes + (r.eoi ? "\x04" : ""), r.delayMs);
        } else if (l == "++findlstn" && unrecognized) {
            answer("Unrecognized command\r\n");
        }
    }

    // Takes what it can of data within timeout; a write cut short waits all of it.
    StreamResult write(std::string_view data, milliseconds timeout) {
        if (lost) return {StreamStatus::Lost, "Input/output error"};
        std::size_t room = takesBytes;
        if (msPerByte > 0) room = std::min(room, static_cast<std::size_t>(timeout.count() / msPerByte));
        const bool cut = data.size() > room;
        if (cut) data = data.substr(0, room);
        if (takesBytes != std::string::npos) takesBytes -= data.size();
        nowMs += cut ? timeout.count() : static_cast<std::int64_t>(data.size()) * msPerByte;
        written.append(data);
        for (char c : data) {
            if (escaped) {
                line += c;
                escaped = false;
            } else if (c == kEsc) {
                escaped = true;
            } else if (c == '\r' || c == '\n') {
                if (!line.empty()) take(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (cut) return {StreamStatus::TimedOut, {}};
        return {};
    }

    StreamResult read(std::string& in, milliseconds timeout) {
        if (lost) return {StreamStatus::Lost, "Input/output error"};
        if (garbage) {
            nowMs += 1;
            in += std::string(64, 'x');
            return {};
        }
        if (!pending.empty() && pending.begin()->first <= nowMs + timeout.count()) {
            nowMs = std::max(nowMs, pending.begin()->first);
            while (!pending.empty() && pending.begin()->first <= nowMs) {
                in += pending.begin()->second;
                pending.erase(pending.begin());
            }
            return {};
        }
        nowMs += timeout.count();
        return {StreamStatus::TimedOut, {}};
    }

    // The host lines from index `from` on.
    std::vector<std::string> linesFrom(std::size_t from) const {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }
};

class ScriptedStream final : public ByteStream {
public:
    explicit ScriptedStream(ScriptedAdapter& adapter) : adapter_(adapter) {}
    StreamResult write(std::string_view data, milliseconds timeout) override { return adapter_.write(data, timeout); }
    StreamResult read(std::string& in, milliseconds timeout) override { return adapter_.read(in, timeout); }

private:
    ScriptedAdapter& adapter_;
};

AdapterTarget Target(AdapterKind kind, AdapterTarget::Transport transport = AdapterTarget::Transport::Serial) {
    AdapterTarget t;
    t.kind = kind;
    t.transport = transport;
    t.serialPort = "/dev/ttyUSB0";
    t.host = "bench-gpib";
    return t;
}

struct Rig {
    explicit Rig(AdapterKind kind, AdapterTarget::Transport transport = AdapterTarget::Transport::Serial)
        : driver(
              Target(kind, transport), AdapterTimeouts{}, [this](std::string_view line) { reports.emplace_back(line); },
              [this]() -> StreamOpening {
                  ++adapter.opens;
                  if (!adapter.openFailure.empty()) return {nullptr, adapter.openFailure};
                  adapter.lost = false;
                  return {std::make_unique<ScriptedStream>(adapter), {}};
              },
              [this] { return milliseconds(adapter.nowMs); }) {
        if (kind == AdapterKind::Ar488) {
            adapter.version = kAr488VersionLine;
            adapter.unrecognized = true;
        }
    }

    // Opens the board; the set-up lines are behind from then on.
    void open() {
        ASSERT_EQ(driver.ibfind("GPIB0"), 0);
        ASSERT_EQ(driver.ThreadIbsta(), Cmpl);
        mark = adapter.lines.size();
    }

    std::vector<std::string> newLines() {
        auto l = adapter.linesFrom(mark);
        mark = adapter.lines.size();
        return l;
    }

    void send(std::int32_t addr, const std::string& text) {
        driver.Send(0, addr, text.data(), static_cast<std::int32_t>(text.size()), DABend);
    }

    std::string receive(std::int32_t addr, std::int32_t count = 256) {
        std::string buffer(static_cast<std::size_t>(count), '\0');
        driver.Receive(0, addr, buffer.data(), count, STOPend);
        buffer.resize(static_cast<std::size_t>(std::clamp(driver.ibcntl(), 0, count)));
        return buffer;
    }

    // FindLstn over padlist; the stored addresses.
    std::vector<std::uint16_t> find(std::vector<std::uint16_t> padlist, std::int32_t limit = 30) {
        padlist.push_back(NOADDR);
        std::vector<std::uint16_t> result(static_cast<std::size_t>(limit) + 1, NOADDR);
        driver.FindLstn(0, padlist.data(), result.data(), limit);
        result.resize(static_cast<std::size_t>(std::clamp(driver.ibcntl(), 0, limit)));
        return result;
    }

    ScriptedAdapter adapter;
    std::vector<std::string> reports;
    AdapterDriver driver;
    std::size_t mark = 0;
};

std::vector<std::uint16_t> OneTo30() {
    std::vector<std::uint16_t> all;
    for (std::uint16_t a = 1; a <= 30; ++a) all.push_back(a);
    return all;
}

TEST(AdapterDriverOpen, SetsEachKindUpAndChecksThatItAnswers) {
    const std::vector<std::string> common = {
        "++mode 1", "++auto 0", "++eoi 1", "++eos 3", "++eot_enable 1", "++eot_char 4", "++read_tmo_ms 3000", "++ver"};
    std::vector<std::string> prologix = {"++ver", "++savecfg 0"};
    prologix.insert(prologix.end(), common.begin(), common.end());
    std::vector<std::string> ar488 = {"++ver"};
    ar488.insert(ar488.end(), common.begin(), common.end());

    Rig p(AdapterKind::Prologix);
    p.open();
    EXPECT_EQ(p.adapter.lines, prologix);
    Rig a(AdapterKind::Ar488);
    a.open();
    EXPECT_EQ(a.adapter.lines, ar488);
    EXPECT_EQ(a.adapter.readTmoMs, 3000);
    EXPECT_TRUE(p.reports.empty());

    // Only "GPIB0" is a board; another name opens nothing.
    Rig other(AdapterKind::Prologix);
    EXPECT_EQ(other.driver.ibfind("GPIB1"), -1);
    EXPECT_EQ(other.driver.ThreadIbsta(), Err);
    EXPECT_EQ(other.adapter.opens, 0);
}

TEST(AdapterDriverOpen, NoBoardWhenThePortFailsOrTheAdapterIsSilent) {
    Rig refused(AdapterKind::Prologix);
    refused.adapter.openFailure = "Permission denied";
    EXPECT_EQ(refused.driver.ibfind("GPIB0"), -1);
    EXPECT_EQ(refused.driver.ThreadIbsta(), Err);
    EXPECT_EQ(refused.reports, std::vector<std::string>{"prologix:/dev/ttyUSB0: Permission denied"});

    Rig silent(AdapterKind::Prologix, AdapterTarget::Transport::Tcp);
    silent.adapter.silent = true;
    EXPECT_EQ(silent.driver.ibfind("GPIB0"), -1);
    EXPECT_EQ(silent.driver.ThreadIbsta(), Err);
    EXPECT_LE(silent.adapter.nowMs, 3000);
    ASSERT_EQ(silent.reports.size(), 1u);
    EXPECT_EQ(silent.reports[0].rfind("prologix:tcp:bench-gpib:1234: ", 0), 0u);
    // Once closed, nothing works until it opens.
    silent.send(7, "Stop\r\n");
    EXPECT_EQ(silent.driver.ThreadIbsta(), Err);
}

TEST(AdapterDriverOpen, WaitsForAnAr488ToBootOnItsSerialPortOnly) {
    Rig ar488(AdapterKind::Ar488);
    ar488.adapter.deafUntilMs = 2200;
    ar488.open();
    EXPECT_EQ(ar488.adapter.readTmoMs, 3000);  // the set-up came after the boot
    EXPECT_GE(ar488.adapter.nowMs, 2200);
    // The answers to the ++ver asked during the boot are not taken for a reply later.
    ar488.adapter.reads.push_back({"1\r\n"});
    EXPECT_EQ(ar488.receive(7), "1\r\n");

    // A version line left in the port from before is no sign that the boot is over.
    Rig stale(AdapterKind::Ar488);
    stale.adapter.deafUntilMs = 2200;
    stale.adapter.pending.emplace(0, std::string(kAr488VersionLine) + "\r\n");
    stale.open();
    EXPECT_EQ(stale.adapter.readTmoMs, 3000);

    Rig never(AdapterKind::Ar488);
    never.adapter.silent = true;
    EXPECT_EQ(never.driver.ibfind("GPIB0"), -1);
    EXPECT_LE(never.adapter.nowMs, 3000 + 500);

    // Over TCP nothing resets: no boot window.
    Rig tcp(AdapterKind::Ar488, AdapterTarget::Transport::Tcp);
    tcp.adapter.deafUntilMs = 2200;
    EXPECT_EQ(tcp.driver.ibfind("GPIB0"), -1);
}

TEST(AdapterDriverSend, EscapesTheAdaptersBytesAndEndsWithLf) {
    Rig b(AdapterKind::Prologix);
    b.open();
    const std::size_t from = b.adapter.written.size();
    b.send(7, "Stop\r\n");
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(b.driver.ibcntl(), 6);
    b.send(7, std::string("a+b\x1b", 4));
    EXPECT_EQ(b.adapter.written.substr(from), std::string("++addr 7\nStop\x1b\r\x1b\n\na\x1b+b\x1b\x1b\n"));
    EXPECT_EQ(b.adapter.messages, (std::vector<std::string>{"Stop\r\n", std::string("a+b\x1b", 4)}));
}

TEST(AdapterDriverSend, NamesTheAddressOnlyWhenItChanges) {
    Rig b(AdapterKind::Prologix);
    b.open();
    b.send(7, "A");
    b.send(7, "B");
    b.adapter.reads.push_back({"1\r\n"});
    b.receive(7);
    b.send(3, "C");
    b.send(0x6103, "D");  // secondary address 97
    EXPECT_EQ(b.newLines(),
              (std::vector<std::string>{"++addr 7", "A", "B", "++read eoi", "++addr 3", "C", "++addr 3 97", "D"}));
    b.send(31, "E");  // no GPIB address
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    EXPECT_EQ(b.driver.ibcntl(), 0);
}

TEST(AdapterDriverReceive, ReadsToTheEndAndHandsOutWhatDidNotFit) {
    Rig b(AdapterKind::Prologix);
    b.open();
    b.adapter.reads.push_back({"1\r\n"});
    EXPECT_EQ(b.receive(7), "1\r\n");
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl | End);

    b.adapter.reads.push_back({"ABCDEFGH"});
    EXPECT_EQ(b.receive(7, 5), "ABCDE");
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(b.receive(7, 5), "FGH");
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl | End);
    EXPECT_EQ(b.newLines(), (std::vector<std::string>{"++addr 7", "++read eoi", "++read eoi"}));

    // A Send, or another address, drops the rest.
    b.adapter.reads.push_back({"ABCDEFGH"});
    b.adapter.reads.push_back({"2\r\n"});
    b.adapter.reads.push_back({"WXYZ"});
    b.adapter.reads.push_back({"3\r\n"});
    EXPECT_EQ(b.receive(7, 5), "ABCDE");
    b.send(7, "Q");
    EXPECT_EQ(b.receive(7), "2\r\n");
    EXPECT_EQ(b.receive(7, 2), "WX");
    EXPECT_EQ(b.receive(3), "3\r\n");
}

TEST(AdapterDriverReceive, TimesOutAndIsNotFooledByTheLateReply) {
    Rig b(AdapterKind::Prologix);
    b.open();
    const std::int64_t start = b.adapter.nowMs;
    b.adapter.reads.push_back({"1\r\n", 4000 + 10});  // after the adapter's 3000 ms and the grace
    b.adapter.reads.push_back({"2\r\n"});
    EXPECT_EQ(b.receive(7), "");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err | Timo);
    EXPECT_EQ(b.adapter.nowMs - start, 4000);
    b.send(7, "Axis1:SB3?");
    EXPECT_EQ(b.receive(7), "2\r\n");

    // What the adapter got before its own time-out comes without EOT.
    b.adapter.reads.push_back({"12", 0, false});
    b.adapter.reads.push_back({"4\r\n"});
    EXPECT_EQ(b.receive(7), "");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err | Timo);
    EXPECT_EQ(b.receive(7), "4\r\n");
}

TEST(AdapterDriverReceive, GarbageWithoutAnEndTimesOutWithinTheBound) {
    Rig b(AdapterKind::Prologix);
    b.open();
    const std::int64_t start = b.adapter.nowMs;
    b.adapter.garbage = true;
    EXPECT_EQ(b.receive(7), "");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err | Timo);
    EXPECT_LE(b.adapter.nowMs - start, 4000 + 10);
    // The drain before the next question counts against the same bound.
    const std::int64_t next = b.adapter.nowMs;
    b.receive(7);
    EXPECT_EQ(b.driver.ThreadIbsta(), Err | Timo);
    EXPECT_LE(b.adapter.nowMs - next, 4000 + 10);
}

// However slowly the adapter takes the commands or sends a reply without
// its end, a whole Receive is given up 4000 ms after it began.
TEST(AdapterDriverReceive, ATricklingReplyAfterSlowCommandsEndsWithinTheBound) {
    Rig b(AdapterKind::Prologix);
    b.open();
    b.adapter.msPerByte = 50;  // "++addr 7" and "++read eoi": 1000 ms
    b.adapter.reads.push_back({std::string(100, '1'), 0, false, 100});
    const std::int64_t start = b.adapter.nowMs;
    EXPECT_EQ(b.receive(7), "");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err | Timo);
    EXPECT_EQ(b.adapter.nowMs - start, 4000);
}

struct SearchCase {
    const char* name;
    AdapterKind kind;
    bool knowsFindLstn;
    bool unrecognized;
    std::set<int> listeners;
    std::vector<std::uint16_t> padlist;
    std::int32_t limit;
    std::vector<std::uint16_t> found;
    std::int32_t ibsta;
    bool asksFindLstn;
    bool polls;
    bool saysWhy = false;  // a search that could not run to its end says why
};

TEST(AdapterDriverFindLstn, FindsTheListenersEachWay) {
    const std::vector<SearchCase> cases = {
        {"prologix polls", AdapterKind::Prologix, false, false, {3, 7}, OneTo30(), 30, {3, 7}, Cmpl, false, true},
        {"padlist order", AdapterKind::Prologix, false, false, {3, 7}, {7, 5, 3}, 30, {7, 3}, Cmpl, false, true},
        {"none", AdapterKind::Prologix, false, false, {}, OneTo30(), 30, {}, Cmpl, false, true},
        {"ar488 findlstn", AdapterKind::Ar488, true, true, {3, 7, 12}, {12, 3, 4}, 30, {12, 3}, Cmpl, true, false},
        {"ar488 unrecognized", AdapterKind::Ar488, false, true, {3, 7}, OneTo30(), 30, {3, 7}, Cmpl, true, true},
        // Its answer may yet come and be taken for a poll's: no search rather than a wrong one.
        {"ar488 silent on it", AdapterKind::Ar488, false, false, {3, 7}, OneTo30(), 30, {}, Err, true, false, true},
        {"more than limit", AdapterKind::Prologix, false, false, {3, 7, 12}, OneTo30(), 2, {3, 7}, Err, false, true},
        {"ar488 more than limit", AdapterKind::Ar488, true, true, {3, 7, 12}, OneTo30(), 2, {3, 7}, Err, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig b(c.kind);
        b.adapter.knowsFindLstn = c.knowsFindLstn;
        b.adapter.unrecognized = c.unrecognized;
        b.adapter.listeners = c.listeners;
        b.open();
        const std::int64_t start = b.adapter.nowMs;
        EXPECT_EQ(b.find(c.padlist, c.limit), c.found);
        EXPECT_EQ(b.driver.ThreadIbsta(), c.ibsta);
        const auto lines = b.newLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "++read_tmo_ms 50");
        EXPECT_EQ(lines.back(), "++read_tmo_ms 3000");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "++findlstn"), c.asksFindLstn ? 1 : 0);
        EXPECT_EQ(
            std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("++spoll", 0) == 0; }),
            c.polls);
        // The short time-out, not 3000 ms, per silent address; and a bounded wait for ++findlstn.
        EXPECT_LE(b.adapter.nowMs - start, 31 * 50 + 1000 + 31 * 50);
        EXPECT_EQ(b.adapter.readTmoMs, 3000);
        EXPECT_EQ(b.reports.size(), c.saysWhy ? 1u : 0u);
    }
}

// Each way a search cannot run to its end says why, in one line; a
// connection lost in the search says so once, as the loss.
TEST(AdapterDriverFindLstn, ASearchThatFailsSaysWhy) {
    struct Case {
        const char* name;
        AdapterKind kind;
        bool knowsFindLstn;
        bool silent;  // from the search on
        std::string loseOn;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"ar488 silent on ++findlstn",
         AdapterKind::Ar488,
         false,
         false,
         {},
         "ar488:/dev/ttyUSB0: the adapter does not answer ++findlstn within 2550 ms"},
        {"a poll never ends",
         AdapterKind::Prologix,
         false,
         true,
         {},
         "prologix:/dev/ttyUSB0: the adapter does not answer ++ver after ++spoll 3 within 1050 ms"},
        {"lost in a poll", AdapterKind::Prologix, false, false, "++spoll 3",
         "prologix:/dev/ttyUSB0: Input/output error"},
        {"lost at ++findlstn", AdapterKind::Ar488, true, false, "++findlstn", "ar488:/dev/ttyUSB0: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig b(c.kind);
        b.adapter.knowsFindLstn = c.knowsFindLstn;
        b.adapter.unrecognized = false;
        b.adapter.listeners = {3};
        b.open();
        b.adapter.silent = c.silent;
        b.adapter.loseOn = c.loseOn;
        b.find({3, 7});
        EXPECT_EQ(b.driver.ThreadIbsta(), Err);
        EXPECT_EQ(b.reports, std::vector<std::string>{c.report});
    }
}

TEST(AdapterDriverFindLstn, PollsASecondaryAddressWithBothParts) {
    Rig b(AdapterKind::Ar488);
    b.adapter.knowsFindLstn = true;
    b.adapter.listeners = {3};
    b.open();
    EXPECT_EQ(b.find({0x6003, 0x6004}), (std::vector<std::uint16_t>{0x6003}));
    const auto lines = b.newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "++spoll 3 96"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "++findlstn"), 0);
}

TEST(AdapterDriverLoss, FailsAtOnceAndEveryLaterCallTooUntilOpenedAgain) {
    Rig b(AdapterKind::Ar488);
    b.open();
    b.adapter.loseOn = "++read eoi";
    const std::int64_t start = b.adapter.nowMs;
    b.receive(7);
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    EXPECT_EQ(b.driver.ibcntl(), 0);
    EXPECT_EQ(b.adapter.nowMs, start);
    EXPECT_EQ(b.reports, std::vector<std::string>{"ar488:/dev/ttyUSB0: Input/output error"});

    const std::size_t written = b.adapter.written.size();
    b.send(7, "Stop\r\n");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    EXPECT_EQ(b.driver.ibcntl(), 0);
    b.receive(7);
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    b.find(OneTo30());
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    EXPECT_EQ(b.driver.ibcntl(), 0);
    EXPECT_EQ(b.driver.ibsic(0), Err);
    EXPECT_EQ(b.driver.ibsre(0, 1), Err);
    EXPECT_EQ(b.driver.ibonl(0, 1), Err);
    EXPECT_EQ(b.adapter.written.size(), written);
    EXPECT_EQ(b.adapter.nowMs, start);
    EXPECT_EQ(b.reports.size(), 1u);

    b.adapter.loseOn.clear();
    b.open();
    EXPECT_EQ(b.adapter.opens, 2);
    b.send(7, "Stop\r\n");
    EXPECT_EQ(b.newLines(), (std::vector<std::string>{"++addr 7", "Stop\r\n"}));  // the address is named afresh
}

TEST(AdapterDriverLoss, AWriteThatFindsTheConnectionGoneFailsTheCall) {
    Rig b(AdapterKind::Prologix);
    b.open();
    b.adapter.lost = true;
    b.send(7, "Stop\r\n");
    EXPECT_EQ(b.driver.ThreadIbsta(), Err);
    EXPECT_EQ(b.driver.ibcntl(), 0);
    EXPECT_EQ(b.reports, std::vector<std::string>{"prologix:/dev/ttyUSB0: Input/output error"});
    EXPECT_EQ(b.driver.ibsic(0), Err);
    EXPECT_EQ(b.reports.size(), 1u);
}

// A write that does not go out in time leaves a line cut short in the
// adapter, which the next bytes would complete as data for the device (a
// motion line with a Stop at its end): the Send has failed, with nothing
// passed on to the device, and the connection is given up. Where the adapter
// takes bytes slowly, the address and the line share the Send's 1000 ms.
TEST(AdapterDriverLoss, ALineCutShortFailsTheSendAndGivesTheConnectionUp) {
    struct Case {
        const char* name;
        std::size_t takesBytes;
        std::int64_t msPerByte;
        std::int64_t took;
    };
    const std::size_t addr = std::string("++addr 7\n").size();
    const std::vector<Case> cases = {
        {"two bytes of the line", addr + 2, 0, 1000},
        {"none of the line", addr, 0, 1000},
        {"nothing", 0, 0, 1000},
        {"a byte each 50 ms", std::string::npos, 50, 1000},  // the address 450 ms, the line cut at 1000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig b(AdapterKind::Prologix);
        b.open();
        b.adapter.takesBytes = c.takesBytes;
        b.adapter.msPerByte = c.msPerByte;
        const std::int64_t start = b.adapter.nowMs;
        b.send(7, "Axis1:Pulse 99999999:GO CW\r\n");
        EXPECT_EQ(b.driver.ThreadIbsta(), Err);
        EXPECT_EQ(b.driver.ibcntl(), 0);
        EXPECT_EQ(b.adapter.nowMs - start, c.took);
        EXPECT_EQ(b.reports,
                  std::vector<std::string>{"prologix:/dev/ttyUSB0: the adapter did not take a line within 1000 ms"});
        b.adapter.takesBytes = std::string::npos;
        b.adapter.msPerByte = 0;
        const std::string written = b.adapter.written;
        b.send(7, "Stop\r\n");
        EXPECT_EQ(b.driver.ThreadIbsta(), Err);
        EXPECT_EQ(b.adapter.written, written);
        EXPECT_TRUE(b.adapter.messages.empty());
    }

    // Slow, but within the bound: the line goes.
    Rig b(AdapterKind::Prologix);
    b.open();
    b.adapter.msPerByte = 10;
    const std::int64_t start = b.adapter.nowMs;
    b.send(7, "Stop\r\n");
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl);
    EXPECT_EQ(b.driver.ibcntl(), 6);
    EXPECT_EQ(b.adapter.nowMs - start,
              10 * static_cast<std::int64_t>(std::string("++addr 7\nStop\x1b\r\x1b\n\n").size()));
    EXPECT_EQ(b.adapter.messages, std::vector<std::string>{"Stop\r\n"});
}

// A line that is neither a status byte nor the version line (noise on the
// port) neither ends a poll nor shifts the next poll's answers.
TEST(AdapterDriverFindLstn, NoiseInAPollEndsNothing) {
    Rig b(AdapterKind::Prologix);
    b.adapter.listeners = {3, 7};
    b.adapter.pollNoise = "junk\r\n";
    b.open();
    EXPECT_EQ(b.find(OneTo30()), (std::vector<std::uint16_t>{3, 7}));
    EXPECT_EQ(b.driver.ThreadIbsta(), Cmpl);
}

TEST(AdapterDriverBoard, RemoteEnableInterfaceClearAndOffline) {
    Rig p(AdapterKind::Prologix);
    p.open();
    EXPECT_EQ(p.driver.ibsre(0, 1), Cmpl);
    EXPECT_EQ(p.driver.ibsre(0, 0), Cmpl);
    EXPECT_EQ(p.driver.ibsic(0), Cmpl);
    EXPECT_EQ(p.driver.ibonl(0, 1), Cmpl);
    EXPECT_EQ(p.newLines(), std::vector<std::string>{"++ifc"});  // a Prologix has no REN command

    Rig a(AdapterKind::Ar488);
    a.open();
    EXPECT_EQ(a.driver.ibsre(0, 1), Cmpl);
    EXPECT_EQ(a.driver.ibsre(0, 0), Cmpl);
    EXPECT_EQ(a.driver.ibsic(1), Err);  // only descriptor 0 is a board
    EXPECT_EQ(a.driver.ibonl(0, 0), Cmpl);
    EXPECT_EQ(a.newLines(), (std::vector<std::string>{"++ren 1", "++ren 0", "++loc"}));
    a.send(7, "Stop\r\n");
    EXPECT_EQ(a.driver.ThreadIbsta(), Err);  // offline closed the port
    a.open();
    EXPECT_EQ(a.adapter.opens, 2);
}

}  // namespace
