// The adapter's byte stream on Asio's own I/O: a serial port at 115200 8N1,
// raw, without flow control ("/dev/ttyUSB0"; on Windows "COM10", opened in the
// device namespace), or a TCP connection with Nagle's delay off.
//
// Each operation runs the stream's own I/O context for at most its time-out
// and is cancelled there. Only the lookup of a host name can take longer: the
// system's resolver cannot be cancelled, and is waited for.
#pragma once

#include <chrono>

#include "driver/adapter/AdapterStream.h"
#include "driver/adapter/AdapterTarget.h"

namespace orvane::driver {

// Opens the port or connects to the host of target; a TCP connection within connectTimeout, once its name is looked up.
StreamOpening OpenAsioStream(const AdapterTarget& target, std::chrono::milliseconds connectTimeout);

}  // namespace orvane::driver
