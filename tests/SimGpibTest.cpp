// The simulated GPIB library through the real loader: the calls the link
// makes reach the simulated controllers at the addresses of its setting, and
// every line and reply lands in its record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "driver/vendor/VendorDriver.h"
#include "link/GpibLink.h"
#include "tests/fake_gpib/FakeGpibControl.h"
#include "tests/sim_gpib/SimGpibRecord.h"

namespace {

using orvane::driver::VendorDriver;
using orvane::link::BusOpenOutcome;
using orvane::link::GpibLink;
using Lines = std::vector<std::string>;

// Keeps the link's pauses from sleeping for real.
class NoSleep final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    void Sleep(std::uint32_t) override {}
};

class SimGpibTest : public testing::Test {
protected:
    const std::filesystem::path library = (fake_gpib::ProgramDir() / SIM_GPIB).make_preferred();
    const std::filesystem::path record = sim_gpib::Configure("3,7");  // before the library is loaded
    VendorDriver vendor = VendorDriver::ForTesting(library);
    NoSleep driver{vendor};
    GpibLink link{driver};
};

TEST_F(SimGpibTest, TheLinksCallsReachTheControllersAndTheRecord) {
    // Under the file name the control program loads.
    EXPECT_EQ(library.filename().string(), VendorDriver::LibraryName());

    std::int16_t iBoard = -1;
    const auto opened = link.BusOpen(iBoard);
    ASSERT_EQ(opened.outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(opened.listeners, (std::vector<std::int16_t>{3, 7}));

    std::string reply;
    EXPECT_EQ(link.CommandSend(3, "Axis1:SB3?"), orvane::True);
    EXPECT_EQ(link.ReplyReceive(3, reply), orvane::True);
    EXPECT_EQ(reply, "1\r\n");
    EXPECT_EQ(link.CommandSend(7, "Axis2:Position?"), orvane::True);
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::True);
    EXPECT_EQ(reply, "0\r\n");
    EXPECT_EQ(link.CommandSend(5, "Stop"), orvane::False);  // nothing listens at 5
    link.BusClose(iBoard);

    EXPECT_EQ(sim_gpib::Record(record), (Lines{"-> 3 Axis1:SB3?\\r\\n", "<- 3 1\\r\\n", "-> 7 Axis2:Position?\\r\\n",
                                               "<- 7 0\\r\\n", "-> 5 Stop\\r\\n ERR"}));
}

TEST_F(SimGpibTest, StatusAndCountBelongToTheCallingThread) {
    std::int16_t iBoard = -1;
    ASSERT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(link.CommandSend(5, "Stop"), orvane::False);
    ASSERT_NE(vendor.ThreadIbsta() & orvane::driver::Err, 0);

    std::int32_t otherStatus = -1;
    std::int32_t otherCount = -1;
    std::thread([&] {
        otherStatus = vendor.ThreadIbsta();
        otherCount = vendor.ibcntl();
    }).join();
    EXPECT_EQ(otherStatus, 0);  // that thread made no call
    EXPECT_EQ(otherCount, 0);
    EXPECT_NE(vendor.ThreadIbsta() & orvane::driver::Err, 0);
    link.BusClose(iBoard);
}

}  // namespace
