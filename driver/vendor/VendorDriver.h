// The real GPIB driver: the vendor's library, loaded when the program starts.
//
// Nothing of the library is needed to build the program. The constructor
// loads it and resolves every call this driver makes, once; a library that
// is missing, or that lacks any of those calls, is not used at all, and the
// driver then behaves as one without a board: ibfind returns -1 and every
// call reports Err with a count of 0.
//
// Which library is loaded is fixed per platform (the names are in
// driver/vendor/VendorAbi.h): "libgpib.so.0" on Linux, "ni4882.dll" on 64-bit
// and "Gpib-32.dll" on 32-bit Windows, looked for as driver/SharedLibrary.h
// looks for every library: by the dynamic loader's normal search on Linux
// (an empty element of LD_LIBRARY_PATH does make the loader look in the
// working directory; that is the user's setting), and in the system
// directory only on Windows. Only tests name another file, through
// ForTesting.
//
// On Windows the driver holds the system timer at 1 ms for its life, so that
// its sleeps are as long as asked (driver/HostDriver.h).
//
// The values that differ between the libraries are translated here: the
// interface's DABend becomes the library's own value for "EOI with the last
// byte", and counts take the library's width. Everything else is the
// library's own, END in the status word and the I/O time-out on the board
// included, with one exception: a Send the library counts short of what it
// was given has failed (Err added), whatever its status said.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "driver/HostDriver.h"

namespace orvane::driver {

class VendorDriver final : public HostDriver {
public:
    // Told why the board is missing, once: the library did not load, or it
    // has no board by the name asked for. The driver's status says only that.
    using Report = std::function<void(std::string_view line)>;
    // Loads the platform's vendor library from its fixed, safe place.
    explicit VendorDriver(Report report = {});
    // Test seam: loads the library file at `library` instead (a full path).
    static VendorDriver ForTesting(const std::filesystem::path& library, Report report = {});

    ~VendorDriver() override;
    VendorDriver(const VendorDriver&) = delete;
    VendorDriver& operator=(const VendorDriver&) = delete;

    std::int32_t ibfind(const char* name) override;
    std::int32_t ibonl(std::int32_t ud, std::int32_t v) override;
    std::int32_t ibsic(std::int32_t ud) override;
    std::int32_t ibsre(std::int32_t ud, std::int32_t v) override;
    void FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                  std::int32_t limit) override;
    void Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
              std::int32_t eotmode) override;
    void Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                 std::int32_t termination) override;
    std::int32_t ThreadIbsta() override;
    std::int32_t ibcntl() override;

    // The file name the production constructor loads on this platform.
    static const char* LibraryName();

    struct Library;  // the loaded module and its resolved entry points; opaque outside the driver

private:
    VendorDriver(std::unique_ptr<Library> library, Report report);

    std::unique_ptr<Library> lib_;  // null when the library or one of its calls is missing
    Report report_;
};

}  // namespace orvane::driver
