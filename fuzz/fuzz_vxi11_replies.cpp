// The VXI-11 driver against a gateway that answers anything: whatever bytes
// come back on the port mapper's and the core channel's streams, in whatever
// pieces, every call ends, a Receive stores no more than it was asked for and
// reports no larger count, a Send counts no more than it was given and all of
// it where it did not fail, each whole Send and Receive ends within 4 s on the
// driver's clock, and the listener search stores only searched addresses, no
// more than its limit.
//
// Input: the first byte chooses the size of the pieces the bytes come in
// (bits 0 to 5, 1 to 64 bytes) and what happens once they are used up (bit
// 6: the stream is lost; else every read times out, and the driver's clock
// moves on by the time it waited). The second byte is the length of what the
// port mapper sends, which follows; the rest is what the core channel sends,
// over each connection the driver makes to it in turn. The driver numbers
// its calls from 1, so a reply can name the call it answers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/vxi11/Vxi11Driver.h"
#include "fuzz/DriverCheck.h"

namespace {

using namespace orvane;
using std::chrono::milliseconds;

// What one side of the gateway has left to send.
struct Side {
    std::string_view bytes;
};

struct Peer {
    Side mapper, core;
    std::size_t piece = 1;
    bool loseAtEnd = false;
    milliseconds now{0};
};

class AnyAnswer final : public driver::ByteStream {
public:
    AnyAnswer(Peer& peer, Side& side) : peer_(peer), side_(side) {}

    driver::StreamResult write(std::string_view, milliseconds) override {
        if (side_.bytes.empty() && peer_.loseAtEnd) return {driver::StreamStatus::Lost, "Connection reset by peer"};
        return {};
    }
    driver::StreamResult read(std::string& in, milliseconds timeout) override {
        if (side_.bytes.empty()) {
            if (peer_.loseAtEnd) return {driver::StreamStatus::Lost, "Connection reset by peer"};
            peer_.now += timeout;
            return {driver::StreamStatus::TimedOut, {}};
        }
        const std::size_t n = std::min(peer_.piece, side_.bytes.size());
        in.append(side_.bytes.substr(0, n));
        side_.bytes.remove_prefix(n);
        peer_.now += milliseconds{1};
        return {};
    }

private:
    Peer& peer_;
    Side& side_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Peer peer;
    const std::string_view sent = input.substr(2);
    peer.mapper.bytes = sent.substr(0, data[1]);
    peer.core.bytes = sent.substr(peer.mapper.bytes.size());
    peer.piece = 1 + (data[0] & 0x3F);
    peer.loseAtEnd = (data[0] & 0x40) != 0;

    driver::Vxi11Driver d(
        driver::Vxi11Target{"gateway", 111, "gpib0"}, {}, {},
        [&](const std::string&, std::uint16_t port) {
            return driver::StreamOpening{std::make_unique<AnyAnswer>(peer, port == 111 ? peer.mapper : peer.core), {}};
        },
        [&] { return peer.now; });

    if (d.ibfind(driver::kBoardName) < 0) return 0;
    d.ibsic(0);
    d.ibsre(0, 1);

    fuzz::CheckListenerSearch(d, input);

    // The gateway's 3 s and the grace; a piece that comes as the time runs out adds its 1 ms.
    const milliseconds bound{3000 + 1000 + 1};
    for (const std::int32_t count : {255, 4, 0, 255}) {
        const std::string line = "Axis1:Pulse 1000:GO CW\r\n" + std::string(40, 'x');
        milliseconds start = peer.now;
        fuzz::CheckSend(d, input, line);
        fuzz::CheckWithin(input, "Send", peer.now - start, bound);
        start = peer.now;
        fuzz::CheckReceive(d, input, count, count == 4 ? '\n' : driver::STOPend);
        fuzz::CheckWithin(input, "Receive", peer.now - start, bound);
    }
    d.ibonl(0, 0);
    return 0;
}
