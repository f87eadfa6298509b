// The GPIB driver calls that the link makes, and the millisecond sleep.
//
// These are our own declarations of the board-level and multi-device calls
// of the published NI-488.2 API, reduced to the types the link passes: every
// integer reaches the driver as a 32-bit value (sign-extended from the 16-bit
// value the panel holds), address lists are arrays of 16-bit address values
// ending in NOADDR, and byte counts are 32-bit. After each call the caller
// reads the status word with ThreadIbsta() and the count with ibcntl(), on
// the same thread. Implementations, the routes to the bus: the run-time
// loader of the vendor library (driver/vendor/), a thin pass-through to it;
// the "++" adapters (driver/adapter/), a VXI-11 LAN/GPIB gateway
// (driver/vxi11/) and a VISA library (driver/visa/), which play the board
// themselves on one base (driver/EmulatedBoard.h); and the simulated bus
// (sim/). app/Routes.h lists them for the programs, and
// tests/RouteConformanceTest.cpp holds each to what follows.
//
// What every route keeps, and the link relies on:
// - A Send's count is the bytes it sent. One that sent fewer than it was
//   given has failed (Err): a device holding part of a line holds no line.
// - A Receive's status word has End when the reply ended with the bytes
//   stored (END, or the end-of-string byte asked for), and lacks it when the
//   Receive stopped at its count with more to come.
// - A whole Send or a whole Receive ends within one bound of the route,
//   however the peer trickles: the board's I/O time-out (the vendor
//   library's own); on the routes that play the board the one I/O limit
//   (kIoLimit, 3 s) and the route's margin: 1 s for a Send and the limit and
//   1 s for a Receive through an adapter, the limit and 1 s through a
//   gateway, the limit itself through VISA; and the receive time-out on the
//   simulated bus. Where it ran out the call fails with Err and Timo,
//   counting what was transferred.
// - A listener search that finds more listeners than it has room for fails
//   with Err, the count those it stored.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane::driver {

// Status word bits. The link looks at Err after every call and at End after
// a Receive that filled its buffer; every route sets Timo with Err where a
// time limit ran out, and Cmpl on a call that succeeded.
inline constexpr std::int32_t Err = 0x8000;   // the call failed
inline constexpr std::int32_t Timo = 0x4000;  // the I/O time limit ran out
inline constexpr std::int32_t End = 0x2000;   // END (EOI) was detected
inline constexpr std::int32_t Cmpl = 0x0100;  // the I/O completed

// Send end mode: EOI asserted with the last byte.
inline constexpr std::int32_t DABend = 2;
// Receive termination: stop at END only, no end-of-string character.
inline constexpr std::int32_t STOPend = 0x100;
// Terminator of an address list.
inline constexpr std::uint16_t NOADDR = 0xFFFF;

// The one board the programs drive: its name for ibfind, and the index the
// multi-device calls (FindLstn, Send, Receive) take for it.
inline constexpr char kBoardName[] = "GPIB0";
inline constexpr std::int32_t kBoardIndex = 0;
// The highest primary address a device can have; 31 would be the bus's
// unlisten and untalk. The controller is at 0, so devices are found at 1 to this.
inline constexpr std::uint16_t kHighestAddress = 30;

class Driver {
public:
    // Told each address a listener search is about to probe, on the
    // searching thread, where a route searches address by address (the
    // routes that play the board), so that a slow start can say where it
    // is; a route whose library searches in one call, or whose peer names
    // its listeners at once, tells nothing.
    using SearchWatch = std::function<void(std::uint16_t address)>;
    // Sets the watch of later listener searches; none to drop it.
    virtual void SearchWatchSet(SearchWatch watch) { (void)watch; }

    virtual ~Driver() = default;

    // Opens the board named by 8-bit text; returns its descriptor. Err when there is no such board.
    virtual std::int32_t ibfind(const char* name) = 0;
    // Puts the board online (v != 0) or offline (v == 0); returns the status word.
    virtual std::int32_t ibonl(std::int32_t ud, std::int32_t v) = 0;
    // Pulses interface clear on the board; returns the status word.
    virtual std::int32_t ibsic(std::int32_t ud) = 0;
    // Asserts (v != 0) or unasserts (v == 0) remote enable; returns the status word.
    virtual std::int32_t ibsre(std::int32_t ud, std::int32_t v) = 0;
    // Probes the addresses of padlist (ended by NOADDR) and stores those that listen in resultlist from entry 0, at most limit; count = number stored. Err on failure.
    virtual void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                          std::int32_t limit) = 0;
    // Sends count bytes to the device at addr, ending as eotmode says; count = bytes sent. Err when nothing listens or the transfer fails.
    virtual void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                      std::int32_t eotmode) = 0;
    // Reads at most count bytes from the device at addr into buffer, up to the termination; count = bytes stored. Err on time-out or failure.
    virtual void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                         std::int32_t termination) = 0;
    // The status word of this thread's last driver call.
    virtual std::int32_t ThreadIbsta() = 0;
    // The count of this thread's last driver call.
    virtual std::int32_t ibcntl() = 0;
    // Suspends the calling thread for ms milliseconds; runs no window events.
    virtual void Sleep(std::uint32_t ms) = 0;
};

}  // namespace orvane::driver
