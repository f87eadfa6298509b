#include "driver/visa/VisaDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "driver/PassThroughDriver.h"
#include "driver/visa/VisaAbi.h"
#include "link/GpibLink.h"
#include "tests/fake_gpib/FakeGpibControl.h"
#include "tests/sim_visa/SimVisaControl.h"

namespace {

using orvane::driver::Cmpl;
using orvane::driver::End;
using orvane::driver::Err;
using orvane::driver::Timo;
using orvane::driver::VisaDriver;
using orvane::link::BusOpenOutcome;
using orvane::link::GpibLink;
using Lines = std::vector<std::string>;
namespace visa = orvane::driver::visa;

std::filesystem::path Built(const char* relative) {
    return (fake_gpib::ProgramDir() / std::filesystem::path(relative)).make_preferred();
}

// Keeps the link's pauses from sleeping for real.
class NoSleep final : public orvane::driver::PassThroughDriver {
public:
    using PassThroughDriver::PassThroughDriver;
    void Sleep(std::uint32_t) override {}
};

class VisaDriverTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(visa.ok());
        visa.reset("7");
    }

    // The log from its line `from` on.
    Lines logFrom(std::size_t from) const {
        const Lines all = visa.log();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    const std::filesystem::path library = Built(SIM_VISA);
    sim_visa::Control visa{library};
    Lines reports;
    VisaDriver vendor =
        VisaDriver::ForTesting(library, "GPIB0", [this](std::string_view l) { reports.emplace_back(l); });
    NoSleep driver{vendor};
    GpibLink link{driver};
};

TEST_F(VisaDriverTest, StartUpQueriesAndCloseMakeTheseCalls) {
    visa.reset("3,7");
    std::int16_t iBoard = -1;
    const auto opened = link.BusOpen(iBoard);
    ASSERT_EQ(opened.outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(opened.listeners, (std::vector<std::int16_t>{3, 7}));
    std::string reply;
    EXPECT_EQ(link.CommandSend(7, "Axis1:SB3?"), orvane::True);
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::True);
    EXPECT_EQ(reply, "1\r\n");
    EXPECT_EQ(vendor.ThreadIbsta(), End | Cmpl);
    EXPECT_EQ(link.CommandSend(7, "Axis2:Position?"), orvane::True);
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::True);
    EXPECT_EQ(reply, "0\r\n");
    EXPECT_EQ(vendor.ibsre(iBoard, 1), Cmpl);
    link.BusClose(iBoard);

    Lines expected = {
        "viOpenDefaultRM",
        "viOpen GPIB0::INTFC",
        "viSetAttribute GPIB0::INTFC TMO_VALUE 3000",
        "viGpibSendIFC GPIB0::INTFC",
        "viGpibControlREN GPIB0::INTFC 0",
    };
    // Each address unlistens the rest and listens alone, then NDAC tells.
    for (int a = 1; a <= 30; ++a) {
        char lag[4];
        std::snprintf(lag, sizeof lag, "%02X", 0x20 + a);
        expected.push_back(std::string("viGpibCommand GPIB0::INTFC 3F ") + lag);
        expected.push_back("viGetAttribute GPIB0::INTFC GPIB_NDAC_STATE");
    }
    const Lines rest = {
        "viGpibCommand GPIB0::INTFC 3F",
        // The device's own session, opened once with its time limit.
        "viOpen GPIB0::7::INSTR",
        "viSetAttribute GPIB0::7::INSTR TMO_VALUE 3000",
        "viSetAttribute GPIB0::7::INSTR SEND_END_EN 1",
        "viWrite GPIB0::7::INSTR Axis1:SB3?\\r\\n",
        "viSetAttribute GPIB0::7::INSTR TERMCHAR_EN 0",
        "viRead GPIB0::7::INSTR 255",
        "viSetAttribute GPIB0::7::INSTR SEND_END_EN 1",
        "viWrite GPIB0::7::INSTR Axis2:Position?\\r\\n",
        "viSetAttribute GPIB0::7::INSTR TERMCHAR_EN 0",
        "viRead GPIB0::7::INSTR 255",
        "viGpibControlREN GPIB0::INTFC 1",
        "viGpibControlREN GPIB0::INTFC 0",
        "viClose GPIB0::7::INSTR",
        "viClose GPIB0::INTFC",
        "viClose RM",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(visa.log(), expected);
    EXPECT_EQ(reports, Lines{});
}

TEST_F(VisaDriverTest, SendWithoutEndAndReceiveUpToACharacter) {
    ASSERT_EQ(vendor.ibfind("GPIB0"), 0);
    const std::size_t start = visa.log().size();
    vendor.Send(0, 7, "Axis1:SB3?\r\n", 12, 0);
    EXPECT_EQ(vendor.ThreadIbsta(), Cmpl);
    EXPECT_EQ(vendor.ibcntl(), 12);
    std::array<char, 16> buffer{};
    vendor.Receive(0, 7, buffer.data(), 16, '\n');
    const Lines tail = logFrom(start);
    ASSERT_GE(tail.size(), 6u);
    EXPECT_EQ(tail[2], "viSetAttribute GPIB0::7::INSTR SEND_END_EN 0");
    EXPECT_EQ(tail[4], "viSetAttribute GPIB0::7::INSTR TERMCHAR 10");
    EXPECT_EQ(tail[5], "viSetAttribute GPIB0::7::INSTR TERMCHAR_EN 1");
}

TEST_F(VisaDriverTest, AReplySetLateComesAfterItsDelay) {
    ASSERT_EQ(vendor.ibfind("GPIB0"), 0);
    visa.replyLate(50);
    vendor.Send(0, 7, "MotionAll?\r\n", 12, orvane::driver::DABend);
    std::array<char, 16> buffer{};
    const auto start = std::chrono::steady_clock::now();
    vendor.Receive(0, 7, buffer.data(), 16, orvane::driver::STOPend);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(vendor.ThreadIbsta(), End | Cmpl);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(vendor.ibcntl())), "0\r\n");
}

// Each status a call may meet, as the status word tells it, and its text on
// the report once however often the call meets it.
TEST_F(VisaDriverTest, StatusCodesBecomeTheStatusWordAndOneReport) {
    struct Case {
        const char* entry;
        visa::ViStatus status;
        std::function<std::int32_t(VisaDriver&)> call;
        std::int32_t ibsta;
        const char* report;  // null: none
    };
    std::array<char, 8> buffer{};
    const auto receive = [&buffer](VisaDriver& d) {
        d.Receive(0, 7, buffer.data(), 8, orvane::driver::STOPend);
        return d.ThreadIbsta();
    };
    const auto send = [](VisaDriver& d) {
        d.Send(0, 7, "Q\r\n", 3, orvane::driver::DABend);
        return d.ThreadIbsta();
    };
    const auto find = [](VisaDriver& d) {
        const std::uint16_t search[] = {7, orvane::driver::NOADDR};
        std::uint16_t found[] = {0, 0};
        d.FindLstn(0, search, found, 1);
        return d.ThreadIbsta();
    };
    const Case cases[] = {
        {"viRead", visa::VI_ERROR_TMO, receive, Err | Timo, "GPIB0::7::INSTR: viRead: The time limit ran out."},
        {"viRead", visa::VI_ERROR_IO, receive, Err, "GPIB0::7::INSTR: viRead: The transfer failed on the bus."},
        // Stopped at the count without reaching it: the library handed out a part.
        {"viRead", visa::VI_SUCCESS_MAX_CNT, receive, Err,
         "GPIB0::7::INSTR: viRead: the library stopped before the count without an end"},
        {"viRead", visa::VI_SUCCESS_TERM_CHAR, receive, End | Cmpl, nullptr},
        {"viWrite", visa::VI_ERROR_NLISTENERS, send, Err, "GPIB0::7::INSTR: viWrite: Nothing listens on the bus."},
        {"viWrite", visa::VI_ERROR_TMO, send, Err | Timo, "GPIB0::7::INSTR: viWrite: The time limit ran out."},
        {"viSetAttribute", visa::VI_ERROR_IO, send, Err,
         "GPIB0::7::INSTR: viSetAttribute: The transfer failed on the bus."},
        {"viGpibSendIFC", visa::VI_ERROR_NCIC, [](VisaDriver& d) { return d.ibsic(0); }, Err,
         "GPIB0::INTFC: viGpibSendIFC: The interface does not control the bus."},
        {"viGpibControlREN", visa::VI_ERROR_IO, [](VisaDriver& d) { return d.ibsre(0, 1); }, Err,
         "GPIB0::INTFC: viGpibControlREN: The transfer failed on the bus."},
        {"viGpibCommand", visa::VI_ERROR_NCIC, find, Err,
         "GPIB0::INTFC: viGpibCommand: The interface does not control the bus."},
        {"viGetAttribute", visa::VI_ERROR_IO, find, Err,
         "GPIB0::INTFC: viGetAttribute: The transfer failed on the bus."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.status));
        visa.reset("7");
        Lines said;
        auto d = VisaDriver::ForTesting(library, "GPIB0", [&said](std::string_view l) { said.emplace_back(l); });
        ASSERT_EQ(d.ibfind("GPIB0"), 0);
        // A pending reply, so that a read that the fault lets through finds one.
        d.Send(0, 7, "Axis1:SB3?\r\n", 12, orvane::driver::DABend);
        visa.fail(c.entry, c.status);
        EXPECT_EQ(c.call(d), c.ibsta);
        EXPECT_EQ(d.ThreadIbsta(), c.ibsta);
        c.call(d);
        EXPECT_EQ(said, c.report ? Lines{c.report} : Lines{});
    }
}

// A library that moves a transfer in parts and says success: one viWrite or
// one viRead per transfer still, so the session's 3 s limit bounds it, and
// the part is a failure with its count, told once.
TEST_F(VisaDriverTest, ATransferTheLibraryMovesInPartsHasFailed) {
    struct Case {
        const char* name;
        bool read;
        std::int32_t part;
        const char* report;
    };
    const Case cases[] = {
        {"two bytes of the line", false, 2, "GPIB0::7::INSTR: viWrite: the library sent only part of the line"},
        {"none of the line", false, 0, "GPIB0::7::INSTR: viWrite: the library sent only part of the line"},
        {"a byte of the reply", true, 1,
         "GPIB0::7::INSTR: viRead: the library stopped before the count without an end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        visa.reset("7");
        Lines said;
        auto d = VisaDriver::ForTesting(library, "GPIB0", [&said](std::string_view l) { said.emplace_back(l); });
        ASSERT_EQ(d.ibfind("GPIB0"), 0);
        if (c.read) d.Send(0, 7, "Axis1:SB3?\r\n", 12, orvane::driver::DABend);
        const std::size_t start = visa.log().size();
        visa.trickle(c.part);
        std::array<char, 255> buffer{};
        for (int round = 0; round < 2; ++round) {
            if (c.read) {
                d.Receive(0, 7, buffer.data(), 255, orvane::driver::STOPend);
            } else {
                d.Send(0, 7, "Stop\r\n", 6, orvane::driver::DABend);
            }
            EXPECT_EQ(d.ThreadIbsta(), Err);
            EXPECT_EQ(d.ibcntl(), c.part);
        }
        const Lines tail = logFrom(start);
        EXPECT_EQ(
            std::count_if(tail.begin(), tail.end(),
                          [&c](const std::string& l) { return l.rfind(c.read ? "viRead " : "viWrite ", 0) == 0; }),
            2);
        EXPECT_EQ(said, Lines{c.report});
    }
}

TEST_F(VisaDriverTest, AnInterfaceThatDoesNotOpenIsBoardMissing) {
    visa.failOpen("GPIB0::INTFC");
    std::int16_t iBoard = 0;
    EXPECT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
    EXPECT_EQ(visa.log(), (Lines{"viOpenDefaultRM", "viOpen GPIB0::INTFC", "viClose RM"}));
    EXPECT_EQ(reports, Lines{"GPIB0::INTFC: viOpen: There is no such resource."});

    // An interface the library does not have.
    visa.reset("7");
    Lines said;
    auto other = VisaDriver::ForTesting(library, "GPIB1", [&said](std::string_view l) { said.emplace_back(l); });
    EXPECT_EQ(other.ibfind("GPIB0"), -1);
    EXPECT_EQ(other.ThreadIbsta() & Err, Err);
    EXPECT_EQ(visa.log()[1], "viOpen GPIB1::INTFC");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("GPIB1::INTFC: viOpen: ", 0), 0u);
}

TEST_F(VisaDriverTest, ADeviceSessionThatDoesNotOpenFailsEachTransferAndIsTriedAgain) {
    ASSERT_EQ(vendor.ibfind("GPIB0"), 0);
    visa.failOpen("GPIB0::7::INSTR");
    EXPECT_EQ(link.CommandSend(7, "Stop"), orvane::False);
    EXPECT_EQ(vendor.ibcntl(), 0);
    std::string reply = "kept";
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::False);
    EXPECT_EQ(reply, "kept");
    const Lines log = visa.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "viOpen GPIB0::7::INSTR"), 2);
    EXPECT_EQ(reports, Lines{"GPIB0::7::INSTR: viOpen: There is no such resource."});
}

TEST_F(VisaDriverTest, AnInterfaceWithoutListeners) {
    visa.reset("");
    std::int16_t iBoard = -1;
    const auto opened = link.BusOpen(iBoard);
    EXPECT_EQ(opened.outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(opened.listeners, std::vector<std::int16_t>{});
    EXPECT_EQ(vendor.ibcntl(), 0);
    EXPECT_EQ(link.CommandSend(7, "Stop"), orvane::False);
    EXPECT_EQ(link.CommandSend(7, "Stop"), orvane::False);
    EXPECT_EQ(reports, Lines{"GPIB0::7::INSTR: viWrite: Nothing listens on the bus."});
}

TEST_F(VisaDriverTest, ASearchWithTooLittleRoomProbesToOneListenerTooManyThenUnlistens) {
    visa.reset("3,7,9,12");
    ASSERT_EQ(vendor.ibfind("GPIB0"), 0);
    const std::uint16_t search[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, orvane::driver::NOADDR};
    std::array<std::uint16_t, 4> found{};
    const std::size_t calls = visa.log().size();
    vendor.FindLstn(0, search, found.data(), 2);
    EXPECT_EQ(vendor.ThreadIbsta(), Err);
    EXPECT_EQ(vendor.ibcntl(), 2);
    EXPECT_EQ(found, (std::array<std::uint16_t, 4>{3, 7, 0, 0}));
    // The search goes on to the third listener, which tells that there is no room, then unlistens.
    const Lines log = logFrom(calls);
    ASSERT_EQ(log.size(), 9u * 2 + 1);
    EXPECT_EQ(log[16], "viGpibCommand GPIB0::INTFC 3F 29");
    EXPECT_EQ(log.back(), "viGpibCommand GPIB0::INTFC 3F");
}

TEST_F(VisaDriverTest, ALostConnectionFailsThatCallAndEveryLaterOneAtOnce) {
    std::int16_t iBoard = -1;
    ASSERT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(link.CommandSend(7, "Axis1:SB3?"), orvane::True);
    visa.loseConnection();
    std::string reply;
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::False);
    const std::size_t calls = visa.log().size();

    EXPECT_EQ(link.CommandSend(7, "Stop"), orvane::False);
    EXPECT_EQ(link.ReplyReceive(7, reply), orvane::False);
    EXPECT_EQ(vendor.ibsic(iBoard) & Err, Err);
    EXPECT_EQ(vendor.ibsre(iBoard, 1) & Err, Err);
    EXPECT_EQ(vendor.ibonl(iBoard, 1) & Err, Err);
    const std::uint16_t search[] = {7, orvane::driver::NOADDR};
    std::uint16_t found[] = {0, 0};
    vendor.FindLstn(0, search, found, 1);
    EXPECT_EQ(vendor.ThreadIbsta() & Err, Err);
    EXPECT_EQ(vendor.ibcntl(), 0);
    EXPECT_EQ(visa.log().size(), calls);  // none of them reached the library
    // The read's first call into the library met the loss.
    EXPECT_EQ(reports, Lines{"GPIB0::7::INSTR: viSetAttribute: The connection is lost."});

    // The sessions are still let go of at the end.
    EXPECT_EQ(vendor.ibonl(iBoard, 0) & Err, Err);
    EXPECT_EQ(logFrom(calls), (Lines{"viClose GPIB0::7::INSTR", "viClose GPIB0::INTFC", "viClose RM"}));

    // With the connection back, finding the board opens it anew.
    visa.reset("7");
    ASSERT_EQ(link.BusOpen(iBoard).outcome, BusOpenOutcome::Opened);
    EXPECT_EQ(link.CommandSend(7, "Stop"), orvane::True);
}

// A secondary address (0x60 + n in the high byte) is probed with its
// secondary address byte after the listen address, and reached as the
// device's n.
TEST_F(VisaDriverTest, ASecondaryAddressInTheCommandBytesAndTheResourceName) {
    ASSERT_EQ(vendor.ibfind("GPIB0"), 0);
    const std::size_t start = visa.log().size();
    const std::uint16_t search[] = {0x6207, orvane::driver::NOADDR};
    std::uint16_t found[] = {0, 0};
    vendor.FindLstn(0, search, found, 1);
    EXPECT_EQ(vendor.ibcntl(), 0);  // nothing listens there
    vendor.Send(0, 0x6207, "Q\r\n", 3, orvane::driver::DABend);
    EXPECT_EQ(vendor.ThreadIbsta() & Err, Err);
    const Lines tail = logFrom(start);
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(tail[0], "viGpibCommand GPIB0::INTFC 3F 27 62");
    EXPECT_EQ(tail[3], "viOpen GPIB0::7::2::INSTR");
}

// Without its library, or with one that lacks an entry, the driver is
// without a board: ibfind fails and says why, once.
TEST_F(VisaDriverTest, NoLibraryOrAnEntryMissingIsBoardMissing) {
    struct Case {
        std::filesystem::path file;
        std::string why;
    };
    const Case cases[] = {
        {Built("no-such-visa-library.so"), "cannot load the VISA library "},
        {Built(NOT_VISA), "has no viOpenDefaultRM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        Lines said;
        auto d = VisaDriver::ForTesting(c.file, "GPIB0", [&said](std::string_view l) { said.emplace_back(l); });
        NoSleep quiet(d);
        std::int16_t iBoard = 0;
        EXPECT_EQ(GpibLink(quiet).BusOpen(iBoard).outcome, BusOpenOutcome::BoardMissing);
        EXPECT_EQ(iBoard, -1);
        EXPECT_EQ(d.ibfind("GPIB0"), -1);
        EXPECT_EQ(d.ibsic(0) & Err, Err);
        d.Send(0, 7, "x", 1, orvane::driver::DABend);
        EXPECT_EQ(d.ThreadIbsta() & Err, Err);
        EXPECT_EQ(d.ibcntl(), 0);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.why), std::string::npos) << said[0];
    }
}

// A library of a production name in the working directory (and on Windows
// beside the program) is not what the production constructor loads.
TEST(VisaDriverLoadTest, ProductionLoadIgnoresAPlantedLibrary) {
#if !defined(_WIN32)
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string search = path ? ":" + std::string(path) + ":" : "";
    if (search.find("::") != std::string::npos || search.find(":.:") != std::string::npos)
        GTEST_SKIP() << "LD_LIBRARY_PATH names the working directory";
    const std::vector<std::string> names = {"libvisa.so.0", "libvisa.so"};
#elif defined(_WIN64)
    const std::vector<std::string> names = {"visa64.dll"};
#else
    const std::vector<std::string> names = {"visa32.dll"};
#endif
    const auto dir = std::filesystem::temp_directory_path() / "orvane-planted-visa";
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> planted;
    for (const auto& n : names) planted.push_back(dir / n);
#if defined(_WIN32)
    for (const auto& n : names) planted.push_back(fake_gpib::ProgramDir() / n);
#endif
    for (const auto& p : planted)
        std::filesystem::copy_file(Built(SIM_VISA), p, std::filesystem::copy_options::overwrite_existing);

    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        VisaDriver driver("GPIB0");
        driver.ibfind("GPIB0");
        for (const auto& p : planted) EXPECT_FALSE(fake_gpib::IsLoaded(p)) << p;
    }
    std::filesystem::current_path(before);
    std::error_code ignored;
    for (const auto& p : planted) std::filesystem::remove(p, ignored);
}

TEST(VisaInterfaceTest, OnlyGpibAndABoardNumber) {
    for (const char* good : {"GPIB0", "GPIB1", "GPIB9", "GPIB10", "GPIB31"}) {
        EXPECT_EQ(orvane::driver::ParseVisaInterface(good, nullptr), std::string(good));
    }
    for (const char* bad :
         {"", "GPIB", "GPIB32", "GPIB00", "GPIB01", "gpib0", "GPIB0::INTFC", "GPIB-1", "GPIB 0", "TCPIP0", "GPIB100"}) {
        std::string why;
        EXPECT_EQ(orvane::driver::ParseVisaInterface(bad, &why), std::nullopt) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

}  // namespace
