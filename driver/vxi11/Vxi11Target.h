// Which VXI-11 GPIB gateway the control program drives: the text of
// --adapter when it starts with "vxi11:", read into its parts.
//
//   vxi11:HOST[:PORT][/NAME]
//   vxi11:tcp:HOST[:PORT][/NAME]    the same, as the simulator program names it
//
// HOST as for the adapters' tcp: form (a name, an IPv4 address, or an IPv6
// address in brackets); PORT the TCP port of the gateway's port mapper, 111
// unless given; NAME the gateway's GPIB interface, gpib0 unless given: 1 to 32
// letters, digits or '_' (hpib, gpib1). A bad text is refused with why,
// before anything is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::driver {

inline constexpr char kVxi11Prefix[] = "vxi11:";
inline constexpr std::uint16_t kVxi11DefaultPortMapperPort = 111;
inline constexpr char kVxi11DefaultInterface[] = "gpib0";
inline constexpr std::size_t kVxi11MaxInterfaceName = 32;

struct Vxi11Target {
    std::string host;  // the name or address, without brackets
    std::uint16_t portMapperPort = kVxi11DefaultPortMapperPort;
    std::string interfaceName = kVxi11DefaultInterface;  // the gateway's name of its GPIB interface

    bool operator==(const Vxi11Target&) const = default;
};

// True for a text meant as a gateway: "vxi11" itself or one starting with "vxi11:".
bool IsVxi11Text(std::string_view text);

// Reads a vxi11: text; nullopt when it is not the form above, with why in why when that is given.
std::optional<Vxi11Target> ParseVxi11Target(std::string_view text, std::string* why = nullptr);

// The target in full, for messages: "vxi11:HOST:PORT/NAME".
std::string Vxi11TargetText(const Vxi11Target& target);

}  // namespace orvane::driver
