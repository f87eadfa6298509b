#include "driver/vxi11/Vxi11Target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::driver::IsVxi11Text;
using orvane::driver::ParseVxi11Target;
using orvane::driver::Vxi11Target;
using orvane::driver::Vxi11TargetText;

TEST(Vxi11Target, ReadsTheGoodFormsAndWritesThemInFull) {
    struct Case {
        const char* text;
        Vxi11Target target;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"vxi11:192.168.1.30", {"192.168.1.30", 111, "gpib0"}, "vxi11:192.168.1.30:111/gpib0"},
        {"vxi11:gateway.lab/gpib1", {"gateway.lab", 111, "gpib1"}, "vxi11:gateway.lab:111/gpib1"},
        {"vxi11:gw:1111/hpib", {"gw", 1111, "hpib"}, "vxi11:gw:1111/hpib"},
        {"vxi11:[fe80::1]/GPIB_2", {"fe80::1", 111, "GPIB_2"}, "vxi11:[fe80::1]:111/GPIB_2"},
        {"vxi11:[::1]:65535", {"::1", 65535, "gpib0"}, "vxi11:[::1]:65535/gpib0"},
        // As the simulator program names where it serves.
        {"vxi11:tcp:127.0.0.1:40123", {"127.0.0.1", 40123, "gpib0"}, "vxi11:127.0.0.1:40123/gpib0"},
        {"vxi11:tcp:[::1]/gpib1", {"::1", 111, "gpib1"}, "vxi11:[::1]:111/gpib1"},
        {"vxi11:tcp", {"tcp", 111, "gpib0"}, "vxi11:tcp:111/gpib0"},
        {"vxi11:gw/abcdefghijklmnopqrstuvwxyz012345",
         {"gw", 111, "abcdefghijklmnopqrstuvwxyz012345"},
         "vxi11:gw:111/abcdefghijklmnopqrstuvwxyz012345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(IsVxi11Text(c.text));
        const auto target = ParseVxi11Target(c.text);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(*target, c.target);
        EXPECT_EQ(Vxi11TargetText(*target), c.written);
    }
}

TEST(Vxi11Target, RefusesEverythingElseAndSaysWhy) {
    const std::string notName = " is not an interface name: 1 to 32 letters, digits or '_'";
    const std::pair<std::string, std::string> cases[] = {
        {"vxi11", "not vxi11:[tcp:]HOST[:PORT][/NAME]"},
        {"vxi11:tcp:", "no host after \"vxi11:tcp:\""},
        {"vxi11:tcp:/gpib0", "no host after \"vxi11:tcp:\""},
        {"vxi11:tcp:127.1:111", "\"127.1\" is not a host name or address"},
        {"vxi11:", "no host after \"vxi11:\""},
        {"vxi11:/gpib0", "no host after \"vxi11:\""},
        {"vxi11:gw/", "no interface name after \"/\""},
        {"vxi11:gw/gpib-0", "\"gpib-0\"" + notName},
        {"vxi11:gw/gpib0/x", "\"gpib0/x\"" + notName},
        {"vxi11:gw/gpib0,7", "\"gpib0,7\"" + notName},
        {"vxi11:gw/abcdefghijklmnopqrstuvwxyz0123456", "\"abcdefghijklmnopqrstuvwxyz0123456\"" + notName},
        {"vxi11:gw:0", "the port is not 1 to 65535"},
        {"vxi11:gw:65536/gpib0", "the port is not 1 to 65535"},
        {"vxi11:gw:", "no port after the \":\""},
        {"vxi11:g_w", "\"g_w\" is not a host name or address"},
        {"vxi11:fe80::1", "\"fe80:\" is not a host name or address (an IPv6 address goes in [])"},
        {"vxi11:[::1", "the IPv6 address has no closing \"]\""},
        {"vxi11:[gw]", "\"gw\" is not an IPv6 address"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(IsVxi11Text(text));
        std::string said;
        EXPECT_EQ(ParseVxi11Target(text, &said), std::nullopt);
        EXPECT_EQ(said, why);
        EXPECT_EQ(ParseVxi11Target(text), std::nullopt);
    }
    // Only these texts are meant as a gateway; the rest are the adapters' to read.
    for (const char* other : {"vxi11x:gw", "VXI11:gw", "prologix:tcp:gw", "vxi"})
        EXPECT_FALSE(IsVxi11Text(other)) << other;
}

}  // namespace
