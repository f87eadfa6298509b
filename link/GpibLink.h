// The GPIB link: brings the board up, carries one command line or one reply
// at a time between the panel and the stage controller, and takes the board
// offline. It is the only code that calls the driver.
//
// The link keeps nothing between calls: the board descriptor and the
// controller's address belong to the panel, which hands them in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "link/Truth.h"

namespace orvane::link {

enum class BusOpenOutcome { Opened, BoardMissing, ListenerMissing };

struct BusOpenResult {
    BusOpenOutcome outcome = BusOpenOutcome::BoardMissing;
    std::vector<std::int16_t> listeners;  // Opened: the addresses found, in the order the driver stored them
};

// One command line or one reply at a time with a controller: the link
// itself, or what carries the link's calls out elsewhere.
class LineChannel {
public:
    virtual ~LineChannel() = default;
    // Sends text with CR LF appended to iAddress; True when it went out.
    virtual Truth CommandSend(std::int16_t iAddress, std::string_view text) = 0;
    // Reads one reply from iAddress into text; True when bytes came without error, else text keeps its value.
    virtual Truth ReplyReceive(std::int16_t iAddress, std::string& text) = 0;
};

class GpibLink final : public LineChannel {
public:
    explicit GpibLink(driver::Driver& driver) : driver_(driver) {}

    // Opens "GPIB0" into iBoard, puts it online, clears the interface, drops
    // remote enable and searches the addresses 1 to 30 for listeners;
    // watch, where given, is told each address the route probes.
    BusOpenResult BusOpen(std::int16_t& iBoard, driver::Driver::SearchWatch watch = {});
    // Sends text with CR LF appended to iAddress, EOI with the last byte; True when the driver reports no error and counts every byte sent.
    Truth CommandSend(std::int16_t iAddress, std::string_view text) override;
    // Reads one reply of at most 255 bytes from iAddress up to END into text; True when the driver reports no error,
    // at least one byte came and a reply that fills the 255 bytes came with End; else text keeps its value.
    Truth ReplyReceive(std::int16_t iAddress, std::string& text) override;
    // Puts the board offline.
    void BusClose(std::int16_t iBoard);

    static constexpr std::int32_t kReceiveSize = 255;
    static constexpr std::uint32_t kClearPauseMs = 100;
    static constexpr std::uint32_t kTransferPauseMs = 10;

private:
    bool failed() { return (driver_.ThreadIbsta() & driver::Err) != 0; }

    driver::Driver& driver_;
};

}  // namespace orvane::link
