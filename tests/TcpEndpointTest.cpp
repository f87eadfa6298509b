#include "driver/stream/TcpEndpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvane::driver::ParseTcpEndpoint;
using orvane::driver::TcpEndpointText;

// What the host part of an endpoint may be: a name by the rules for host
// names, or an address literal. Anything else is refused before a resolver
// could read it some way of its own (inet_aton takes 127.1 and 2130706433).
TEST(TcpEndpoint, AHostIsANameOrAnAddressLiteral) {
    struct Case {
        std::string text;  // the endpoint, a port of its own
        bool taken;
    };
    const std::string label63(63, 'a');
    const Case cases[] = {
        {"localhost:1", true},
        {"bench-gpib.lab.example:1", true},
        {"a1.b2:1", true},
        {"x:1", true},
        {"gw.:1", true},  // the root's dot
        {"9gag.example:1", true},
        {label63 + ".example:1", true},
        {"0.0.0.0:1", true},
        {"127.0.0.1:1", true},
        {"255.255.255.255:1", true},
        {"[::1]:1", true},
        {"[::]:1", true},
        {"[fe80::1:2]:1", true},
        {"[1:2:3:4:5:6:7:8]:1", true},
        {"[1:2:3:4:5:6:7::]:1", true},
        {"[::ffff:192.0.2.1]:1", true},
        {"[1:2:3:4:5:6:1.2.3.4]:1", true},
        // Digits that are no address: a resolver would read them as one.
        {"999.1.1.1:1", false},
        {"1.2.3.4.5:1", false},
        {"0x7f.1:1", false},
        {"2130706433:1", false},
        {"127.1:1", false},
        {"010.0.0.1:1", false},
        {"1.2.3.:1", false},
        // Not a name.
        {"-gw:1", false},
        {"gw-:1", false},
        {"g_w:1", false},
        {"a..b:1", false},
        {".gw:1", false},
        {"gw..:1", false},
        {label63 + "a.example:1", false},
        {std::string(254, 'a') + ":1", false},
        {"h\xc3\xb6st:1", false},
        // Not an IPv6 address.
        {"[1:2:3:4:5:6:7:8:9]:1", false},
        {"[1:2:3:4:5:6:7]:1", false},
        {"[1::2::3]:1", false},
        {"[:::]:1", false},
        {"[12345::1]:1", false},
        {"[::g]:1", false},
        {"[:1]:1", false},
        {"[1:]:1", false},
        {"[::1.2.3]:1", false},
        {"[1:2:3:4:5:6:7:1.2.3.4]:1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto endpoint = ParseTcpEndpoint(c.text, {1, std::nullopt, "no port"}, why);
        EXPECT_EQ(endpoint.has_value(), c.taken) << why;
        if (endpoint) {
            // Written back, the endpoint reads as it was given.
            EXPECT_EQ(TcpEndpointText(endpoint->host, endpoint->port), c.text);
        } else {
            EXPECT_NE(why.find("is not"), std::string::npos) << why;
        }
    }
}

}  // namespace
