#include "driver/visa/VisaDriver.h"

#include "driver/GpibAddress.h"
#include "driver/SharedLibrary.h"
#include "driver/visa/VisaAbi.h"

#include <cstring>
#include <utility>

namespace orvane::driver {

namespace {

using namespace visa;

// The status word of a finished VISA call. END is told only by a read: a
// plain success means the device marked its last byte, and a
// termination character counts as the end as on a board.
std::int32_t StatusWord(ViStatus status, bool read) {
    if (status < VI_SUCCESS) return Err | (status == VI_ERROR_TMO ? Timo : 0);
    if (read && (status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR)) return End | Cmpl;
    return Cmpl;
}

std::string Hex(ViStatus status) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(static_cast<std::uint32_t>(status) >> shift) & 0xF];
    return text;
}

}  // namespace

std::optional<std::string> ParseVisaInterface(std::string_view text, std::string* wrong) {
    const auto refuse = [wrong](const char* why) -> std::optional<std::string> {
        if (wrong != nullptr) *wrong = why;
        return std::nullopt;
    };
    if (!text.starts_with("GPIB")) return refuse("not a GPIB interface: GPIB and a board number 0 to 31 (GPIB0)");
    const std::string_view number = text.substr(4);
    bool digits = !number.empty() && number.size() <= 2 && (number.size() == 1 || number[0] != '0');
    for (const char c : number) digits = digits && c >= '0' && c <= '9';
    if (!digits) return refuse("not a board number 0 to 31 after GPIB");
    int board = 0;
    for (const char c : number) board = board * 10 + (c - '0');
    if (board > 31) return refuse("the board number is not 0 to 31");
    return std::string(text);
}

struct VisaDriver::Library {
    explicit Library(std::unique_ptr<SharedLibrary> m) : module(std::move(m)) {}

    // Resolves every entry the driver calls; the name of the first that is missing, or null.
    const char* resolveAll() {
#define ORVANE_RESOLVE(entry) \
    if (!module->resolve<decltype(&::entry)>(ORVANE_VISA_NAME(entry), entry)) return ORVANE_VISA_NAME(entry);
        ORVANE_VISA_ENTRIES(ORVANE_RESOLVE)
#undef ORVANE_RESOLVE
        return nullptr;
    }

    std::unique_ptr<SharedLibrary> module;
#define ORVANE_MEMBER(entry) decltype(&::entry) entry = nullptr;
    ORVANE_VISA_ENTRIES(ORVANE_MEMBER)
#undef ORVANE_MEMBER
};

namespace {

// The library with every entry resolved, or null with why.
std::unique_ptr<VisaDriver::Library> Take(std::unique_ptr<SharedLibrary> module, const std::string& file,
                                          std::string& why) {
    if (module == nullptr) {
        why = "cannot load the VISA library " + file;
        return nullptr;
    }
    auto lib = std::make_unique<VisaDriver::Library>(std::move(module));
    if (const char* missing = lib->resolveAll()) {
        why = "the VISA library " + file + " has no " + missing;
        return nullptr;  // closes the partial library
    }
    return lib;
}

}  // namespace

VisaDriver::VisaDriver(std::string board, Report report)
    : EmulatedBoard(std::move(report)), interface_(std::move(board)) {
    // The versioned name first: the plain one is often only a development link.
    lib_ = Take(SharedLibrary::Find(ORVANE_VISA_LIBRARIES), LibraryNames(), why_);
}

VisaDriver::VisaDriver(std::unique_ptr<Library> library, std::string why, std::string board, Report report)
    : EmulatedBoard(std::move(report)), lib_(std::move(library)), why_(std::move(why)), interface_(std::move(board)) {}

VisaDriver VisaDriver::ForTesting(const std::filesystem::path& library, std::string board, Report report) {
    const auto file = std::filesystem::absolute(library).make_preferred();
    std::string why;
    auto lib = Take(SharedLibrary::Open(file), file.string(), why);
    return VisaDriver(std::move(lib), std::move(why), std::move(board), std::move(report));
}

VisaDriver::~VisaDriver() { closeAll(); }

const char* VisaDriver::LibraryNames() { return ORVANE_VISA_LIBRARY_TEXT; }

bool VisaDriver::check(std::int32_t status, const std::string& resource, const char* call) {
    if (status >= VI_SUCCESS) return true;
    if (status == VI_ERROR_CONN_LOST) lost_ = true;
    // The library's text of the status is asked for once, with the first report of it.
    report(resource + " " + call + " " + Hex(status), [&] {
        char text[kStatusDescSize] = {};
        std::string desc = Hex(status);
        if (rm_ != 0 && lib_->viStatusDesc(rm_, status, text) >= VI_SUCCESS && text[0] != '\0') {
            text[kStatusDescSize - 1] = '\0';
            desc = text;
        }
        return resource + ": " + call + ": " + desc;
    });
    return false;
}

void VisaDriver::closeAll() {
    if (!lib_) return;
    for (const auto& [address, session] : devices_) lib_->viClose(session);
    devices_.clear();
    if (intfc_ != 0) lib_->viClose(intfc_);
    // Closing the resource manager closes anything it still has open.
    if (rm_ != 0) lib_->viClose(rm_);
    intfc_ = rm_ = 0;
    open_ = false;
}

bool VisaDriver::openRoute() {
    if (!lib_) {
        report(why_);
        return false;
    }
    // Found again, the interface is opened anew, also after a lost connection.
    closeAll();
    lost_ = false;
    const std::string resource = interface_ + "::INTFC";
    ViSession rm = 0, intfc = 0;
    if (!check(lib_->viOpenDefaultRM(&rm), "VISA", "viOpenDefaultRM")) return false;
    rm_ = rm;
    // Every session gets the I/O limit of every route as its time limit, so
    // that a device that never answers is told as soon whichever route the
    // panel takes; it is also well above any reply of the controller.
    if (!check(lib_->viOpen(rm_, resource.c_str(), VI_NO_LOCK, 0, &intfc), resource, "viOpen") ||
        (intfc_ = intfc,
         !check(lib_->viSetAttribute(intfc_, VI_ATTR_TMO_VALUE, kTimeoutMs), resource, "viSetAttribute"))) {
        closeAll();
        return false;
    }
    open_ = true;
    return true;
}

bool VisaDriver::closeRoute() {
    const bool ok =
        check(lib_->viGpibControlREN(intfc_, VI_GPIB_REN_DEASSERT), interface_ + "::INTFC", "viGpibControlREN");
    closeAll();
    return ok;
}

VisaDriver::Result VisaDriver::interfaceClear() {
    return check(lib_->viGpibSendIFC(intfc_), interface_ + "::INTFC", "viGpibSendIFC") ? Result{} : Failure(false);
}

VisaDriver::Result VisaDriver::remoteEnable(bool on) {
    const ViUInt16 mode = on ? VI_GPIB_REN_ASSERT : VI_GPIB_REN_DEASSERT;
    return check(lib_->viGpibControlREN(intfc_, mode), interface_ + "::INTFC", "viGpibControlREN") ? Result{}
                                                                                                   : Failure(false);
}

std::optional<bool> VisaDriver::listening(std::uint16_t address, bool& /*timedOut: the search fails with Err alone*/) {
    const std::string resource = interface_ + "::INTFC";
    const ViByte primary = static_cast<ViByte>(address & 0xFF), secondary = static_cast<ViByte>(address >> 8);
    const ViByte command[] = {kUNL, static_cast<ViByte>(kLAG + primary), secondary};
    ViUInt32 sent = 0;
    ViAttrState state = 0;  // wider than the 16-bit state: what the library writes lands in its low bytes
    if (!check(lib_->viGpibCommand(intfc_, command, secondary != 0 ? 3 : 2, &sent), resource, "viGpibCommand") ||
        !check(lib_->viGetAttribute(intfc_, VI_ATTR_GPIB_NDAC_STATE, &state), resource, "viGetAttribute")) {
        return std::nullopt;
    }
    ViInt16 ndac = 0;
    std::memcpy(&ndac, &state, sizeof ndac);  // the low bytes on the little-endian machines built for
    return ndac == VI_STATE_ASSERTED;
}

bool VisaDriver::searchEnd(bool failed, bool& /*timedOut*/) {
    if (failed) return false;
    // One unlisten at the end is enough: each probe begins with its own.
    ViUInt32 sent = 0;
    return check(lib_->viGpibCommand(intfc_, &kUNL, 1, &sent), interface_ + "::INTFC", "viGpibCommand");
}

std::optional<std::uint32_t> VisaDriver::device(std::int32_t addr, std::string& resource) {
    const auto a = SplitGpibAddress(addr);
    if (!a) return std::nullopt;
    resource = interface_ + "::" + std::to_string(a->pad) +
               (a->sad != 0 ? "::" + std::to_string(a->sad - 0x60) : std::string()) + "::INSTR";
    const auto key = static_cast<std::uint16_t>(addr);
    if (const auto found = devices_.find(key); found != devices_.end()) return found->second;
    ViSession session = 0;
    if (!check(lib_->viOpen(rm_, resource.c_str(), VI_NO_LOCK, 0, &session), resource, "viOpen")) return std::nullopt;
    if (!check(lib_->viSetAttribute(session, VI_ATTR_TMO_VALUE, kTimeoutMs), resource, "viSetAttribute")) {
        lib_->viClose(session);
        return std::nullopt;
    }
    devices_[key] = session;
    return session;
}

VisaDriver::Result VisaDriver::write(std::int32_t addr, const char* bytes, std::size_t count, std::int32_t eotmode) {
    std::string resource;
    const auto session = device(addr, resource);
    if (!session || !check(lib_->viSetAttribute(*session, VI_ATTR_SEND_END_EN, eotmode == DABend ? VI_TRUE : VI_FALSE),
                           resource, "viSetAttribute")) {
        return Failure(false);
    }
    ViUInt32 written = 0;
    const auto n = static_cast<ViUInt32>(count);
    const ViStatus status = lib_->viWrite(*session, reinterpret_cast<const ViByte*>(bytes), n, &written);
    check(status, resource, "viWrite");
    const auto sent = static_cast<std::int32_t>(written > n ? n : written);
    // One call for the whole line, bounded by the session's time limit: a
    // library that says success for part of it has not sent the line, and
    // is not asked again for the rest, which would wait once more per part.
    if (status >= VI_SUCCESS && written < n) {
        report(resource + ": viWrite: the library sent only part of the line");
        return Failure(false, sent);
    }
    return {StatusWord(status, false), sent};
}

VisaDriver::Result VisaDriver::read(std::int32_t addr, char* buffer, std::size_t count, std::int32_t termination) {
    std::string resource;
    const auto session = device(addr, resource);
    const bool stopAtEnd = termination == STOPend;
    if (!session ||
        (!stopAtEnd &&
         !check(lib_->viSetAttribute(*session, VI_ATTR_TERMCHAR, static_cast<ViAttrState>(termination & 0xFF)),
                resource, "viSetAttribute")) ||
        !check(lib_->viSetAttribute(*session, VI_ATTR_TERMCHAR_EN, stopAtEnd ? VI_FALSE : VI_TRUE), resource,
               "viSetAttribute")) {
        return Failure(false);
    }
    ViUInt32 got = 0;
    const auto n = static_cast<ViUInt32>(count);
    const ViStatus status = lib_->viRead(*session, reinterpret_cast<ViByte*>(buffer), n, &got);
    check(status, resource, "viRead");
    const auto stored = static_cast<std::int32_t>(got > n ? n : got);
    // "Stopped at the count" before the count, and without an end: a
    // library that hands out a reply in parts. It is not asked again, for the
    // same reason as a write, and the part is no reply.
    if (status == VI_SUCCESS_MAX_CNT && got < n) {
        report(resource + ": viRead: the library stopped before the count without an end");
        return Failure(false, stored);
    }
    return {StatusWord(status, true), stored};
}

}  // namespace orvane::driver
