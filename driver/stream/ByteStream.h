// The bytes between the host and a peer over a serial port or a TCP
// connection, knowing nothing of what they carry.
//
// Every operation ends by its time-out. A connection that broke (a pulled USB
// cable, a peer that closed, any error of the system) is reported as Lost with
// the system's message; once lost, a stream stays lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::driver {

enum class StreamStatus { Ok, TimedOut, Lost };

// The message of a stream whose peer closed it; a route names its peer in its place.
inline constexpr std::string_view kPeerClosed = "the peer closed the connection";

struct StreamResult {
    StreamStatus status = StreamStatus::Ok;
    std::string message;  // Lost: what the system said, e.g. "Input/output error", or kPeerClosed

    bool ok() const { return status == StreamStatus::Ok; }
};

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Writes every byte of data within timeout; Ok only when all of them went out.
    virtual StreamResult write(std::string_view data, std::chrono::milliseconds timeout) = 0;
    // Appends to `in` what has arrived, at least one byte, waiting at most timeout; TimedOut when nothing came.
    virtual StreamResult read(std::string& in, std::chrono::milliseconds timeout) = 0;
};

// An opened stream, or the reason none could be opened ("Permission denied").
struct StreamOpening {
    std::unique_ptr<ByteStream> stream;
    std::string message;
};

// Opens a fresh stream to the peer each time it is called.
using StreamFactory = std::function<StreamOpening()>;

// message, with kPeerClosed said of peer: "the adapter closed the connection".
inline std::string LossText(std::string_view message, std::string_view peer) {
    if (message != kPeerClosed) return std::string(message);
    return std::string(peer) + " closed the connection";
}

}  // namespace orvane::driver
