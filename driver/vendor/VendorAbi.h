// The vendor GPIB library's binary interface on each platform: the file the
// loader opens, the entries it resolves with their C signatures and calling
// convention, the widths of the counts and the library's own end-mode value.
//
// This is the one home of those facts. The loader (VendorDriver) takes its
// function pointer types and entry names from here, and every stand-in
// library that tests build defines its exports against the declarations
// below, so a stand-in whose signature, count type or calling convention
// differs from what the loader calls does not compile.
//
//                   Linux               Windows 64-bit        Windows 32-bit
//   file            libgpib.so.0        ni4882.dll            Gpib-32.dll
//   convention      C                   the platform's one    __stdcall
//   find entry      ibfind              ibfindA               ibfindA
//   count entry     long ThreadIbcntl   uint32 ThreadIbcnt    long ThreadIbcntl
//   Send/Receive    long count          size_t count          long count
//   FindLstn limit  int                 size_t                int
//   DABend value    1                   2                     2
//
// These are our own declarations of the documented calls; nothing of a
// vendor's header is used. The declarations are never called directly: the
// program reaches the library only through the pointers the loader resolves.
#pragma once

#include <cstddef>
#include <cstdint>

// The entries' calling convention: callee-cleans on 32-bit Windows, the
// platform's only C convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define ORVANE_GPIB_CALL __stdcall
#else
#define ORVANE_GPIB_CALL
#endif

// The C names of the two entries whose name differs between the libraries,
// as identifiers (for the libraries that define them) and the library file.
#if defined(_WIN64)
#define ORVANE_GPIB_FIND ibfindA
#define ORVANE_GPIB_COUNT ThreadIbcnt
#define ORVANE_GPIB_LIBRARY "ni4882.dll"
#elif defined(_WIN32)
#define ORVANE_GPIB_FIND ibfindA
#define ORVANE_GPIB_COUNT ThreadIbcntl
#define ORVANE_GPIB_LIBRARY "Gpib-32.dll"
#else
#define ORVANE_GPIB_FIND ibfind
#define ORVANE_GPIB_COUNT ThreadIbcntl
#define ORVANE_GPIB_LIBRARY "libgpib.so.0"
#endif

#define ORVANE_GPIB_NAME_(entry) #entry
// The entry's name as text, for the loader's look-up: ORVANE_GPIB_NAME(ORVANE_GPIB_FIND) is "ibfindA" on Windows.
#define ORVANE_GPIB_NAME(entry) ORVANE_GPIB_NAME_(entry)

namespace orvane::driver::abi {

// A 16-bit address value: the primary address in the low byte, a secondary one in the high byte.
using Addr = std::uint16_t;

#if defined(_WIN64)
using Count = std::size_t;          // the byte count of Send and Receive
using Limit = std::size_t;          // the FindLstn limit
using ThreadCount = std::uint32_t;  // what the count entry returns
// End mode "EOI with the last byte".
inline constexpr int kDABend = 2;
// Some releases of this library export no ibsre; remote enable is then set
// through ibconfig's SRE option.
inline constexpr bool kSreThroughConfig = true;
#elif defined(_WIN32)
using Count = long;
using Limit = int;
using ThreadCount = long;
inline constexpr int kDABend = 2;
inline constexpr bool kSreThroughConfig = false;
#else
using Count = long;
using Limit = int;
using ThreadCount = long;
// This library numbers its end modes differently: 1 is "EOI with the last
// byte" and 2 would append a newline of its own.
inline constexpr int kDABend = 1;
inline constexpr bool kSreThroughConfig = false;
#endif

// The ibconfig option that sets remote enable.
inline constexpr int kConfigSRE = 0x0B;

inline constexpr char kLibraryName[] = ORVANE_GPIB_LIBRARY;

}  // namespace orvane::driver::abi

// The entries, at global scope so that a definition that differs in any way
// is a conflicting declaration, not a new function.
extern "C" {
// Opens the board named by 8-bit text; its descriptor, or -1 with Err.
int ORVANE_GPIB_CALL ORVANE_GPIB_FIND(const char* name);
// Board online (v != 0) or offline; the status word.
int ORVANE_GPIB_CALL ibonl(int ud, int v);
// Interface clear; the status word.
int ORVANE_GPIB_CALL ibsic(int ud);
// Remote enable asserted (v != 0) or not; the status word.
int ORVANE_GPIB_CALL ibsre(int ud, int v);
// Sets one option of the board; resolved only where ibsre may be missing.
int ORVANE_GPIB_CALL ibconfig(int ud, int option, int value);
// Stores the listeners among padlist (ended by NOADDR) in resultlist, at most limit.
void ORVANE_GPIB_CALL FindLstn(int board, const orvane::driver::abi::Addr* padlist,
                               orvane::driver::abi::Addr* resultlist, orvane::driver::abi::Limit limit);
// Sends count bytes to the device at address.
void ORVANE_GPIB_CALL Send(int board, orvane::driver::abi::Addr address, const void* buffer,
                           orvane::driver::abi::Count count, int eotmode);
// Reads at most count bytes from the device at address, up to the termination.
void ORVANE_GPIB_CALL Receive(int board, orvane::driver::abi::Addr address, void* buffer,
                              orvane::driver::abi::Count count, int termination);
// The calling thread's status word after its last call.
int ORVANE_GPIB_CALL ThreadIbsta();
// The calling thread's count after its last call.
orvane::driver::abi::ThreadCount ORVANE_GPIB_CALL ORVANE_GPIB_COUNT();
}

namespace orvane::driver::abi {

// The entries' pointer types, as the loader holds them.
using IbfindFn = decltype(&::ORVANE_GPIB_FIND);
using IbonlFn = decltype(&::ibonl);
using IbsicFn = decltype(&::ibsic);
using IbsreFn = decltype(&::ibsre);
using IbconfigFn = decltype(&::ibconfig);
using FindLstnFn = decltype(&::FindLstn);
using SendFn = decltype(&::Send);
using ReceiveFn = decltype(&::Receive);
using ThreadIbstaFn = decltype(&::ThreadIbsta);
using ThreadCountFn = decltype(&::ORVANE_GPIB_COUNT);

inline constexpr char kFindEntry[] = ORVANE_GPIB_NAME(ORVANE_GPIB_FIND);
inline constexpr char kCountEntry[] = ORVANE_GPIB_NAME(ORVANE_GPIB_COUNT);

}  // namespace orvane::driver::abi
