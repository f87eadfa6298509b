#include "driver/adapter/AdapterTarget.h"

#include "driver/WholeNumber.h"

#include <utility>

namespace orvane::driver {

namespace {

// Ports and COM numbers have at most five digits, leading zeros counted.
std::optional<unsigned> Number(std::string_view s, unsigned low, unsigned high) { return WholeNumber(s, low, high, 5); }

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string SerialTarget(std::string_view rest, AdapterTarget& target) {
    if (rest.empty()) return "no serial port after the kind";
#ifdef _WIN32
    // COM1 to COM256, in any case; the driver opens it in the device namespace.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool com = rest.size() >= 4 && upper(rest[0]) == 'C' && upper(rest[1]) == 'O' && upper(rest[2]) == 'M';
    const auto number = com ? rest.substr(3) : std::string_view();
    if (!com || number.front() == '0' || !Number(number, 1, 256)) {
        return Quoted(rest) + " is not a serial port COM1 to COM256";
    }
    target.serialPort = "COM" + std::string(number);
#else
    // An absolute path to the device node.
    if (rest.front() != '/') return Quoted(rest) + " is not an absolute path to a serial port";
    if (rest.size() < 2) return "\"/\" is no serial port";
    if (rest.find('\0') != std::string_view::npos) return "the serial port's path holds a NUL byte";
    target.serialPort = std::string(rest);
#endif
    target.transport = AdapterTarget::Transport::Serial;
    return {};
}

}  // namespace

const char* AdapterKindName(AdapterKind kind) { return kind == AdapterKind::Ar488 ? "ar488" : "prologix"; }

std::optional<AdapterKind> AdapterKindNamed(std::string_view name) {
    if (name == "prologix") return AdapterKind::Prologix;
    if (name == "ar488") return AdapterKind::Ar488;
    return std::nullopt;
}

std::string UnknownAdapterKind(std::string_view name) {
    return "unknown kind " + Quoted(name) + " (prologix, ar488 or vxi11)";
}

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
        const auto value = Number(port, rule.low, 65535);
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

std::optional<AdapterTarget> ParseAdapterTarget(std::string_view text, std::string* why) {
    const auto colon = text.find(':');
    const auto kind = AdapterKindNamed(text.substr(0, colon));
    AdapterTarget target;
    std::string error;
    if (kind) {
        target.kind = *kind;
    } else if (colon == std::string_view::npos) {
        error = "not KIND:PORT";
    } else {
        error = UnknownAdapterKind(text.substr(0, colon));
    }
    if (error.empty() && colon == std::string_view::npos) error = "no port after the kind";
    if (error.empty()) {
        constexpr std::string_view tcp = "tcp:";
        const std::string_view rest = text.substr(colon + 1);
        if (rest.substr(0, tcp.size()) != tcp) {
            error = SerialTarget(rest, target);
        } else if (const auto endpoint =
                       ParseTcpEndpoint(rest.substr(tcp.size()), {1, kAdapterDefaultTcpPort, {}}, error)) {
            target.transport = AdapterTarget::Transport::Tcp;
            target.host = endpoint->host;
            target.tcpPort = endpoint->port;
        }
    }
    if (error.empty()) return target;
    if (why) *why = std::move(error);
    return std::nullopt;
}

std::string AdapterTargetText(const AdapterTarget& target) {
    std::string text = std::string(AdapterKindName(target.kind)) + ":";
    if (target.transport == AdapterTarget::Transport::Serial) return text + target.serialPort;
    const bool v6 = target.host.find(':') != std::string::npos;
    text += "tcp:";
    text += v6 ? "[" + target.host + "]" : target.host;
    return text + ":" + std::to_string(target.tcpPort);
}

}  // namespace orvane::driver
