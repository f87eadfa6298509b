#include "driver/adapter/AdapterTarget.h"

#include "driver/WholeNumber.h"

#include <utility>

namespace orvane::driver {

namespace {

// Ports and COM numbers have at most five digits, leading zeros counted.
std::optional<unsigned> Number(std::string_view s, unsigned low, unsigned high) { return WholeNumber(s, low, high, 5); }

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// HOST[:PORT], or [IPV6][:PORT]; empty, or why the text is none of them.
std::string TcpTarget(std::string_view rest, AdapterTarget& target) {
    std::string_view host, port;
    bool portGiven = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return "the IPv6 address has no closing \"]\"";
        host = rest.substr(1, close - 1);
        if (!IsIpv6Address(host)) return Quoted(host) + " is not an IPv6 address";
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return Quoted(rest) + " after the IPv6 address is not \":PORT\"";
            port = rest.substr(1);
            portGiven = true;
        }
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (host.empty()) return "no host after \"tcp:\"";
        if (!IsHostName(host)) return Quoted(host) + " is not a host name or address";
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            portGiven = true;
        }
    }
    target.transport = AdapterTarget::Transport::Tcp;
    target.host = std::string(host);
    target.tcpPort = kAdapterDefaultTcpPort;
    if (portGiven) {
        if (port.empty()) return "no port after the \":\"";
        const auto value = Number(port, 1, 65535);
        if (!value) return "the port is not 1 to 65535";
        target.tcpPort = static_cast<std::uint16_t>(*value);
    }
    return {};
}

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
    const std::string_view kind = text.substr(0, colon);
    AdapterTarget target;
    std::string error;
    if (kind == "prologix") {
        target.kind = AdapterKind::Prologix;
    } else if (kind == "ar488") {
        target.kind = AdapterKind::Ar488;
    } else if (colon == std::string_view::npos) {
        error = "not KIND:PORT";
    } else {
        error = "unknown kind " + Quoted(kind) + " (prologix or ar488)";
    }
    if (error.empty() && colon == std::string_view::npos) error = "no port after the kind";
    if (error.empty()) {
        constexpr std::string_view tcp = "tcp:";
        const std::string_view rest = text.substr(colon + 1);
        error =
            rest.substr(0, tcp.size()) == tcp ? TcpTarget(rest.substr(tcp.size()), target) : SerialTarget(rest, target);
    }
    if (error.empty()) return target;
    if (why) *why = std::move(error);
    return std::nullopt;
}

std::string AdapterTargetText(const AdapterTarget& target) {
    std::string text = target.kind == AdapterKind::Prologix ? "prologix:" : "ar488:";
    if (target.transport == AdapterTarget::Transport::Serial) return text + target.serialPort;
    const bool v6 = target.host.find(':') != std::string::npos;
    text += "tcp:";
    text += v6 ? "[" + target.host + "]" : target.host;
    return text + ":" + std::to_string(target.tcpPort);
}

}  // namespace orvane::driver
