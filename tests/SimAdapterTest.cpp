// The simulated adapter's firmware as a byte machine on the simulated bus:
// what the host's bytes make of the bus calls and what the host hears back.
#include "sim/adapter/SimAdapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Clock.h"
#include "tests/support/ScriptedDevice.h"
#include "sim/SimBus.h"
#include "sim/VelmoraController.h"

namespace {

using namespace orvane;
using sim::AdapterFault;
using sim::Call;
using sim::FaultOn;
using Firmware = orvane::driver::AdapterKind;

constexpr char kEsc = 0x1B;
constexpr char kEot = 4;

// The set-up the adapter driver sends to a Prologix.
const std::string kSetUp =
    "++savecfg 0\n++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 4\n++read_tmo_ms 200\n";

class SimAdapterTest : public testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    sim::ScriptedDevice device;

    sim::SimAdapter make(Firmware firmware) {
        bus.attach(7, device);
        sim::SimAdapter adapter(bus, firmware, [this](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); });
        bus.clearCalls();
        return adapter;
    }

    // The bus calls of one kind, as the record shows them.
    std::vector<std::string> callsOf(Call call) const {
        std::vector<std::string> lines;
        for (const auto& c : bus.calls())
            if (c.call == call) lines.push_back(c.str());
        return lines;
    }
    // The calls that act on the bus, without the status and count reads after them.
    std::vector<std::string> busActions() const {
        std::vector<std::string> lines;
        for (const auto& c : bus.calls())
            if (c.call != Call::ThreadIbsta && c.call != Call::ibcntl) lines.push_back(c.str());
        return lines;
    }
};

TEST_F(SimAdapterTest, SetUpCommandsAreSilentAndTakeEffect) {
    auto adapter = make(Firmware::Prologix);
    EXPECT_EQ(adapter.take(kSetUp + "++addr 7\n"), "");
    sim::AdapterSettings expected = sim::DefaultSettings(Firmware::Prologix);
    expected.eos = 3;
    expected.eotEnable = true;
    expected.eotChar = 4;
    expected.readTimeoutMs = 200;
    expected.saveConfig = false;
    expected.pad = 7;
    EXPECT_EQ(adapter.settings(), expected);
    EXPECT_EQ(bus.receiveTimeoutMs(), 200u);
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(SimAdapterTest, PowerOnDefaultsAndTheirQueries) {
    auto adapter = make(Firmware::Prologix);
    EXPECT_EQ(bus.receiveTimeoutMs(), 500u);
    EXPECT_EQ(adapter.take("++eos\r\n++eoi\r\n++auto\r\n++read_tmo_ms\r\n++addr\r\n"), "0\r\n1\r\n0\r\n500\r\n0\r\n");
    auto ar488 = make(Firmware::Ar488);
    EXPECT_EQ(bus.receiveTimeoutMs(), 1200u);
}

TEST_F(SimAdapterTest, OutOfRangeSettingsAreIgnored) {
    auto adapter = make(Firmware::Prologix);
    const auto before = adapter.settings();
    EXPECT_EQ(adapter.take("++read_tmo_ms 0\n++read_tmo_ms 3001\n++eos 4\n++addr 31\n++addr 5 95\n++eoi x\n"), "");
    EXPECT_EQ(adapter.settings(), before);
    adapter.take("++addr 5 96\n");
    EXPECT_EQ(adapter.settings().pad, 5);
    EXPECT_EQ(adapter.settings().sad, 96);
}

TEST_F(SimAdapterTest, DataLinesReachTheDeviceUnescapedWithEosAndEoi) {
    struct Case {
        const char* name;
        std::string settings;
        std::string host;
        std::string sent;  // the bus's record of the Send
    };
    const std::string esc(1, kEsc);
    const std::vector<Case> cases{
        {"escaped line end, nothing appended, EOI", "++eos 3\n", "Stop" + esc + "\r" + esc + "\n\n",
         R"(Send 0 7 "Stop\r\n" 6 2)"},
        {"CR LF appended", "++eos 0\n", "Stop\r\n", R"(Send 0 7 "Stop\r\n" 6 2)"},
        {"CR appended", "++eos 1\n", "Stop\n", R"(Send 0 7 "Stop\r" 5 2)"},
        {"LF appended", "++eos 2\n", "Stop\r", R"(Send 0 7 "Stop\n" 5 2)"},
        {"no EOI", "++eos 3\n++eoi 0\n", "Stop\n", R"(Send 0 7 "Stop" 4 0)"},
        {"escaped ESC and plus", "++eos 3\n", esc + "+" + esc + "+x" + esc + esc + "\n", R"(Send 0 7 "++x\x1B" 4 2)"},
        {"a lone plus is data", "++eos 3\n", "+5\n", R"(Send 0 7 "+5" 2 2)"},
        {"secondary address", "++eos 3\n++addr 7 96\n", "Stop\n", R"(Send 0 24583 "Stop" 4 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = make(Firmware::Prologix);
        adapter.take(c.settings);
        if (c.settings.find("++addr") == std::string::npos) adapter.take("++addr 7\n");
        bus.clearCalls();
        EXPECT_EQ(adapter.take(c.host), "");
        EXPECT_EQ(callsOf(Call::Send), std::vector<std::string>{c.sent});
    }
}

TEST_F(SimAdapterTest, LinesMayArriveInPiecesAndEmptyLinesAreIgnored) {
    auto adapter = make(Firmware::Prologix);
    adapter.take("++addr 7\n++eos 3\n");
    const std::string host = std::string("\r\n\nPos") + kEsc;
    for (const std::string& piece : {host, std::string("\r") + "ition?" + kEsc, std::string("\n\r\n")})
        EXPECT_EQ(adapter.take(piece), "");
    EXPECT_EQ(device.messages(), std::vector<std::string>{"Pos\rition?\n"});
}

// A line over the bound is held no further than the bound and dropped
// whole; the adapter takes up again with the line after its end.
TEST_F(SimAdapterTest, AnOverlongLineIsDroppedAndTheNextLineIsTaken) {
    constexpr std::size_t kMax = sim::SimAdapter::kMaxLine;
    const std::string esc(1, kEsc);
    struct Case {
        const char* name;
        std::string line;  // with its end
        std::vector<std::string> messages;
        std::string heard;
    };
    const std::vector<Case> cases{
        {"data at the bound", std::string(kMax, 'x') + "\n", {std::string(kMax, 'x'), "Next"}, ""},
        {"data one over", std::string(kMax + 1, 'x') + "\n", {"Next"}, ""},
        {"data far over", std::string(4 * kMax, 'x') + "\r\n", {"Next"}, ""},
        {"an escaped line end inside is no end", std::string(kMax + 1, 'x') + esc + "\nStop\n", {"Next"}, ""},
        {"a command", "++" + std::string(2 * kMax, ' ') + "ver\n", {"Next"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ScriptedDevice fresh;
        bus.detach(7);
        bus.attach(7, fresh);
        sim::SimAdapter adapter(bus, Firmware::Prologix, {});
        adapter.take("++addr 7\n++eos 3\n");
        std::string heard;
        for (std::size_t at = 0; at < c.line.size(); at += 4096) {
            heard += adapter.take(std::string_view(c.line).substr(at, 4096));
            ASSERT_LE(adapter.lineHeld(), kMax);
        }
        heard += adapter.take("Next\n");
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(fresh.messages(), c.messages);
    }
}

TEST_F(SimAdapterTest, DataWhereNothingListensIsLost) {
    auto adapter = make(Firmware::Prologix);
    EXPECT_EQ(adapter.take("++addr 9\nStop\n++ver\n"), "Prologix GPIB-USB Controller version 6.107\r\n");
    ASSERT_EQ(bus.calls().size(), 1u);
    EXPECT_TRUE(bus.calls()[0].ibsta & driver::Err);
}

TEST_F(SimAdapterTest, ReadPassesTheReplyRawWithEotAtEnd) {
    auto adapter = make(Firmware::Prologix);
    adapter.take(kSetUp + "++addr 7\n");
    device.output() = "12\r\n";
    EXPECT_EQ(adapter.take("++read eoi\n"), std::string("12\r\n") + kEot);
    adapter.take("++eot_enable 0\n");
    device.output() = "34\r\n";
    EXPECT_EQ(adapter.take("++read eoi\n"), "34\r\n");
}

TEST_F(SimAdapterTest, ReadTimeOutSendsWhatCameAndNoEot) {
    auto adapter = make(Firmware::Prologix);
    adapter.take(kSetUp + "++addr 7\n");
    bus.injectFault(Call::Receive, 2, sim::Fault::fail());
    device.output() = std::string(5000, 'x');  // more than one Receive takes
    EXPECT_EQ(adapter.take("++read eoi\n"), std::string(4096, 'x'));
    clock.advanceUs(-clock.nowUs());
    device.output().clear();
    EXPECT_EQ(adapter.take("++read eoi\n"), "");
    EXPECT_EQ(clock.nowUs(), 200'000);  // the time-out set by ++read_tmo_ms, on the bus
}

TEST_F(SimAdapterTest, RepliesSetLateWaitOnTheBusBeforeEveryRead) {
    auto adapter = make(Firmware::Prologix);
    adapter.take(kSetUp + "++addr 7\n");
    adapter.setReplyDelay(200);
    const auto waitedUs = [this, &adapter](const std::string& host, const std::string& answer) {
        const auto before = clock.nowUs();
        EXPECT_EQ(adapter.take(host), answer) << host;
        return clock.nowUs() - before;
    };
    device.output() = "12\r\n";
    EXPECT_EQ(waitedUs("++read eoi\n", std::string("12\r\n") + kEot), 200'000);
    // A data line and the adapter's own answers are not held back.
    EXPECT_EQ(waitedUs("Stop\n++ver\n", "Prologix GPIB-USB Controller version 6.107\r\n"), 0);
    // The read after a write on ++auto 1 is a read too.
    device.queueReply("0\r\n");
    EXPECT_EQ(waitedUs("++auto 1\nMotionAll?\n", std::string("0\r\n") + kEot), 200'000);
}

TEST_F(SimAdapterTest, ReadAfterWriteOnAuto) {
    auto adapter = make(Firmware::Prologix);
    adapter.take(kSetUp + "++addr 7\n++auto 1\n");
    device.queueReply("0\r\n");
    EXPECT_EQ(adapter.take("MotionAll?\n"), std::string("0\r\n") + kEot);
}

TEST_F(SimAdapterTest, AVelmoraControllerAnswersThroughTheAdapter) {
    sim::VelmoraController controller(clock);
    bus.attach(3, controller);
    sim::SimAdapter adapter(bus, Firmware::Ar488, [this](std::uint32_t ms) { bus.setReceiveTimeoutMs(ms); });
    const std::string esc(1, kEsc);
    adapter.take("++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 4\n++addr 3\n");
    EXPECT_EQ(adapter.take("MotionAll?" + esc + "\r" + esc + "\n\n++read eoi\n"), std::string("0\r\n") + kEot);
}

TEST_F(SimAdapterTest, SerialPollAnswersOrStaysSilentForItsTimeOut) {
    sim::ScriptedDevice secondary;
    bus.attach(0x6005, secondary);  // primary 5, secondary 96
    auto adapter = make(Firmware::Prologix);
    adapter.take("++read_tmo_ms 50\n");
    struct Case {
        const char* command;
        const char* answer;
        std::int64_t waitedUs;
    };
    const std::vector<Case> cases{
        {"++spoll 7\n", "0\r\n", 0},
        {"++spoll 9\n", "", 50'000},
        {"++spoll 5 96\n", "0\r\n", 0},
        {"++spoll 5\n", "", 50'000},
        {"++spoll 9\n++ver\n", "Prologix GPIB-USB Controller version 6.107\r\n", 50'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto before = clock.nowUs();
        EXPECT_EQ(adapter.take(c.command), c.answer);
        EXPECT_EQ(clock.nowUs() - before, c.waitedUs);
    }
}

TEST_F(SimAdapterTest, CommandsOfOneFirmwareOnly) {
    sim::ScriptedDevice other;
    bus.attach(12, other);
    struct Case {
        Firmware firmware;
        const char* command;
        const char* answer;
        std::vector<std::string> calls;  // the bus calls it makes, ibsta and ibcntl left out
    };
    const std::vector<Case> cases{
        {Firmware::Ar488,
         "++findlstn\n",
         "7 12\r\n",
         {"FindLstn 0 {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,"
          "19,20,21,22,23,24,25,26,27,28,29,30,65535} 64"}},
        {Firmware::Prologix, "++findlstn\n", "", {}},
        {Firmware::Ar488, "++ren 1\n", "", {"ibsre 0 1"}},
        {Firmware::Ar488, "++ren 0\n", "", {"ibsre 0 0"}},
        {Firmware::Prologix, "++ren 1\n", "", {}},
        {Firmware::Ar488, "++bogus\n", "Unrecognized command\r\n", {}},
        {Firmware::Prologix, "++bogus\n", "", {}},
        {Firmware::Ar488, "++ver\n", "AR488 GPIB controller, ver. 0.53.03, 08/04/2025\r\n", {}},
        {Firmware::Prologix, "++savecfg 0\n++savecfg\n", "0\r\n", {}},
        {Firmware::Ar488, "++ifc\n", "", {"ibsic 0"}},
        {Firmware::Prologix, "++ifc\n++loc\n", "", {"ibsic 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(orvane::driver::AdapterKindName(c.firmware)) + " " + c.command);
        auto adapter = make(c.firmware);
        EXPECT_EQ(adapter.take(c.command), c.answer);
        EXPECT_EQ(busActions(), c.calls);
    }
}

TEST_F(SimAdapterTest, FindLstnOnAnEmptyBusAnswersAnEmptyLine) {
    bus.detach(7);
    sim::SimAdapter adapter(bus, Firmware::Ar488, {});
    EXPECT_EQ(adapter.take("++findlstn\n"), "\r\n");
}

TEST_F(SimAdapterTest, FaultsFallOnTheNthCommandOfTheirKind) {
    struct Case {
        const char* name;
        FaultOn on;
        int nth;
        AdapterFault fault;
        std::string answer;
        bool dropped;
    };
    const std::string reply = std::string("12\r\n") + kEot;
    const std::string ver = "Prologix GPIB-USB Controller version 6.107\r\n";
    const std::vector<Case> cases{
        {"garbage on the second read", FaultOn::Read, 2, AdapterFault::garbage("\xff?"), ver + reply + ver + "\xff?",
         false},
        {"silent on the first read", FaultOn::Read, 1, AdapterFault::silent(), ver + ver + reply, false},
        {"drop after part of the reply", FaultOn::Read, 1, AdapterFault::drop(2), ver + "12", true},
        {"silent on the third command", FaultOn::AnyCommand, 3, AdapterFault::silent(), ver + reply + reply, false},
        {"drop at the first command", FaultOn::AnyCommand, 1, AdapterFault::drop(), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = make(Firmware::Prologix);
        adapter.take(kSetUp + "++addr 7\n");
        adapter.injectFault(c.on, c.nth, c.fault);
        // Two exchanges of a version query and a read.
        std::string heard;
        for (int i = 0; i < 2; ++i) {
            device.output() = "12\r\n";
            heard += adapter.take("++ver\n++read eoi\n");
        }
        EXPECT_EQ(heard, c.answer);
        EXPECT_EQ(adapter.dropped(), c.dropped);
        adapter.connected();
        EXPECT_FALSE(adapter.dropped());
        EXPECT_EQ(adapter.take("++ver\n"), ver);
    }
}

TEST_F(SimAdapterTest, ANewConnectionForgetsAPartLineButKeepsTheSettings) {
    auto adapter = make(Firmware::Prologix);
    adapter.take("++addr 7\n++eos 3\nSto");
    adapter.connected();
    adapter.take("Stop\n");
    EXPECT_EQ(device.messages(), std::vector<std::string>{"Stop"});
}

}  // namespace
