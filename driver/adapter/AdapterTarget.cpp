#include "driver/adapter/AdapterTarget.h"

#include "driver/WholeNumber.h"
#include "driver/stream/TcpEndpoint.h"

#include <utility>

namespace orvane::driver {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string SerialTarget(std::string_view rest, AdapterTarget& target) {
    if (rest.empty()) return "no serial port after the kind";
#ifdef _WIN32
    // COM1 to COM256, in any case; the driver opens it in the device namespace.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool com = rest.size() >= 4 && upper(rest[0]) == 'C' && upper(rest[1]) == 'O' && upper(rest[2]) == 'M';
    const auto number = com ? rest.substr(3) : std::string_view();
    if (!com || number.front() == '0' || !WholeNumber(number, 1u, 256u, 5)) {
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
    return text + "tcp:" + TcpEndpointText(target.host, target.tcpPort);
}

}  // namespace orvane::driver
