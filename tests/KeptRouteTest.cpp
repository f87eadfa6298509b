// The kept route: written and read back in its one-line form, and every
// file that is no route of ours refused with why, never read as the board.
#include "app/KeptRoute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace {

using orvane::app::KeptRoute;
using orvane::app::KeptRouteForget;
using orvane::app::KeptRouteRead;
using orvane::app::KeptRouteSave;
namespace fs = std::filesystem;

class KeptRouteTest : public testing::Test {
protected:
    orvane::tests::ScratchFolder scratch{"orvane-kept-route"};
    // In a folder not made yet, as on a first keep.
    const fs::path file = scratch.path() / "OrvaneControl" / "route.conf";

    void write(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

TEST_F(KeptRouteTest, EachKindIsKeptAndReadBackAndForgotten) {
    EXPECT_FALSE(KeptRouteRead(file).found);
    for (const KeptRoute& route :
         {KeptRoute{"--adapter", "prologix:tcp:192.168.1.20"}, KeptRoute{"--adapter", "vxi11:gateway.lab/gpib1"},
          KeptRoute{"--visa", "GPIB0"}, KeptRoute{}}) {
        SCOPED_TRACE(orvane::app::KeptRouteText(route));
        std::string why;
        ASSERT_TRUE(KeptRouteSave(file, route, why)) << why;
        const auto load = KeptRouteRead(file);
        EXPECT_TRUE(load.found);
        ASSERT_TRUE(load.route) << load.why;
        EXPECT_EQ(load.route->option, route.option);
        EXPECT_EQ(load.route->value, route.value);
    }
    EXPECT_EQ(orvane::tests::ScratchFolder::Contents(file), "board\n");
    std::string why;
    EXPECT_TRUE(KeptRouteForget(file, why)) << why;
    EXPECT_FALSE(KeptRouteRead(file).found);
    EXPECT_TRUE(KeptRouteForget(file, why)) << "forgetting nothing is no failure";
}

TEST_F(KeptRouteTest, AFileThatIsNoRouteIsFoundAndRefusedWithWhy) {
    const struct {
        const char* bytes;
        const char* why;
    } cases[] = {
        {"", "is no route"},
        {"\n", "is no route"},
        {"--adapter\n", "is no route"},
        {"--adapter \n", "is no route"},
        {"--trace x\n", "is no route"},
        {"board\nboard\n", "more than one line"},
        {"--visa GPIB0\r--visa GPIB1", "more than one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        write(c.bytes);
        const auto load = KeptRouteRead(file);
        EXPECT_TRUE(load.found);
        EXPECT_FALSE(load.route);
        EXPECT_NE(load.why.find(c.why), std::string::npos) << load.why;
    }
    write(std::string(5000, 'x'));
    EXPECT_FALSE(KeptRouteRead(file).route);
    // A folder where the file should be.
    fs::remove(file);
    fs::create_directories(file);
    const auto load = KeptRouteRead(file);
    EXPECT_TRUE(load.found);
    EXPECT_FALSE(load.route);
    std::string why;
    EXPECT_FALSE(KeptRouteSave(file, KeptRoute{"--visa", "GPIB0"}, why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
