// The firmware of a simulated GPIB adapter (a Prologix or an AR488) as a
// byte machine: it takes the bytes the host sends and gives back the bytes
// the adapter sends, and reaches the GPIB bus only through a driver.
//
// Host lines end at an unescaped CR or LF; empty lines are ignored, and a
// line of more than kMaxLine bytes (escapes taken off) is dropped whole. A
// line that begins "++" is a command for the adapter; any other line is data for
// the device at the current address, where ESC before CR, LF, ESC or "+"
// keeps that byte as data. A data line goes to the device with the eos
// characters appended and, with ++eoi 1, EOI on its last byte; where nothing
// listens it is lost, as on the hardware. "++read" passes the device's bytes
// on raw, then eot_char when EOI ended the read and eot_enable is on; a read
// that times out sends what it got and no eot_char. Command answers are text
// lines ending CR LF. Nothing is escaped towards the host.
//
// The two firmwares differ where their manuals do: ++ren and ++findlstn
// exist on the AR488 only; a command the firmware does not know gets
// "Unrecognized command" from an AR488 and nothing from a Prologix; each
// answers ++ver with its own version line. Settings out of range are ignored.
//
// For the tests of the adapter driver a later command can meet a fault: the
// adapter answers garbage in place of its reply, stays silent, or drops the
// connection, optionally after part of its reply. And every read can be
// made to wait before it reads, as for a device slow to answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Driver.h"
#include "driver/adapter/AdapterProtocol.h"
#include "driver/adapter/AdapterTarget.h"

namespace orvane::sim {

// What the commands set; the defaults are each firmware's at power-on.
struct AdapterSettings {
    int mode = 1;  // 1 controller, 0 device
    int pad = 0;
    int sad = -1;  // -1: none; else 96..126
    int autoRead = 0;
    bool eoi = true;
    int eos = 0;  // 0 CR LF, 1 CR, 2 LF, 3 nothing
    bool eotEnable = false;
    int eotChar = 0;
    int readTimeoutMs = 500;
    bool saveConfig = true;  // Prologix: settings go to the EEPROM as they change

    bool operator==(const AdapterSettings&) const = default;
};

// The settings a firmware starts with.
AdapterSettings DefaultSettings(driver::AdapterKind firmware);

// The version line each firmware answers to ++ver, without its CR LF.
std::string VersionLine(driver::AdapterKind firmware);

// What an injected fault makes of one command's answer.
struct AdapterFault {
    enum class Kind {
        Garbage,  // these bytes go to the host in place of the reply
        Silent,   // nothing goes to the host; the command still acts on the bus
        Drop,     // the first `partial` bytes of the reply go, then the connection is dropped
    };
    Kind kind = Kind::Silent;
    std::string bytes;
    std::size_t partial = 0;

    static AdapterFault garbage(std::string bytes) { return {Kind::Garbage, std::move(bytes), 0}; }
    static AdapterFault silent() { return {Kind::Silent, {}, 0}; }
    static AdapterFault drop(std::size_t partial = 0) { return {Kind::Drop, {}, partial}; }
};

// Which commands count towards a fault.
enum class FaultOn { Read, AnyCommand };

class SimAdapter {
public:
    // Applies the adapter's read time-out on the bus, in milliseconds.
    using ReadTimeoutSetter = std::function<void(std::uint32_t)>;

    // The most bytes a host line holds, the bound the adapter driver sets on a reply without its end.
    static constexpr std::size_t kMaxLine = driver::kAdapterMaxLine;

    // Takes the bus as its controller in charge (ibfind "GPIB0") and sets its read time-out there.
    SimAdapter(driver::Driver& bus, driver::AdapterKind firmware, ReadTimeoutSetter setReadTimeout);

    const AdapterSettings& settings() const { return settings_; }

    // Takes bytes from the host; returns the bytes the adapter sends back for the lines they complete.
    std::string take(std::string_view bytes);

    // The bytes held of the line being received: never more than kMaxLine.
    std::size_t lineHeld() const { return line_.size(); }

    // True once a fault dropped the connection; bytes taken after that are ignored until connected().
    bool dropped() const { return dropped_; }
    // A new host connection: a partly received line is forgotten; the settings stay.
    void connected();
    // The host has closed its end: what it sent still acts on the bus, but no
    // read or poll waits out a time-out for an answer nobody takes, until
    // the next connected().
    void hostGone();

    // The nth later command of that kind (1: the next one) meets the fault.
    void injectFault(FaultOn on, int nth, AdapterFault fault);

    // Every later read (++read, and the read after a data line with ++auto 1)
    // waits ms on the bus before it reads; 0 (the default) reads at once.
    void setReplyDelay(std::uint32_t ms) { replyDelayMs_ = ms; }

private:
    struct PendingFault {
        FaultOn on;
        int remaining;
        AdapterFault fault;
    };

    void append(char b, bool plain);
    void endLine();
    void command(std::string_view line);
    // The answer of one command; `isRead` is set for ++read.
    std::string answer(std::string_view name, const std::vector<std::string_view>& args, bool& isRead);
    void sendData(const std::string& data);
    std::string read();
    std::string serialPoll(int pad, int sad);
    std::string findListeners();
    void setReadTimeout(int ms);
    std::int32_t address() const;
    bool dueFault(bool isRead, AdapterFault& fault);

    driver::Driver& bus_;
    const driver::AdapterKind firmware_;
    ReadTimeoutSetter setReadTimeout_;
    AdapterSettings settings_;
    std::int32_t board_ = -1;  // the descriptor ibfind gave; -1 without a board

    // The line being received: its bytes, escapes taken off, and whether its
    // first bytes were a "++" the host did not escape.
    std::string line_;
    int plainPluses_ = 0;
    bool escape_ = false;
    bool overlong_ = false;  // the line went over kMaxLine: its bytes are dropped up to its end
    bool hostGone_ = false;  // the host closed its end of this connection

    std::string out_;
    bool dropped_ = false;
    std::vector<PendingFault> faults_;
    std::uint32_t replyDelayMs_ = 0;
};

}  // namespace orvane::sim
