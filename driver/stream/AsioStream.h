// The byte stream on Asio's own I/O: a serial port at 115200 8N1, raw,
// without flow control ("/dev/ttyUSB0"; on Windows "COM10", opened in the
// device namespace), or a TCP connection with Nagle's delay off.
//
// Each operation runs the stream's own I/O context for at most its time-out
// and is cancelled there. Only the lookup of a host name can take longer: the
// system's resolver cannot be cancelled, and is waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "driver/stream/ByteStream.h"

namespace orvane::driver {

// Opens the serial port (a device path, or COMn on Windows).
StreamOpening OpenSerialStream(const std::string& port);
// Connects to host and port within connectTimeout, once the host's name is looked up.
StreamOpening OpenTcpStream(const std::string& host, std::uint16_t port, std::chrono::milliseconds connectTimeout);

}  // namespace orvane::driver
