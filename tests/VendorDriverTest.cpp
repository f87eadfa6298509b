#include "driver/PassThroughDriver.h"
#include "driver/vendor/VendorAbi.h"
#include "driver/vendor/VendorDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "link/GpibLink.h"
#include "tests/fake_gpib/FakeGpibControl.h"

namespace {

using orvane::True;
using orvane::driver::Driver;
using orvane::driver::VendorDriver;
using orvane::link::BusOpenOutcome;
using orvane::link::GpibLink;

// The library's own names and values that the driver must use on this platform.
const std::string kFind = orvane::driver::abi::kFindEntry;
const std::string kCount = orvane::driver::abi::kCountEntry;
const std::string kDABend = std::to_string(orvane::driver::abi::kDABend);

// The count widths each library documents: a loader or stand-in that passes
// or returns another width reads the wrong register half or stack slot.
namespace abi = orvane::driver::abi;
using ThreadCountResult = std::invoke_result_t<abi::ThreadCountFn>;
#if defined(_WIN64)
static_assert(std::is_same_v<ThreadCountResult, std::uint32_t>, "ThreadIbcnt returns a 32-bit unsigned count");
static_assert(std::is_same_v<abi::Count, std::size_t> && std::is_same_v<abi::Limit, std::size_t>,
              "Send, Receive and FindLstn take size_t counts");
#else
static_assert(std::is_same_v<ThreadCountResult, long>, "ThreadIbcntl returns a long");
static_assert(std::is_same_v<abi::Count, long> && std::is_same_v<abi::Limit, int>,
              "Send and Receive take long counts, FindLstn an int limit");
#endif

const std::string kSearch = "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,65535}";

// A fake's file, given relative to the test program.
std::filesystem::path Fake(const char* relative) {
    return (fake_gpib::ProgramDir() / std::filesystem::path(relative)).make_preferred();
}

std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Passes every call on to the real driver but keeps the pauses, so that no
// test sleeps for real.
class NoSleep final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    void Sleep(std::uint32_t ms) override { pauses.push_back(ms); }

    std::vector<std::uint32_t> pauses;
};

TEST(VendorDriverTest, StartUpAndOneQueryReachTheLibraryWithItsOwnValues) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    fake.reset(0x1234, 7, "12\r\n");

    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL));
    NoSleep driver(vendor);
    GpibLink link(driver);
    std::int16_t iBoard = 0;
    const auto opened = link.BusOpen(iBoard);
    ASSERT_EQ(opened.outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(iBoard, 0x1234);
    EXPECT_EQ(opened.listeners, std::vector<std::int16_t>{7});
    EXPECT_EQ(link.CommandSend(7, "Q"), True);
    std::string reply = "old";
    EXPECT_EQ(link.ReplyReceive(7, reply), True);
    EXPECT_EQ(reply, "12\r\n");
    link.BusClose(iBoard);

    // Status and count are read through the per-thread calls right after the
    // call they belong to, a Send's by the driver itself; the end mode is the
    // library's value for EOI.
    const std::vector<std::string> expected = {
        kFind + " GPIB0", "ThreadIbsta",  "ibonl 4660 1",
        "ibsic 4660",     "ibsre 4660 0", "FindLstn 0 " + kSearch + " 30",
        "ThreadIbsta",    kCount,         "Send 0 7 \"Q\\r\\n\" 3 " + kDABend,
        "ThreadIbsta",    kCount,         "Receive 0 7 255 256",
        "ThreadIbsta",    kCount,         "ibonl 4660 0",
    };
    EXPECT_EQ(Lines(fake.log()), expected);
    EXPECT_EQ(driver.pauses, (std::vector<std::uint32_t>{100, 10, 10, 10}));
}

TEST(VendorDriverTest, AddressesAndFailuresComeBackUnchanged) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    // A listener at a secondary address is a 16-bit value above 255.
    fake.reset(5, 0x6001, nullptr);

    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL));
    NoSleep driver(vendor);
    GpibLink link(driver);
    std::int16_t iBoard = 0;
    const auto opened = link.BusOpen(iBoard);
    ASSERT_EQ(opened.outcome, BusOpenOutcome::Opened);
    ASSERT_EQ(opened.listeners, std::vector<std::int16_t>{0x6001});

    EXPECT_EQ(link.CommandSend(0x6001, ""), True);
    std::string reply = "kept";
    EXPECT_EQ(link.ReplyReceive(0x6001, reply), orvane::False);  // the library times out
    EXPECT_EQ(reply, "kept");
    EXPECT_EQ(link.CommandSend(3, "Stop"), orvane::False);  // nothing listens at 3

    const auto lines = Lines(fake.log());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 1], kCount);
    EXPECT_EQ(lines[lines.size() - 2], "ThreadIbsta");
    EXPECT_EQ(lines[lines.size() - 3], "Send 0 3 \"Stop\\r\\n\" 6 " + kDABend);
    EXPECT_NE(fake.log().find("Send 0 24577 \"\\r\\n\" 2 " + kDABend + "\n"), std::string::npos);
    EXPECT_NE(fake.log().find("Receive 0 24577 255 256\n"), std::string::npos);
}

// A library that counts fewer bytes sent than it was given, and says
// success: the line did not go, and the status word says so. The next call's
// status is the library's own again, and the Send's belongs to its thread.
TEST(VendorDriverTest, ASendCountedShortHasFailed) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL));
    for (const long taken : {2L, 0L}) {
        SCOPED_TRACE(taken);
        fake.reset(0x1234, 7, "1\r\n");
        fake.sendTakes(taken);
        NoSleep driver(vendor);
        EXPECT_EQ(GpibLink(driver).CommandSend(7, "Stop"), orvane::False);
        EXPECT_EQ(vendor.ThreadIbsta(), orvane::driver::Err | orvane::driver::Cmpl);
        EXPECT_EQ(vendor.ibcntl(), taken);
        std::thread([&vendor] { EXPECT_EQ(vendor.ThreadIbsta(), 0); }).join();

        std::array<char, 8> buffer{};
        vendor.Receive(0, 7, buffer.data(), 8, orvane::driver::STOPend);
        EXPECT_EQ(vendor.ThreadIbsta(), orvane::driver::End | orvane::driver::Cmpl);
        EXPECT_EQ(vendor.ibcntl(), 3);
    }
    fake.sendTakes(-1);
    vendor.Send(0, 7, "Stop\r\n", 6, orvane::driver::DABend);
    EXPECT_EQ(vendor.ThreadIbsta(), orvane::driver::Cmpl);
    EXPECT_EQ(vendor.ibcntl(), 6);
}

// END in the status word is the library's: a reply that fills the link's
// 255 bytes without it is no reply, one that ends there is.
TEST(VendorDriverTest, AReplyThatFillsTheBufferIsOneOnlyWithItsEnd) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL));
    NoSleep driver(vendor);
    GpibLink link(driver);
    struct Case {
        std::size_t size;
        bool ends;
        orvane::Truth result;
    };
    for (const Case c : {Case{300, true, orvane::False}, Case{255, false, orvane::False}, Case{255, true, True}}) {
        SCOPED_TRACE(std::to_string(c.size) + (c.ends ? " with END" : " without END"));
        const std::string reply(c.size, '7');
        fake.reset(0x1234, 7, reply.c_str());
        fake.replyEnds(c.ends);
        std::string text = "kept";
        EXPECT_EQ(link.ReplyReceive(7, text), c.result);
        EXPECT_EQ(vendor.ibcntl(), 255);
        EXPECT_EQ(text, c.result == True ? reply : "kept");
    }
}

TEST(VendorDriverTest, NoBoardInTheLibraryIsBoardMissing) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    fake.reset(-1, 7, nullptr);

    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL));
    NoSleep driver(vendor);
    std::int16_t iBoard = 0;
    EXPECT_EQ(GpibLink(driver).BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(Lines(fake.log()), (std::vector<std::string>{kFind + " GPIB0", "ThreadIbsta"}));
}

// Why the board is missing is told, for the start-up's box: the library
// that did not load, or the board it has not.
TEST(VendorDriverTest, WhyTheBoardIsMissingIsReported) {
    std::vector<std::string> told;
    const auto report = [&told](std::string_view line) { told.emplace_back(line); };
    {
        auto vendor = VendorDriver::ForTesting(Fake("no-such-gpib-library.so"), report);
        EXPECT_EQ(vendor.ibfind("GPIB0"), -1);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(std::string("cannot load the GPIB library ") + VendorDriver::LibraryName()),
              std::string::npos)
        << told[0];

    fake_gpib::Control fake(Fake(FAKE_GPIB_FULL));
    ASSERT_TRUE(fake.ok());
    fake.reset(-1, 7, nullptr);
    told.clear();
    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_FULL), report);
    NoSleep driver(vendor);
    std::int16_t iBoard = 0;
    EXPECT_EQ(GpibLink(driver).BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(told, (std::vector<std::string>{"the GPIB library has no board named \"GPIB0\""}));

    // A board that is there is told nothing of.
    fake.reset(0x1234, 7, "1\r\n");
    told.clear();
    EXPECT_EQ(vendor.ibfind("GPIB0"), 0x1234);
    EXPECT_TRUE(told.empty());
}

// Every call of a driver without its library is harmless: Err, count 0, no
// byte written.
void ExpectInert(VendorDriver& vendor) {
    NoSleep driver(vendor);
    std::int16_t iBoard = 0;
    EXPECT_EQ(GpibLink(driver).BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(iBoard, -1);
    EXPECT_EQ(vendor.ThreadIbsta() & orvane::driver::Err, orvane::driver::Err);

    EXPECT_EQ(vendor.ibonl(0, 1) & orvane::driver::Err, orvane::driver::Err);
    EXPECT_EQ(vendor.ibsic(0) & orvane::driver::Err, orvane::driver::Err);
    EXPECT_EQ(vendor.ibsre(0, 0) & orvane::driver::Err, orvane::driver::Err);
    const std::array<std::uint16_t, 2> search = {1, orvane::driver::NOADDR};
    std::array<std::uint16_t, 2> found = {orvane::driver::NOADDR, orvane::driver::NOADDR};
    vendor.FindLstn(0, search.data(), found.data(), 1);
    EXPECT_EQ(found[0], orvane::driver::NOADDR);
    vendor.Send(0, 1, "x", 1, orvane::driver::DABend);
    std::array<char, 4> buffer = {'a', 'b', 'c', 'd'};
    vendor.Receive(0, 1, buffer.data(), 4, orvane::driver::STOPend);
    EXPECT_EQ(std::string(buffer.data(), 4), "abcd");
    EXPECT_EQ(vendor.ThreadIbsta() & orvane::driver::Err, orvane::driver::Err);
    EXPECT_EQ(vendor.ibcntl(), 0);
}

TEST(VendorDriverTest, MissingLibraryIsBoardMissing) {
    auto vendor = VendorDriver::ForTesting(Fake("no-such-gpib-library.so"));
    ExpectInert(vendor);
}

TEST(VendorDriverTest, LibraryLackingACallIsBoardMissingAndNeverCalled) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_NO_RECEIVE));
    ASSERT_TRUE(fake.ok());
    fake.reset(0x1234, 7, "1\r\n");

    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_NO_RECEIVE));
    ExpectInert(vendor);
    EXPECT_EQ(fake.log(), "");
}

// The 64-bit Windows library may lack ibsre; remote enable then goes through
// ibconfig's SRE option (0x0B). Elsewhere ibsre is required.
TEST(VendorDriverTest, LibraryWithoutIbsre) {
    fake_gpib::Control fake(Fake(FAKE_GPIB_NO_IBSRE));
    ASSERT_TRUE(fake.ok());
    fake.reset(0x1234, 7, nullptr);

    auto vendor = VendorDriver::ForTesting(Fake(FAKE_GPIB_NO_IBSRE));
    NoSleep driver(vendor);
    std::int16_t iBoard = 0;
    const auto outcome = GpibLink(driver).BusOpen(iBoard).outcome;
#if defined(_WIN64)
    EXPECT_EQ(outcome, BusOpenOutcome::Opened);
    const auto lines = Lines(fake.log());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], "ibconfig 4660 11 0");
#else
    EXPECT_EQ(outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(fake.log(), "");
#endif
}

// A library of the production name where a planted one would sit (the
// working directory, and on Windows also beside the program) is not loaded
// by the production constructor: it names no directory of its own.
TEST(VendorDriverTest, ProductionLoadIgnoresAPlantedLibrary) {
#if !defined(_WIN32)
    // An empty element of LD_LIBRARY_PATH is the working directory to the
    // dynamic loader; with one the user has asked for it.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string search = path ? ":" + std::string(path) + ":" : "";
    if (search.find("::") != std::string::npos || search.find(":.:") != std::string::npos)
        GTEST_SKIP() << "LD_LIBRARY_PATH names the working directory";
#endif
    const auto dir = std::filesystem::temp_directory_path() / "orvane-planted-gpib";
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> planted = {dir / VendorDriver::LibraryName()};
#if defined(_WIN32)
    planted.push_back(fake_gpib::ProgramDir() / VendorDriver::LibraryName());
#endif
    for (const auto& p : planted)
        std::filesystem::copy_file(Fake(FAKE_GPIB_FULL), p, std::filesystem::copy_options::overwrite_existing);

    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        VendorDriver vendor;
        vendor.ibfind("GPIB0");
        for (const auto& p : planted) EXPECT_FALSE(fake_gpib::IsLoaded(p)) << p;
    }
    std::filesystem::current_path(before);
    std::error_code ignored;
    for (const auto& p : planted) std::filesystem::remove(p, ignored);
}

}  // namespace
