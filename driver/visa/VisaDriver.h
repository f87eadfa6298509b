// The GPIB driver over VISA: any maker's GPIB interface that its VISA
// library drives, the library loaded when the program starts.
//
// Nothing of VISA is needed to build the program. The constructor loads the
// library and resolves every call this driver makes, once; a library that is
// missing, or that lacks any of those calls, is not used at all: ibfind then
// fails, and the report says why.
//
// Which library is loaded (the names are in driver/visa/VisaAbi.h):
// "libvisa.so.0", then "libvisa.so" on Linux, "visa64.dll" on 64-bit and
// "visa32.dll" on 32-bit Windows, looked for as driver/SharedLibrary.h looks
// for every library: by the dynamic loader's normal search on Linux, the
// program naming no directory of its own, and in the system directory only
// on Windows. Only tests name another file, through ForTesting.
//
// The link's board "GPIB0" is the VISA interface given to the constructor
// (GPIB0 to GPIB31): ibfind opens the resource manager and that interface's
// INTFC session. FindLstn addresses each device as listener with command
// bytes and reads NDAC; Send and Receive go through the device's own INSTR
// session, opened at its first use and kept until ibonl(0). Each is one
// viWrite or one viRead, so the session's time limit is the bound of a whole
// transfer; a write the library reports done for part of the line, or a read
// it reports stopped at the count before the count, has failed (Err, with
// the count of what it moved), and is not tried again for the rest.
//
// A connection that is lost (a remote interface gone) makes that call and
// every later one fail at once with Err and a count of 0, until ibfind opens
// the interface again. The report callback gets one line per distinct
// failure, the resource and the call with the library's own text of the
// status ("GPIB0::7::INSTR: viRead: " and the text of a time-out), once,
// however often the panel's refresh meets it.
//
// The board calls themselves, the status word and the listener search's
// loop are the emulated board's (driver/EmulatedBoard.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/EmulatedBoard.h"

namespace orvane::driver {

// The VISA interface named by text: "GPIB" followed by a board number 0 to
// 31 in plain decimal. Nothing, with why in *wrong, for any other text.
std::optional<std::string> ParseVisaInterface(std::string_view text, std::string* wrong);

class VisaDriver final : public EmulatedBoard {
public:
    // Loads the platform's VISA library from its fixed, safe place and drives the interface named board ("GPIB0").
    explicit VisaDriver(std::string board, Report report = {});
    // Test seam: loads the library file at `library` instead (a full path).
    static VisaDriver ForTesting(const std::filesystem::path& library, std::string board, Report report = {});

    ~VisaDriver() override;
    VisaDriver(const VisaDriver&) = delete;
    VisaDriver& operator=(const VisaDriver&) = delete;

    // The file names the production constructor tries on this platform, for messages.
    static const char* LibraryNames();
    // The time limit set on every session the driver opens.
    static constexpr auto kTimeoutMs = static_cast<std::uint32_t>(kIoLimit.count());

    struct Library;  // the loaded module and its resolved entry points; opaque outside the driver

private:
    VisaDriver(std::unique_ptr<Library> library, std::string why, std::string board, Report report);

    bool openRoute() override;
    bool routeOpen() const override { return open_ && !lost_; }
    bool closeRoute() override;
    void letGo() override { closeAll(); }
    Result interfaceClear() override;
    Result remoteEnable(bool on) override;
    // Everything else unlistened, this address listening: NDAC is then held by the device there, if there is one.
    std::optional<bool> listening(std::uint16_t address, bool& timedOut) override;
    bool searchEnd(bool failed, bool& timedOut) override;
    Result write(std::int32_t addr, const char* bytes, std::size_t count, std::int32_t eotmode) override;
    Result read(std::int32_t addr, char* buffer, std::size_t count, std::int32_t termination) override;

    // Takes a VISA status of `call` on `resource`: reports a failure once,
    // notes a lost connection; true when it succeeded.
    bool check(std::int32_t status, const std::string& resource, const char* call);
    // The device's INSTR session, opened now when it is not yet; nothing when it does not open.
    std::optional<std::uint32_t> device(std::int32_t addr, std::string& resource);
    void closeAll();

    std::unique_ptr<Library> lib_;
    std::string why_;  // why lib_ is null
    std::string interface_;
    std::uint32_t rm_ = 0;
    std::uint32_t intfc_ = 0;
    bool open_ = false;
    bool lost_ = false;
    std::map<std::uint16_t, std::uint32_t> devices_;
};

}  // namespace orvane::driver
