#include "driver/AdapterTarget.h"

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

TEST(AdapterTarget, RefusesEverythingElse) {
    const std::vector<std::string> bad = {
        "",
        "prologix",
        "gpib:/dev/ttyUSB0",
        "Prologix:/dev/ttyUSB0",
        "prologix:",
        "prologix:tcp:",
        "prologix:tcp:host:",
        "prologix:tcp:host:0",
        "prologix:tcp:host:65536",
        "prologix:tcp:host:12a",
        "prologix:tcp:-host",
        "prologix:tcp:ho_st",
        "prologix:tcp:[::1",
        "prologix:tcp:[::1]x",
        "prologix:tcp:[host]",
        "ar488:COM0",
        "ar488:COM257",
        "ar488:COM03",
        "ar488:ttyUSB0",
        "ar488:/",
        std::string("ar488:/dev/tty\0x", 16),
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseAdapterTarget(text), std::nullopt);
    }
}

}  // namespace
