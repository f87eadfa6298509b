#include "driver/stream/TcpEndpoint.h"

#include "driver/WholeNumber.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    if (!bracketed && !IsHostName(host) && !IsIpv4Address(host)) {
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The parts of text between each sep, empty ones included.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// One to four hex digits: a group of an IPv6 address.
bool IsHexGroup(std::string_view g) {
    return !g.empty() && g.size() <= 4 && std::all_of(g.begin(), g.end(), IsHexDigit);
}

}  // namespace

bool IsHostName(std::string_view s) {
    // One dot at the end names the root, as in DNS.
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    if (s.empty() || s.size() > 253) return false;
    const auto labels = Split(s, '.');
    for (const std::string_view label : labels) {
        const bool chars =
            std::all_of(label.begin(), label.end(), [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; });
        if (label.empty() || label.size() > 63 || !chars || label.front() == '-' || label.back() == '-') return false;
    }
    // A last label of digits alone is no name's: such a text is an address or nothing.
    const std::string_view last = labels.back();
    return !std::all_of(last.begin(), last.end(), IsDigit);
}

bool IsIpv4Address(std::string_view s) {
    const auto parts = Split(s, '.');
    if (parts.size() != 4) return false;
    return std::all_of(parts.begin(), parts.end(), [](std::string_view p) {
        // No leading zero: 010 would be octal to some readers and decimal to others.
        return !p.empty() && p.size() <= 3 && std::all_of(p.begin(), p.end(), IsDigit) &&
               (p.size() == 1 || p[0] != '0') && std::stoi(std::string(p)) <= 255;
    });
}

bool IsIpv6Address(std::string_view s) {
    // An IPv4 address may stand for the last two groups.
    int groups = 0;
    const auto lastColon = s.rfind(':');
    if (lastColon != std::string_view::npos && s.find('.', lastColon) != std::string_view::npos) {
        if (!IsIpv4Address(s.substr(lastColon + 1))) return false;
        groups += 2;
        // The colon before it goes, unless it is the second of a "::" ("::ffff:1.2.3.4" keeps it).
        s = s.substr(0, lastColon + 1);
        if (!s.ends_with("::")) s.remove_suffix(1);
    }
    const auto gap = s.find("::");
    if (gap != std::string_view::npos) {
        if (s.find("::", gap + 1) != std::string_view::npos) return false;
        const std::string_view before = s.substr(0, gap), after = s.substr(gap + 2);
        for (const std::string_view side : {before, after}) {
            if (side.empty()) continue;
            for (const std::string_view g : Split(side, ':')) {
                if (!IsHexGroup(g)) return false;
                ++groups;
            }
        }
        // The gap stands for at least one group of zeros.
        return groups <= 7;
    }
    if (s.empty()) return false;
    for (const std::string_view g : Split(s, ':')) {
        if (!IsHexGroup(g)) return false;
        ++groups;
    }
    return groups == 8;
}

std::string TcpEndpointText(std::string_view host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string_view::npos;
    return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace orvane::driver
