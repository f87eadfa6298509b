#include "driver/TraceDriver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "link/GpibLink.h"
#include "sim/ScriptedDevice.h"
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

}  // namespace
