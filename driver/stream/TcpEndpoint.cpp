#include "driver/stream/TcpEndpoint.h"

#include "driver/WholeNumber.h"

#include <utility>

namespace orvane::driver {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::optional<TcpEndpoint> ParseTcpEndpoint(std::string_view text, const TcpPortRule& rule, std::string& why) {
    const auto refuse = [&why](std::string reason) -> std::optional<TcpEndpoint> {
        why = std::move(reason);
        return std::nullopt;
    };
    std::string_view host, port;
    bool portGiven = false;
    const bool bracketed = !text.empty() && text.front() == '[';
    if (bracketed) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return refuse("the IPv6 address has no closing \"]\"");
        host = text.substr(1, close - 1);
        if (!IsIpv6Address(host)) return refuse(Quoted(host) + " is not an IPv6 address");
        text.remove_prefix(close + 1);
        if (!text.empty()) {
            if (text.front() != ':') return refuse(Quoted(text) + " after the IPv6 address is not \":PORT\"");
            port = text.substr(1);
            portGiven = true;
        }
    } else {
        // The last colon: a host with one in it is an IPv6 address without its brackets.
        const auto colon = text.rfind(':');
        host = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            portGiven = true;
        }
    }
    if (!portGiven && !rule.fallback) return refuse(std::string(rule.missing));
    if (host.empty()) return refuse("no host after \"tcp:\"");
    if (!bracketed && !IsHostName(host)) {
        const bool v6 = host.find(':') != std::string_view::npos;
        return refuse(Quoted(host) + " is not a host name or address" + (v6 ? " (an IPv6 address goes in [])" : ""));
    }
    TcpEndpoint endpoint{std::string(host), rule.fallback.value_or(0)};
    if (portGiven) {
        if (port.empty()) return refuse("no port after the \":\"");
        // At most five digits, leading zeros counted.
        const auto value = WholeNumber(port, unsigned{rule.low}, 65535u, 5);
        if (!value) return refuse("the port is not " + std::to_string(rule.low) + " to 65535");
        endpoint.port = static_cast<std::uint16_t>(*value);
    }
    return endpoint;
}

bool IsHostName(std::string_view s) {
    if (s.empty() || s.front() == '-' || s.front() == '.') return false;
    for (char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsIpv6Address(std::string_view s) {
    if (s.size() < 2) return false;
    for (char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
        if (!ok) return false;
    }
    return s.find(':') != std::string_view::npos;
}

std::string TcpEndpointText(std::string_view host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string_view::npos;
    return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace orvane::driver
