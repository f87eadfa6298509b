#include "driver/TraceDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "link/GpibLink.h"
#include "tests/support/ScriptedDevice.h"
#include "sim/SimBus.h"
#include "tests/support/BusTrace.h"

namespace {

using orvane::sim::Call;
using orvane::sim::Fault;

TEST(TraceDriver, WritesOneLinePerTransferAndPassesEveryCallOn) {
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus(clock);
    orvane::sim::ScriptedDevice device;
    bus.attach(7, device);
    std::ostringstream out;
    std::int64_t now = 1700000000'000042;
    orvane::driver::TraceDriver trace(bus, out, [&] { return now++; });
    orvane::link::GpibLink link(trace);

    std::int16_t board = 0;
    ASSERT_EQ(link.BusOpen(board).listeners, (std::vector<std::int16_t>{7}));
    EXPECT_EQ(out.str(), "");  // only transfers are traced

    device.queueReply("1\r\n");
    std::string reply;
    link.CommandSend(7, "Axis1:SB3?");
    link.ReplyReceive(7, reply);
    link.CommandSend(9, "Stop");  // nothing listens at 9
    device.queueReply(std::string("A\x01\x7f\\\n", 5));
    link.CommandSend(7, "Axis1:Position?");
    link.ReplyReceive(7, reply);
    bus.injectFault(Call::Receive, 1, Fault::fail());
    link.ReplyReceive(7, reply);

    EXPECT_EQ(out.str(),
              "1700000000.000042 -> 7 Axis1:SB3?\\r\\n\n"
              "1700000000.000043 <- 7 1\\r\\n\n"
              "1700000000.000044 -> 9 Stop\\r\\n ERR\n"
              "1700000000.000045 -> 7 Axis1:Position?\\r\\n\n"
              "1700000000.000046 <- 7 A\\x01\\x7F\\\\\\n\n"
              "1700000000.000047 <- 7  ERR\n");
    EXPECT_EQ(device.messages().size(), 2u);
    EXPECT_EQ(reply, std::string("A\x01\x7f\\\n", 5));

    // The tests' view of the bus's record reads as this trace, less the times.
    std::vector<std::string> untimed;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) untimed.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(orvane::support::Trace(bus), untimed);
}

// Takes `room` bytes, then fails every write, as a full disk or a pipe without a reader does.
class FillingBuf final : public std::streambuf {
public:
    explicit FillingBuf(std::size_t room) : room_(room) {}
    std::string taken;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t k = std::min(room_, static_cast<std::size_t>(n));
        taken.append(s, k);
        room_ -= k;
        return static_cast<std::streamsize>(k);
    }

private:
    std::size_t room_;
};

// A line the stream cannot take ends the trace, is told once, and changes
// nothing of what the calls do; a stream that takes bytes again later (a
// cleared state) gets no second half of a trace.
TEST(TraceDriver, AFailedLineEndsTheTraceAndTheCallsGoOn) {
    orvane::sim::VirtualClock clock;
    orvane::sim::SimBus bus(clock);
    orvane::sim::ScriptedDevice device;
    bus.attach(7, device);
    const std::string first = "1700000000.000000 -> 7 Axis1:SB3?\\r\\n\n";
    FillingBuf buf(first.size() + 10);
    std::ostream out(&buf);
    int told = 0;
    orvane::driver::TraceDriver trace(
        bus, out, [] { return std::int64_t{1700000000'000000}; }, [&] { ++told; });
    orvane::link::GpibLink link(trace);
    std::int16_t board = 0;
    ASSERT_EQ(link.BusOpen(board).outcome, orvane::link::BusOpenOutcome::Opened);

    std::string reply;
    device.queueReply("1\r\n");
    EXPECT_TRUE(link.CommandSend(7, "Axis1:SB3?"));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(link.ReplyReceive(7, reply));  // its line is cut short
    EXPECT_EQ(reply, "1\r\n");
    EXPECT_EQ(told, 1);
    out.clear();
    device.queueReply("0\r\n");
    EXPECT_TRUE(link.CommandSend(7, "Stop"));
    EXPECT_TRUE(link.ReplyReceive(7, reply));
    EXPECT_EQ(reply, "0\r\n");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(buf.taken, first + "1700000000");
    EXPECT_EQ(device.messages().size(), 2u);
}

}  // namespace
