#include "driver/vxi11/Vxi11Target.h"

#include "driver/stream/TcpEndpoint.h"

#include <algorithm>

namespace orvane::driver {

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool IsVxi11Text(std::string_view text) {
    constexpr std::string_view prefix = kVxi11Prefix;
    return text == prefix.substr(0, prefix.size() - 1) || text.substr(0, prefix.size()) == prefix;
}

std::optional<Vxi11Target> ParseVxi11Target(std::string_view text, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<Vxi11Target> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    constexpr std::string_view prefix = kVxi11Prefix;
    if (text.substr(0, prefix.size()) != prefix) return refuse("not vxi11:[tcp:]HOST[:PORT][/NAME]");
    text.remove_prefix(prefix.size());
    // The form the simulator program says it serves at, as the adapters' tcp: form.
    constexpr std::string_view tcp = "tcp:";
    const bool tcpGiven = text.starts_with(tcp);
    if (tcpGiven) text.remove_prefix(tcp.size());
    Vxi11Target target;
    // Neither a host nor a port holds '/': the first one starts the name.
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view name = text.substr(slash + 1);
        if (name.empty()) return refuse("no interface name after \"/\"");
        if (name.size() > kVxi11MaxInterfaceName || !std::all_of(name.begin(), name.end(), IsNameCharacter)) {
            return refuse("\"" + std::string(name) + "\" is not an interface name: 1 to " +
                          std::to_string(kVxi11MaxInterfaceName) + " letters, digits or '_'");
        }
        target.interfaceName = std::string(name);
        text = text.substr(0, slash);
    }
    // Said here: the endpoint's own words name "tcp:".
    if (text.empty()) return refuse(tcpGiven ? "no host after \"vxi11:tcp:\"" : "no host after \"vxi11:\"");
    std::string wrong;
    const auto endpoint = ParseTcpEndpoint(text, {1, kVxi11DefaultPortMapperPort, {}}, wrong);
    if (!endpoint) return refuse(wrong);
    target.host = endpoint->host;
    target.portMapperPort = endpoint->port;
    return target;
}

std::string Vxi11TargetText(const Vxi11Target& target) {
    return std::string(kVxi11Prefix) + TcpEndpointText(target.host, target.portMapperPort) + "/" + target.interfaceName;
}

}  // namespace orvane::driver
