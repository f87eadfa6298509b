// The VISA library's binary interface: the file the loader opens on each
// platform, the types, status codes, attributes and values the driver uses,
// and the entries it resolves with their C signatures and calling convention.
//
// This is the one home of those facts. The loader (VisaDriver) takes its
// function pointer types and entry names from here, and the stand-in library
// the tests build defines its exports against the declarations below, so a
// stand-in whose signature or calling convention differs from what the
// loader calls does not compile.
//
//                   Linux                      Windows 64-bit   Windows 32-bit
//   file            libvisa.so.0, libvisa.so   visa64.dll       visa32.dll
//   convention      C                          the platform's   __stdcall
//   sessions,       32-bit unsigned everywhere
//   counts
//   status          32-bit signed everywhere
//   attribute value pointer-sized unsigned
//
// These are our own declarations of the documented calls; nothing of any
// vendor's header is used.
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(_WIN32) && !defined(_WIN64)
#define ORVANE_VISA_CALL __stdcall
#else
#define ORVANE_VISA_CALL
#endif

#define ORVANE_VISA_NAME_(entry) #entry
// The entry's name as text, for the loader's look-up.
#define ORVANE_VISA_NAME(entry) ORVANE_VISA_NAME_(entry)

namespace orvane::driver::visa {

using ViStatus = std::int32_t;
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
using ViInt16 = std::int16_t;
using ViSession = ViUInt32;
using ViObject = ViUInt32;
using ViAttr = ViUInt32;
using ViAccessMode = ViUInt32;
// Wide enough for a pointer: the 64-bit libraries take 64-bit attribute values.
using ViAttrState = std::uintptr_t;
using ViByte = unsigned char;

static_assert(sizeof(ViSession) == 4 && std::is_unsigned_v<ViSession>, "sessions are 32-bit unsigned");
static_assert(sizeof(ViUInt32) == 4 && std::is_unsigned_v<ViUInt32>, "counts are 32-bit unsigned");
static_assert(sizeof(ViStatus) == 4 && std::is_signed_v<ViStatus>, "status codes are 32-bit signed");
static_assert(sizeof(ViAttrState) == sizeof(void*), "an attribute value is pointer-sized");

// Status codes. Negative values are errors; zero and positive ones succeeded.
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
inline constexpr ViStatus ViError(std::uint32_t code) { return static_cast<ViStatus>(code); }
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = ViError(0xBFFF0000);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = ViError(0xBFFF000E);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = ViError(0xBFFF0011);
inline constexpr ViStatus VI_ERROR_TMO = ViError(0xBFFF0015);
inline constexpr ViStatus VI_ERROR_IO = ViError(0xBFFF003E);
inline constexpr ViStatus VI_ERROR_NCIC = ViError(0xBFFF005E);
inline constexpr ViStatus VI_ERROR_NLISTENERS = ViError(0xBFFF005F);
inline constexpr ViStatus VI_ERROR_CONN_LOST = ViError(0xBFFF00A6);

// Attributes.
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
inline constexpr ViAttr VI_ATTR_GPIB_NDAC_STATE = 0x3FFF0062;

inline constexpr ViAttrState VI_FALSE = 0;
inline constexpr ViAttrState VI_TRUE = 1;
// The state of a bus line, as a 16-bit attribute value.
inline constexpr ViInt16 VI_STATE_ASSERTED = 1;
inline constexpr ViInt16 VI_STATE_UNASSERTED = 0;

// viGpibControlREN modes.
inline constexpr ViUInt16 VI_GPIB_REN_DEASSERT = 0;
inline constexpr ViUInt16 VI_GPIB_REN_ASSERT = 1;

inline constexpr ViAccessMode VI_NO_LOCK = 0;
// viStatusDesc writes at most this many characters, its end included.
inline constexpr unsigned kStatusDescSize = 256;

// The bus's command bytes: unlisten, and listen address group (0x20 + primary address).
inline constexpr ViByte kUNL = 0x3F;
inline constexpr ViByte kLAG = 0x20;

}  // namespace orvane::driver::visa

// The libraries the loader tries, in order.
#if defined(_WIN64)
#define ORVANE_VISA_LIBRARIES \
    { "visa64.dll" }
#define ORVANE_VISA_LIBRARY_TEXT "visa64.dll"
#elif defined(_WIN32)
#define ORVANE_VISA_LIBRARIES \
    { "visa32.dll" }
#define ORVANE_VISA_LIBRARY_TEXT "visa32.dll"
#else
#define ORVANE_VISA_LIBRARIES \
    { "libvisa.so.0", "libvisa.so" }
#define ORVANE_VISA_LIBRARY_TEXT "libvisa.so.0 or libvisa.so"
#endif

// The entries, at global scope so that a definition that differs in any way
// is a conflicting declaration, not a new function.
extern "C" {
using orvane::driver::visa::ViAccessMode;
using orvane::driver::visa::ViAttr;
using orvane::driver::visa::ViAttrState;
using orvane::driver::visa::ViByte;
using orvane::driver::visa::ViObject;
using orvane::driver::visa::ViSession;
using orvane::driver::visa::ViStatus;
using orvane::driver::visa::ViUInt16;
using orvane::driver::visa::ViUInt32;

// Opens the default resource manager into *rm.
ViStatus ORVANE_VISA_CALL viOpenDefaultRM(ViSession* rm);
// Opens the resource named by text (GPIB0::INTFC, GPIB0::7::INSTR) into *vi.
ViStatus ORVANE_VISA_CALL viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
// Closes a session, or the resource manager with every session it opened.
ViStatus ORVANE_VISA_CALL viClose(ViObject vi);
ViStatus ORVANE_VISA_CALL viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value);
// Writes the attribute's value, of the attribute's own width, to *value.
ViStatus ORVANE_VISA_CALL viGetAttribute(ViObject vi, ViAttr attribute, void* value);
// The text of a status code, into at least kStatusDescSize characters.
ViStatus ORVANE_VISA_CALL viStatusDesc(ViObject vi, ViStatus status, char* desc);
ViStatus ORVANE_VISA_CALL viRead(ViSession vi, ViByte* buffer, ViUInt32 count, ViUInt32* returned);
ViStatus ORVANE_VISA_CALL viWrite(ViSession vi, const ViByte* buffer, ViUInt32 count, ViUInt32* returned);
ViStatus ORVANE_VISA_CALL viGpibControlREN(ViSession vi, ViUInt16 mode);
ViStatus ORVANE_VISA_CALL viGpibSendIFC(ViSession vi);
// Sends command bytes with ATN asserted.
ViStatus ORVANE_VISA_CALL viGpibCommand(ViSession vi, const ViByte* command, ViUInt32 count, ViUInt32* returned);
}

namespace orvane::driver::visa {

// Every entry the driver calls, by the name it is declared under.
// clang-format off
#define ORVANE_VISA_ENTRIES(X) \
    X(viOpenDefaultRM)         \
    X(viOpen)                  \
    X(viClose)                 \
    X(viSetAttribute)          \
    X(viGetAttribute)          \
    X(viStatusDesc)            \
    X(viRead)                  \
    X(viWrite)                 \
    X(viGpibControlREN)        \
    X(viGpibSendIFC)           \
    X(viGpibCommand)
// clang-format on

}  // namespace orvane::driver::visa
