// Which GPIB adapter the control program drives, and how it is reached: the
// text of --adapter, read into its parts.
//
//   prologix:/dev/ttyUSB0       a serial port (Linux: an absolute path)
//   prologix:COM3               a serial port (Windows: COM1 to COM256)
//   prologix:tcp:HOST[:PORT]    a TCP connection; PORT 1 to 65535, default 1234
//   ar488:...                   the same forms for an AR488
//
// HOST as a TCP endpoint's (driver/stream/TcpEndpoint.h). Nothing else is taken: a bad text is refused before
// anything is opened.
//
// The KIND prefix and the tcp: form are read here for the simulator
// program's --adapter-serve as well, so that the two programs take the same
// text for the same adapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::driver {

enum class AdapterKind { Prologix, Ar488 };

// The kind as a target names it: "prologix" or "ar488".
const char* AdapterKindName(AdapterKind kind);
// The kind that name names; nullopt for any other word (case counts).
std::optional<AdapterKind> AdapterKindNamed(std::string_view name);
// Why a KIND is refused: unknown kind "gpib" (prologix, ar488 or vxi11).
std::string UnknownAdapterKind(std::string_view name);

// The port the adapters listen on when the text names none.
inline constexpr std::uint16_t kAdapterDefaultTcpPort = 1234;

struct AdapterTarget {
    enum class Transport { Serial, Tcp };

    AdapterKind kind = AdapterKind::Prologix;
    Transport transport = Transport::Serial;
    std::string serialPort;                          // Serial: the device path, or COMn
    std::string host;                                // Tcp: the name or address, without brackets
    std::uint16_t tcpPort = kAdapterDefaultTcpPort;  // Tcp: the port

    bool operator==(const AdapterTarget&) const = default;
};

// Reads an --adapter text; nullopt when it is not one of the forms above on
// this platform, with why in why when that is given ("the port is not 1 to 65535").
std::optional<AdapterTarget> ParseAdapterTarget(std::string_view text, std::string* why = nullptr);

// The target as the user wrote it, for messages: "prologix:tcp:HOST:PORT".
std::string AdapterTargetText(const AdapterTarget& target);

}  // namespace orvane::driver
