#include "driver/AdapterTarget.h"

#include <charconv>

namespace orvane::driver {

namespace {

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<unsigned> Number(std::string_view s, unsigned low, unsigned high) {
    if (!IsDigits(s) || s.size() > 5) return std::nullopt;
    unsigned value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// HOST[:PORT], or [IPV6][:PORT].
bool TcpTarget(std::string_view rest, AdapterTarget& target) {
    std::string_view host, port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        if (!IsIpv6Address(host)) return false;
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (!IsHostName(host)) return false;
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return false;
        }
    }
    target.transport = AdapterTarget::Transport::Tcp;
    target.host = std::string(host);
    target.tcpPort = kAdapterDefaultTcpPort;
    if (!port.empty()) {
        const auto value = Number(port, 1, 65535);
        if (!value) return false;
        target.tcpPort = static_cast<std::uint16_t>(*value);
    }
    return true;
}

bool SerialTarget(std::string_view rest, AdapterTarget& target) {
#ifdef _WIN32
    // COM1 to COM256, in any case; the driver opens it in the device namespace.
    if (rest.size() < 4) return false;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(rest[0]) != 'C' || upper(rest[1]) != 'O' || upper(rest[2]) != 'M') return false;
    const auto number = rest.substr(3);
    if (number.front() == '0' || !Number(number, 1, 256)) return false;
    target.serialPort = "COM" + std::string(number);
#else
    // An absolute path to the device node.
    if (rest.size() < 2 || rest.front() != '/') return false;
    if (rest.find('\0') != std::string_view::npos) return false;
    target.serialPort = std::string(rest);
#endif
    target.transport = AdapterTarget::Transport::Serial;
    return true;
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

std::optional<AdapterTarget> ParseAdapterTarget(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view kind = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    AdapterTarget target;
    if (kind == "prologix") {
        target.kind = AdapterKind::Prologix;
    } else if (kind == "ar488") {
        target.kind = AdapterKind::Ar488;
    } else {
        return std::nullopt;
    }
    constexpr std::string_view tcp = "tcp:";
    const bool ok =
        rest.substr(0, tcp.size()) == tcp ? TcpTarget(rest.substr(tcp.size()), target) : SerialTarget(rest, target);
    if (!ok) return std::nullopt;
    return target;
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
