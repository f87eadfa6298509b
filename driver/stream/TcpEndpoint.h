// The text of a TCP endpoint, HOST[:PORT] or [IPV6][:PORT] after "tcp:", as
// every route over TCP and every simulated peer's server reads it.
//
// HOST is a name or an IPv4 address (letters, digits, '.', '-'), or an IPv6
// address in brackets.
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

// A host name or IPv4 address as HOST may be: letters, digits, '.', '-', not starting with '.' or '-'.
bool IsHostName(std::string_view host);
// An IPv6 address as it stands between the brackets: hex digits, ':' (at least one) and '.'.
bool IsIpv6Address(std::string_view host);

// HOST:PORT, an IPv6 address in brackets: the text ParseTcpEndpoint reads back.
std::string TcpEndpointText(std::string_view host, std::uint16_t port);

}  // namespace orvane::driver
