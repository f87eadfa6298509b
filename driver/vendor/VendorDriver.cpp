#include "driver/vendor/VendorDriver.h"

#include <string>

#include "driver/SharedLibrary.h"
#include "driver/vendor/VendorAbi.h"

#include <cstddef>
#include <utility>

namespace orvane::driver {

namespace {

using abi::Addr;
using abi::Count;
using abi::Limit;

// A negative count would become a huge unsigned one in the library.
Count ToCount(std::int32_t n) { return n < 0 ? Count{0} : static_cast<Count>(n); }

int ToLibraryEndMode(std::int32_t eotmode) { return eotmode == DABend ? abi::kDABend : eotmode; }

// The status word and count of this thread's last call, when it was a Send:
// read from the library right after it, with Err added where the library
// counted fewer bytes sent than it was given. Per thread, as the library's own.
struct SendOutcome {
    const void* driver = nullptr;  // the driver whose Send it was; null after any other call
    std::int32_t ibsta = 0;
    std::int32_t count = 0;
};
thread_local SendOutcome lastSend;

}  // namespace

struct VendorDriver::Library {
    explicit Library(std::unique_ptr<SharedLibrary> m) : module(std::move(m)) {}

    // Resolves every entry the driver calls; false when any is missing.
    bool resolveAll() {
// Each entry by the name it is declared under, into a member of exactly its declared type.
#define ORVANE_RESOLVE(entry, member) module->resolve<decltype(&::entry)>(ORVANE_GPIB_NAME(entry), member)
        bool ok = ORVANE_RESOLVE(ORVANE_GPIB_FIND, ibfind) && ORVANE_RESOLVE(ibonl, ibonl) &&
                  ORVANE_RESOLVE(ibsic, ibsic) && ORVANE_RESOLVE(FindLstn, FindLstn) && ORVANE_RESOLVE(Send, Send) &&
                  ORVANE_RESOLVE(Receive, Receive) && ORVANE_RESOLVE(ThreadIbsta, ThreadIbsta) &&
                  ORVANE_RESOLVE(ORVANE_GPIB_COUNT, ThreadCount);
        if (ok && !ORVANE_RESOLVE(ibsre, ibsre)) ok = abi::kSreThroughConfig && ORVANE_RESOLVE(ibconfig, ibconfig);
#undef ORVANE_RESOLVE
        return ok;
    }

    std::unique_ptr<SharedLibrary> module;
    abi::IbfindFn ibfind = nullptr;
    abi::IbonlFn ibonl = nullptr;
    abi::IbsicFn ibsic = nullptr;
    abi::IbsreFn ibsre = nullptr;        // null when remote enable goes through ibconfig
    abi::IbconfigFn ibconfig = nullptr;  // resolved only when ibsre is missing
    abi::FindLstnFn FindLstn = nullptr;
    abi::SendFn Send = nullptr;
    abi::ReceiveFn Receive = nullptr;
    abi::ThreadIbstaFn ThreadIbsta = nullptr;
    abi::ThreadCountFn ThreadCount = nullptr;
};

namespace {

std::unique_ptr<VendorDriver::Library> Take(std::unique_ptr<SharedLibrary> module) {
    if (module == nullptr) return nullptr;
    auto lib = std::make_unique<VendorDriver::Library>(std::move(module));
    if (!lib->resolveAll()) return nullptr;  // closes the partial library
    return lib;
}

}  // namespace

VendorDriver::VendorDriver(Report report)
    : VendorDriver(Take(SharedLibrary::Find({abi::kLibraryName})), std::move(report)) {}

VendorDriver::VendorDriver(std::unique_ptr<Library> library, Report report)
    : lib_(std::move(library)), report_(std::move(report)) {}

VendorDriver VendorDriver::ForTesting(const std::filesystem::path& library, Report report) {
    return VendorDriver(Take(SharedLibrary::Open(std::filesystem::absolute(library).make_preferred())),
                        std::move(report));
}

VendorDriver::~VendorDriver() = default;

const char* VendorDriver::LibraryName() { return abi::kLibraryName; }

std::int32_t VendorDriver::ibfind(const char* name) {
    lastSend = {};
    if (!lib_) {
        if (report_) {
            report_(std::string("cannot load the GPIB library ") + abi::kLibraryName +
                    ", or it lacks a call this program makes");
        }
        return -1;
    }
    const std::int32_t ud = lib_->ibfind(name);
    // The status is the calling thread's: reading it here leaves it as it is for the link.
    if (report_ && (lib_->ThreadIbsta() & Err) != 0) {
        report_(std::string("the GPIB library has no board named \"") + name + "\"");
    }
    return ud;
}

std::int32_t VendorDriver::ibonl(std::int32_t ud, std::int32_t v) {
    lastSend = {};
    if (!lib_) return Err;
    return lib_->ibonl(ud, v);
}

std::int32_t VendorDriver::ibsic(std::int32_t ud) {
    lastSend = {};
    if (!lib_) return Err;
    return lib_->ibsic(ud);
}

std::int32_t VendorDriver::ibsre(std::int32_t ud, std::int32_t v) {
    lastSend = {};
    if (!lib_) return Err;
    if (lib_->ibsre != nullptr) return lib_->ibsre(ud, v);
    return lib_->ibconfig(ud, abi::kConfigSRE, v);
}

void VendorDriver::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                            std::int32_t limit) {
    lastSend = {};
    if (!lib_) return;
    lib_->FindLstn(board, padlist, resultlist, static_cast<Limit>(ToCount(limit)));
}

void VendorDriver::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                        std::int32_t eotmode) {
    lastSend = {};
    if (!lib_) return;
    lib_->Send(board, static_cast<Addr>(addr), buffer, ToCount(count), ToLibraryEndMode(eotmode));
    // A line sent in part is no line sent: the device holds a command without its
    // end. A library that says otherwise is not taken at its word.
    std::int32_t ibsta = lib_->ThreadIbsta();
    const auto sent = static_cast<std::int32_t>(lib_->ThreadCount());
    if (sent < count) ibsta |= Err;
    lastSend = {this, ibsta, sent};
}

void VendorDriver::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                           std::int32_t termination) {
    lastSend = {};
    if (!lib_) return;
    lib_->Receive(board, static_cast<Addr>(addr), buffer, ToCount(count), termination);
}

std::int32_t VendorDriver::ThreadIbsta() {
    if (!lib_) return Err;
    if (lastSend.driver == this) return lastSend.ibsta;
    return lib_->ThreadIbsta();
}

std::int32_t VendorDriver::ibcntl() {
    if (!lib_) return 0;
    if (lastSend.driver == this) return lastSend.count;
    // Only the low 32 bits carry the count of a transfer this program asks for.
    return static_cast<std::int32_t>(lib_->ThreadCount());
}

}  // namespace orvane::driver
