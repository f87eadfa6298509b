// The text of a TCP endpoint, HOST[:PORT] or [IPV6][:PORT] after "tcp:", as
// every route over TCP and every simulated peer's server reads it.
//
// HOST is a host name or an IPv4 address, or an IPv6 address in brackets:
// any other text is refused here, and never goes to the resolver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::driver {

// A host and port, as an endpoint's text names them.
struct TcpEndpoint {
    std::string host;  // without brackets
    std::uint16_t port = 0;
};

// What a port after HOST may be where the text is read.
struct TcpPortRule {
    std::uint16_t low = 1;                  // the lowest port taken; the highest is 65535
    std::optional<std::uint16_t> fallback;  // the port when none is written; nullopt: one must be
    std::string_view missing;               // why a text without a port is refused, where one must be
};

// Reads HOST[:PORT] or [IPV6][:PORT]; nullopt with why ("the port is not 1 to 65535") when it is neither.
std::optional<TcpEndpoint> ParseTcpEndpoint(std::string_view text, const TcpPortRule& rule, std::string& why);

// A host name: dot-separated labels of 1 to 63 letters, digits and '-', not
// starting or ending with '-', 253 characters at most, the last label not
// digits alone; a dot may end it.
bool IsHostName(std::string_view host);
// An IPv4 address: four decimal numbers 0 to 255 without leading zeros, separated by dots.
bool IsIpv4Address(std::string_view host);
// An IPv6 address as it stands between the brackets: eight groups of 1 to 4
// hex digits, or fewer with one "::", the last two groups perhaps an IPv4 address.
bool IsIpv6Address(std::string_view host);

// HOST:PORT, an IPv6 address in brackets: the text ParseTcpEndpoint reads back.
std::string TcpEndpointText(std::string_view host, std::uint16_t port);

}  // namespace orvane::driver
