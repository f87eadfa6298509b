#include "driver/adapter/AdapterTarget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::driver::AdapterKind;
using orvane::driver::AdapterTarget;
using orvane::driver::AdapterTargetText;
using orvane::driver::ParseAdapterTarget;

AdapterTarget Tcp(AdapterKind kind, std::string host, std::uint16_t port) {
    AdapterTarget t;
    t.kind = kind;
    t.transport = AdapterTarget::Transport::Tcp;
    t.host = std::move(host);
    t.tcpPort = port;
    return t;
}

AdapterTarget Serial(AdapterKind kind, std::string port) {
    AdapterTarget t;
    t.kind = kind;
    t.serialPort = std::move(port);
    return t;
}

TEST(AdapterTarget, ReadsTheGoodFormsAndWritesThemBack) {
    struct Case {
        const char* text;
        AdapterTarget target;
        const char* written;  // as messages show it
    };
    const std::vector<Case> cases = {
        {"prologix:tcp:bench-gpib", Tcp(AdapterKind::Prologix, "bench-gpib", 1234), "prologix:tcp:bench-gpib:1234"},
        {"ar488:tcp:10.0.0.5:5000", Tcp(AdapterKind::Ar488, "10.0.0.5", 5000), "ar488:tcp:10.0.0.5:5000"},
        {"prologix:tcp:[fe80::1]", Tcp(AdapterKind::Prologix, "fe80::1", 1234), "prologix:tcp:[fe80::1]:1234"},
        {"ar488:tcp:[::1]:65535", Tcp(AdapterKind::Ar488, "::1", 65535), "ar488:tcp:[::1]:65535"},
#ifdef _WIN32
        {"prologix:com3", Serial(AdapterKind::Prologix, "COM3"), "prologix:COM3"},
        {"ar488:COM256", Serial(AdapterKind::Ar488, "COM256"), "ar488:COM256"},
#else
        {"prologix:/dev/ttyUSB0", Serial(AdapterKind::Prologix, "/dev/ttyUSB0"), "prologix:/dev/ttyUSB0"},
        {"ar488:/dev/serial/by-id/usb-x", Serial(AdapterKind::Ar488, "/dev/serial/by-id/usb-x"),
         "ar488:/dev/serial/by-id/usb-x"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto target = ParseAdapterTarget(c.text);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(*target, c.target);
        EXPECT_EQ(AdapterTargetText(*target), c.written);
    }
}

// Every refusal says why, for the line the program prints before its usage.
TEST(AdapterTarget, RefusesEverythingElseAndSaysWhy) {
    struct Case {
        std::string text;
        std::string why;
    };
    const std::string notAbsolute = " is not an absolute path to a serial port";
    const std::string notCom = " is not a serial port COM1 to COM256";
    const Case cases[] = {
        {"", "not KIND:PORT"},
        {"prologix", "no port after the kind"},
        {"gpib:/dev/ttyUSB0", "unknown kind \"gpib\" (prologix, ar488 or vxi11)"},
        {"Prologix:/dev/ttyUSB0", "unknown kind \"Prologix\" (prologix, ar488 or vxi11)"},
        {"prologix:", "no serial port after the kind"},
        {"prologix:tcp:", "no host after \"tcp:\""},
        {"prologix:tcp:host:", "no port after the \":\""},
        {"prologix:tcp:host:0", "the port is not 1 to 65535"},
        {"prologix:tcp:host:65536", "the port is not 1 to 65535"},
        {"prologix:tcp:host:99999", "the port is not 1 to 65535"},
        {"prologix:tcp:host:12a", "the port is not 1 to 65535"},
        {"prologix:tcp:-host", "\"-host\" is not a host name or address"},
        {"prologix:tcp:ho_st", "\"ho_st\" is not a host name or address"},
        {"prologix:tcp:[::1", "the IPv6 address has no closing \"]\""},
        {"prologix:tcp:[::1]x", "\"x\" after the IPv6 address is not \":PORT\""},
        {"prologix:tcp:[::1]:", "no port after the \":\""},
        {"prologix:tcp:[host]", "\"host\" is not an IPv6 address"},
#ifdef _WIN32
        {"ar488:COM0", "\"COM0\"" + notCom},
        {"ar488:COM257", "\"COM257\"" + notCom},
        {"ar488:COM03", "\"COM03\"" + notCom},
        {"ar488:COM", "\"COM\"" + notCom},
        {"ar488:/dev/ttyUSB0", "\"/dev/ttyUSB0\"" + notCom},
#else
        {"ar488:COM3", "\"COM3\"" + notAbsolute},
        {"ar488:ttyUSB0", "\"ttyUSB0\"" + notAbsolute},
        {"ar488:/", "\"/\" is no serial port"},
        {std::string("ar488:/dev/tty\0x", 16), "the serial port's path holds a NUL byte"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_EQ(ParseAdapterTarget(c.text, &why), std::nullopt);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(ParseAdapterTarget(c.text), std::nullopt);  // without a place for the reason
    }
}

}  // namespace
