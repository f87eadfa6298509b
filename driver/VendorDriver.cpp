#include "driver/VendorDriver.h"

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The 32-bit Windows library uses the callee-cleans convention; everywhere
// else there is only the one C convention of the platform.
#if defined(_WIN32) && !defined(_WIN64)
#define ORVANE_GPIB_CALL __stdcall
#else
#define ORVANE_GPIB_CALL
#endif

namespace orvane::driver {

namespace {

// A primary address as the libraries take it: 16-bit unsigned everywhere.
using Addr = std::uint16_t;

#if defined(_WIN64)
// Byte counts, the FindLstn limit and the thread's count are size_t here.
using Count = std::size_t;
using Limit = std::size_t;
constexpr char kLibraryName[] = "ni4882.dll";
constexpr wchar_t kLibraryFile[] = L"ni4882.dll";
constexpr char kFindEntry[] = "ibfindA";
constexpr char kCountEntry[] = "ThreadIbcnt";
constexpr int kLibraryDABend = 2;
// Some releases of this library export no ibsre; remote enable is then set
// through ibconfig's SRE option.
constexpr bool kSreThroughConfig = true;
#elif defined(_WIN32)
using Count = long;  // 32-bit on Windows
using Limit = int;
constexpr char kLibraryName[] = "Gpib-32.dll";
constexpr wchar_t kLibraryFile[] = L"Gpib-32.dll";
constexpr char kFindEntry[] = "ibfindA";
constexpr char kCountEntry[] = "ThreadIbcntl";
constexpr int kLibraryDABend = 2;
constexpr bool kSreThroughConfig = false;
#else
using Count = long;
using Limit = int;
constexpr char kLibraryName[] = "libgpib.so.0";
constexpr char kFindEntry[] = "ibfind";
constexpr char kCountEntry[] = "ThreadIbcntl";
// This library numbers its end modes differently: 1 is "EOI with the last
// byte" and 2 would append a newline of its own.
constexpr int kLibraryDABend = 1;
constexpr bool kSreThroughConfig = false;
#endif

constexpr int kConfigSRE = 0x0B;  // ibconfig option: remote enable

using IbfindFn = int(ORVANE_GPIB_CALL*)(const char*);
using IbonlFn = int(ORVANE_GPIB_CALL*)(int, int);
using IbsicFn = int(ORVANE_GPIB_CALL*)(int);
using IbsreFn = int(ORVANE_GPIB_CALL*)(int, int);
using IbconfigFn = int(ORVANE_GPIB_CALL*)(int, int, int);
using FindLstnFn = void(ORVANE_GPIB_CALL*)(int, const Addr*, Addr*, Limit);
using SendFn = void(ORVANE_GPIB_CALL*)(int, Addr, const void*, Count, int);
using ReceiveFn = void(ORVANE_GPIB_CALL*)(int, Addr, void*, Count, int);
using ThreadIbstaFn = int(ORVANE_GPIB_CALL*)();
using ThreadCountFn = Count(ORVANE_GPIB_CALL*)();

#if defined(_WIN32)
using Handle = HMODULE;

Handle OpenLibrary() {
    // The system directory only: a DLL of the same name beside the program,
    // in the working directory or on PATH is never loaded.
    return ::LoadLibraryExW(kLibraryFile, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

Handle OpenLibraryFile(const std::filesystem::path& file) {
    // Its own dependencies are looked for beside it and in the system directory.
    return ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void CloseLibrary(Handle h) { ::FreeLibrary(h); }

template <typename Fn>
bool Resolve(Handle h, const char* name, Fn& entry) {
    // Through the generic function pointer type, which converts to any other.
    entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(h, name)));
    return entry != nullptr;
}
#else
using Handle = void*;

Handle OpenLibrary() {
    // A name without a slash goes through the dynamic linker's search
    // (LD_LIBRARY_PATH, the cache, the system directories), never the
    // working directory.
    return ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
}

Handle OpenLibraryFile(const std::filesystem::path& file) { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

void CloseLibrary(Handle h) { ::dlclose(h); }

template <typename Fn>
bool Resolve(Handle h, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(::dlsym(h, name));
    return entry != nullptr;
}
#endif

// A negative count would become a huge unsigned one in the library.
Count ToCount(std::int32_t n) { return n < 0 ? Count{0} : static_cast<Count>(n); }

int ToLibraryEndMode(std::int32_t eotmode) { return eotmode == DABend ? kLibraryDABend : eotmode; }

}  // namespace

struct VendorDriver::Library {
    explicit Library(Handle h) : handle(h) {}
    ~Library() { CloseLibrary(handle); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Resolves every entry the driver calls; false when any is missing.
    bool resolveAll() {
        bool ok = Resolve(handle, kFindEntry, ibfind) && Resolve(handle, "ibonl", ibonl) &&
                  Resolve(handle, "ibsic", ibsic) && Resolve(handle, "FindLstn", FindLstn) &&
                  Resolve(handle, "Send", Send) && Resolve(handle, "Receive", Receive) &&
                  Resolve(handle, "ThreadIbsta", ThreadIbsta) && Resolve(handle, kCountEntry, ThreadCount);
        if (ok && !Resolve(handle, "ibsre", ibsre)) ok = kSreThroughConfig && Resolve(handle, "ibconfig", ibconfig);
        return ok;
    }

    Handle handle;
    IbfindFn ibfind = nullptr;
    IbonlFn ibonl = nullptr;
    IbsicFn ibsic = nullptr;
    IbsreFn ibsre = nullptr;        // null when remote enable goes through ibconfig
    IbconfigFn ibconfig = nullptr;  // resolved only when ibsre is missing
    FindLstnFn FindLstn = nullptr;
    SendFn Send = nullptr;
    ReceiveFn Receive = nullptr;
    ThreadIbstaFn ThreadIbsta = nullptr;
    ThreadCountFn ThreadCount = nullptr;
};

namespace {

std::unique_ptr<VendorDriver::Library> Take(Handle h) {
    if (h == nullptr) return nullptr;
    auto lib = std::make_unique<VendorDriver::Library>(h);
    if (!lib->resolveAll()) return nullptr;  // closes the partial library
    return lib;
}

}  // namespace

VendorDriver::VendorDriver() : lib_(Take(OpenLibrary())) {}

VendorDriver::VendorDriver(std::unique_ptr<Library> library) : lib_(std::move(library)) {}

VendorDriver VendorDriver::ForTesting(const std::filesystem::path& library) {
    return VendorDriver(Take(OpenLibraryFile(std::filesystem::absolute(library).make_preferred())));
}

VendorDriver::~VendorDriver() = default;

const char* VendorDriver::LibraryName() { return kLibraryName; }

std::int32_t VendorDriver::ibfind(const char* name) {
    if (!lib_) return -1;
    return lib_->ibfind(name);
}

std::int32_t VendorDriver::ibonl(std::int32_t ud, std::int32_t v) {
    if (!lib_) return Err;
    return lib_->ibonl(ud, v);
}

std::int32_t VendorDriver::ibsic(std::int32_t ud) {
    if (!lib_) return Err;
    return lib_->ibsic(ud);
}

std::int32_t VendorDriver::ibsre(std::int32_t ud, std::int32_t v) {
    if (!lib_) return Err;
    if (lib_->ibsre != nullptr) return lib_->ibsre(ud, v);
    return lib_->ibconfig(ud, kConfigSRE, v);
}

void VendorDriver::FindLstn(std::int32_t board, const std::uint16_t* padlist, std::uint16_t* resultlist,
                            std::int32_t limit) {
    if (!lib_) return;
    lib_->FindLstn(board, padlist, resultlist, static_cast<Limit>(ToCount(limit)));
}

void VendorDriver::Send(std::int32_t board, std::int32_t addr, const void* buffer, std::int32_t count,
                        std::int32_t eotmode) {
    if (!lib_) return;
    lib_->Send(board, static_cast<Addr>(addr), buffer, ToCount(count), ToLibraryEndMode(eotmode));
}

void VendorDriver::Receive(std::int32_t board, std::int32_t addr, void* buffer, std::int32_t count,
                           std::int32_t termination) {
    if (!lib_) return;
    lib_->Receive(board, static_cast<Addr>(addr), buffer, ToCount(count), termination);
}

std::int32_t VendorDriver::ThreadIbsta() {
    if (!lib_) return Err;
    return lib_->ThreadIbsta();
}

std::int32_t VendorDriver::ibcntl() {
    if (!lib_) return 0;
    // Only the low 32 bits carry the count of a transfer this program asks for.
    return static_cast<std::int32_t>(lib_->ThreadCount());
}

void VendorDriver::Sleep(std::uint32_t ms) {
#if defined(_WIN32)
    ::Sleep(ms);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

}  // namespace orvane::driver
