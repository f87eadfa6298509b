// A stand-in VISA library for tests and trials: the simulated bus with a
// simulated Velmora controller at each listener address (the default stage,
// on the real clock) behind the entries the VISA driver calls, with their
// declarations in driver/visa/VisaAbi.h. It is built under the VISA
// library's file name in a folder of its own, so a program that loads the
// library the normal way runs end to end without an interface: on Linux with
// that folder on LD_LIBRARY_PATH. It is never installed nor shipped.
//
// It reads what it is given with its own code: resource names
// ("GPIB0::INTFC", "GPIB0::7::INSTR", "GPIB0::7::2::INSTR"), the command
// bytes (UNL, listen and secondary addresses) and the attributes. Its one
// interface is GPIB0. NDAC reads as asserted while a listener that is
// addressed is a device on the bus.
//
// Settings, read from the environment when the library makes its bus (at the
// first call after it is loaded):
//   ORVANE_SIM_VISA_LISTENERS  the addresses, 1 to 30 separated by commas, at
//                              which a controller answers; default "7". A bad
//                              value is reported on standard error and the
//                              interface is then missing.
//   ORVANE_SIM_VISA_RECORD     a file to which every line received and every
//                              reply given is appended, in the format of the
//                              simulated GPIB library's record.
//
// Hooks for tests (tests/sim_visa/SimVisaControl.h): SimVisaReset makes the
// bus anew with other listeners ("" for none) and clears every fault;
// SimVisaFail makes every later call of an entry return a status;
// SimVisaFailOpen makes viOpen of one resource fail; SimVisaLoseConnection
// makes every later call but viClose and viStatusDesc report the connection
// lost; SimVisaTrickle makes every later viWrite take, and every later viRead
// hand out, no more than a given number of bytes, each reporting success, as
// a library that moves a transfer in parts would; SimVisaReply puts other
// bytes in place of the reply the next viRead meets; SimVisaReplyDelay makes
// every later viRead wait that many milliseconds before it reads, as a device
// slow to answer; SimVisaLog copies every call so far, one line each, into
// the caller's buffer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/Driver.h"
#include "driver/Escape.h"
#include "driver/TraceDriver.h"
#include "driver/visa/VisaAbi.h"
#include "sim/Clock.h"
#include "sim/ControllersOnBus.h"
#include "sim/Listeners.h"
#include "sim/SimBus.h"
#include "sim/Stage.h"

#if defined(_WIN32)
#define SIM_VISA_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_VISA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace sim = orvane::sim;
namespace gpib = orvane::driver;
using namespace orvane::driver::visa;

// The command bytes as the devices read them: unlisten, and the listen,
// talk and secondary address groups.
constexpr ViByte kUnlisten = 0x3F;
constexpr ViByte kListenFirst = 0x20, kListenLast = 0x3E;
constexpr ViByte kSecondaryFirst = 0x60, kSecondaryLast = 0x7E;

constexpr ViStatus kInvRsrcName = static_cast<ViStatus>(0xBFFF0012u);
constexpr ViStatus kNsupAttr = static_cast<ViStatus>(0xBFFF001Du);

// Status texts of this library's own.
const char* Describe(ViStatus status) {
    switch (status) {
    case VI_SUCCESS:
        return "Done.";
    case VI_SUCCESS_TERM_CHAR:
        return "The read stopped at the termination character.";
    case VI_SUCCESS_MAX_CNT:
        return "The read stopped at the count asked for.";
    case VI_ERROR_TMO:
        return "The time limit ran out.";
    case VI_ERROR_NLISTENERS:
        return "Nothing listens on the bus.";
    case VI_ERROR_CONN_LOST:
        return "The connection is lost.";
    case VI_ERROR_RSRC_NFOUND:
        return "There is no such resource.";
    case VI_ERROR_INV_OBJECT:
        return "There is no such session.";
    case VI_ERROR_IO:
        return "The transfer failed on the bus.";
    case VI_ERROR_NCIC:
        return "The interface does not control the bus.";
    case kInvRsrcName:
        return "That is not a resource name.";
    case kNsupAttr:
        return "The session has no such attribute.";
    default:
        return nullptr;
    }
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A decimal 0 to 30, as an address in a resource name.
std::optional<int> AddressPart(std::string_view text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n <= 30 ? std::optional<int>(n) : std::nullopt;
}

struct Resource {
    bool interface = false;
    std::uint16_t address = 0;  // a device: the primary address, a secondary one (0x60 + n) in the high byte
};

// The resource a name gives: GPIB0::INTFC, GPIB0::n[::s][::INSTR]; nothing, with why, for any other.
std::optional<Resource> ParseResource(std::string_view name, ViStatus& why) {
    std::vector<std::string> parts;
    const std::string text = Upper(name);
    for (std::size_t at = 0;;) {
        const std::size_t sep = text.find("::", at);
        parts.push_back(text.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (sep == std::string::npos) break;
        at = sep + 2;
    }
    why = kInvRsrcName;
    if (parts[0].rfind("GPIB", 0) != 0) return std::nullopt;
    if (parts.size() > 1 && parts.back() == "INSTR") parts.pop_back();
    why = VI_ERROR_RSRC_NFOUND;
    if (parts[0] != "GPIB0" && parts[0] != "GPIB") return std::nullopt;  // the one interface
    why = kInvRsrcName;
    if (parts.size() == 2 && parts[1] == "INTFC") return Resource{true, 0};
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    const auto primary = AddressPart(parts[1]);
    const auto secondary = parts.size() == 3 ? AddressPart(parts[2]) : std::optional<int>(-1);
    if (!primary || !secondary) return std::nullopt;
    const int high = *secondary < 0 ? 0 : 0x60 + *secondary;
    return Resource{false, static_cast<std::uint16_t>(*primary | (high << 8))};
}

struct Session {
    enum class Kind { Manager, Interface, Device } kind;
    std::string name;
    std::uint16_t address = 0;
    ViAttrState timeout = 2000;
    ViAttrState sendEnd = VI_TRUE;
    ViAttrState termcharOn = VI_FALSE;
    ViAttrState termchar = '\n';
};

// The bus, its controllers, the sessions and the faults.
class Simulation {
public:
    explicit Simulation(std::optional<std::string> listeners) : bus_(clock_) {
        bus_.setRecording(false);
        if (!listeners) {
            const char* setting = std::getenv("ORVANE_SIM_VISA_LISTENERS");
            listeners = setting != nullptr ? setting : "7";
        }
        auto addresses = listeners->empty() ? std::optional<std::vector<std::uint16_t>>(std::vector<std::uint16_t>{})
                                            : sim::ListenerAddresses(*listeners);
        if (!addresses) {
            std::fprintf(stderr,
                         "stand-in VISA library: ORVANE_SIM_VISA_LISTENERS=\"%s\" is not a list of addresses 1 to 30\n",
                         listeners->c_str());
            bus_.setBoardPresent(false);
            addresses.emplace();
        }
        controllers_.emplace(bus_, clock_, *addresses, sim::DefaultStage(), false);
        const char* record = std::getenv("ORVANE_SIM_VISA_RECORD");
        if (record != nullptr && *record != '\0') {
            record_.open(record, std::ios::binary | std::ios::app);
            if (record_) {
                trace_.emplace(bus_, record_);
            } else {
                std::fprintf(stderr, "stand-in VISA library: cannot write the record %s\n", record);
            }
        }
    }

    // Writes a call's line to the log; the status a fault makes of it, or nothing.
    std::optional<ViStatus> enter(const char* entry, const std::string& line) {
        log_ += line;
        log_ += '\n';
        if (lost_) return VI_ERROR_CONN_LOST;
        if (const auto f = fail_.find(entry); f != fail_.end()) return f->second;
        return std::nullopt;
    }

    Session* session(ViObject vi) {
        const auto found = sessions_.find(vi);
        return found == sessions_.end() ? nullptr : &found->second;
    }
    std::string nameOf(ViObject vi) {
        const Session* s = session(vi);
        return s != nullptr ? s->name : "#" + std::to_string(vi);
    }

    ViSession add(Session s) {
        const ViSession vi = next_++;
        sessions_.emplace(vi, std::move(s));
        return vi;
    }

    ViStatus openManager(ViSession* vi) {
        *vi = add({Session::Kind::Manager, "RM", 0});
        return VI_SUCCESS;
    }

    ViStatus open(ViSession rm, const char* name, ViSession* vi) {
        const Session* manager = session(rm);
        if (manager == nullptr || manager->kind != Session::Kind::Manager) return VI_ERROR_INV_OBJECT;
        if (failOpen_.count(name) != 0) return VI_ERROR_RSRC_NFOUND;
        ViStatus why = VI_SUCCESS;
        const auto resource = ParseResource(name, why);
        if (!resource) return why;
        if (resource->interface) {
            if (!busOpen_) {
                ud_ = driver().ibfind("GPIB0");
                if (driver().ThreadIbsta() & gpib::Err) return VI_ERROR_RSRC_NFOUND;
                driver().ibonl(ud_, 1);
                busOpen_ = true;
            }
            *vi = add({Session::Kind::Interface, name, 0});
        } else {
            *vi = add({Session::Kind::Device, name, resource->address});
        }
        return VI_SUCCESS;
    }

    ViStatus close(ViObject vi) {
        Session* s = session(vi);
        if (s == nullptr) return VI_ERROR_INV_OBJECT;
        if (s->kind == Session::Kind::Manager) {
            // The manager takes every session it opened with it.
            sessions_.clear();
            addressed_.clear();
            if (busOpen_) driver().ibonl(ud_, 0);
            busOpen_ = false;
        } else {
            sessions_.erase(vi);
        }
        return VI_SUCCESS;
    }

    // The interface's session, or the status that it is none.
    Session* interfaceSession(ViObject vi, ViStatus& why) {
        Session* s = session(vi);
        why = s == nullptr || s->kind != Session::Kind::Interface ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
        return why == VI_SUCCESS ? s : nullptr;
    }
    Session* deviceSession(ViObject vi, ViStatus& why) {
        Session* s = session(vi);
        why = s == nullptr || s->kind != Session::Kind::Device ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
        return why == VI_SUCCESS ? s : nullptr;
    }

    ViStatus sendIfc(ViSession vi) {
        ViStatus why;
        if (interfaceSession(vi, why) == nullptr) return why;
        addressed_.clear();
        return Ok(driver().ibsic(ud_));
    }

    ViStatus controlRen(ViSession vi, ViUInt16 mode) {
        ViStatus why;
        if (interfaceSession(vi, why) == nullptr) return why;
        if (mode != VI_GPIB_REN_ASSERT && mode != VI_GPIB_REN_DEASSERT) return VI_ERROR_SYSTEM_ERROR;
        return Ok(driver().ibsre(ud_, mode == VI_GPIB_REN_ASSERT ? 1 : 0));
    }

    // Reads the command bytes as the devices on the bus would.
    ViStatus command(ViSession vi, const ViByte* bytes, ViUInt32 count, ViUInt32* returned) {
        ViStatus why;
        if (interfaceSession(vi, why) == nullptr) return why;
        bool afterListen = false;
        for (ViUInt32 i = 0; i < count; ++i) {
            const ViByte b = bytes[i];
            if (b == kUnlisten) {
                addressed_.clear();
                afterListen = false;
            } else if (b >= kListenFirst && b <= kListenLast) {
                addressed_.push_back(static_cast<std::uint16_t>(b - kListenFirst));
                afterListen = true;
            } else if (b >= kSecondaryFirst && b <= kSecondaryLast && afterListen) {
                addressed_.back() = static_cast<std::uint16_t>((addressed_.back() & 0xFF) | (b << 8));
                afterListen = false;
            } else {
                afterListen = false;  // talk addresses and universal commands address no listener
            }
        }
        *returned = count;
        return VI_SUCCESS;
    }

    bool present(std::uint16_t address) {
        const std::uint16_t search[] = {address, gpib::NOADDR};
        std::uint16_t found[] = {gpib::NOADDR, gpib::NOADDR};
        bus_.FindLstn(gpib::kBoardIndex, search, found, 1);
        return bus_.ibcntl() > 0;
    }

    ViStatus getAttribute(ViObject vi, ViAttr attribute, void* value) {
        Session* s = session(vi);
        if (s == nullptr) return VI_ERROR_INV_OBJECT;
        if (attribute == VI_ATTR_GPIB_NDAC_STATE && s->kind == Session::Kind::Interface) {
            ViInt16 state = VI_STATE_UNASSERTED;
            for (const auto a : addressed_) {
                if (present(a)) state = VI_STATE_ASSERTED;
            }
            std::memcpy(value, &state, sizeof state);
            return VI_SUCCESS;
        }
        if (attribute == VI_ATTR_TMO_VALUE) {
            const auto ms = static_cast<ViUInt32>(s->timeout);
            std::memcpy(value, &ms, sizeof ms);
            return VI_SUCCESS;
        }
        return kNsupAttr;
    }

    ViStatus setAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
        Session* s = session(vi);
        if (s == nullptr) return VI_ERROR_INV_OBJECT;
        const bool device = s->kind == Session::Kind::Device;
        if (attribute == VI_ATTR_TMO_VALUE && s->kind != Session::Kind::Manager) {
            s->timeout = value;
        } else if (attribute == VI_ATTR_SEND_END_EN && device) {
            s->sendEnd = value;
        } else if (attribute == VI_ATTR_TERMCHAR_EN && device) {
            s->termcharOn = value;
        } else if (attribute == VI_ATTR_TERMCHAR && device) {
            s->termchar = value & 0xFF;
        } else {
            return kNsupAttr;
        }
        return VI_SUCCESS;
    }

    ViStatus write(ViSession vi, const ViByte* buffer, ViUInt32 count, ViUInt32* returned) {
        ViStatus why;
        Session* s = deviceSession(vi, why);
        if (s == nullptr) return why;
        // Trickling, it takes only the first bytes, EOI only with the last of them all.
        const ViUInt32 taken = trickle_ && *trickle_ < count ? *trickle_ : count;
        if (taken == 0) return VI_SUCCESS;
        const std::int32_t n = taken > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(taken);
        const bool end = s->sendEnd != VI_FALSE && taken == count;
        driver().Send(gpib::kBoardIndex, s->address, buffer, n, end ? gpib::DABend : 0);
        if (driver().ThreadIbsta() & gpib::Err) return VI_ERROR_NLISTENERS;  // the bus fails a send only there
        *returned = static_cast<ViUInt32>(driver().ibcntl());
        return VI_SUCCESS;
    }

    ViStatus read(ViSession vi, ViByte* buffer, ViUInt32 count, ViUInt32* returned) {
        ViStatus why;
        Session* s = deviceSession(vi, why);
        if (s == nullptr) return why;
        bus_.setReceiveTimeoutMs(static_cast<std::uint32_t>(s->timeout));
        if (replyDelayMs_ > 0) clock_.sleepMs(replyDelayMs_);
        if (trickle_ && *trickle_ < count) count = *trickle_;
        if (count == 0) return VI_SUCCESS_MAX_CNT;
        const std::int32_t n = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
        const auto termination = s->termcharOn != VI_FALSE ? static_cast<std::int32_t>(s->termchar) : gpib::STOPend;
        driver().Receive(gpib::kBoardIndex, s->address, buffer, n, termination);
        const std::int32_t ibsta = driver().ThreadIbsta();
        const auto got = static_cast<ViUInt32>(driver().ibcntl());
        *returned = got;
        if (ibsta & gpib::Timo) return VI_ERROR_TMO;
        if (ibsta & gpib::Err) return VI_ERROR_IO;
        if (ibsta & gpib::End) return VI_SUCCESS;
        if (s->termcharOn != VI_FALSE && got > 0 && buffer[got - 1] == s->termchar) return VI_SUCCESS_TERM_CHAR;
        return VI_SUCCESS_MAX_CNT;
    }

    // The next read meets these bytes in place of the device's reply.
    void replaceReply(std::string bytes) {
        bus_.injectFault(sim::Call::Receive, 1, sim::Fault::reply(std::move(bytes)));
    }

    std::map<std::string, ViStatus> fail_;
    std::set<std::string> failOpen_;
    std::optional<ViUInt32> trickle_;  // the most bytes a viWrite takes or a viRead hands out
    bool lost_ = false;
    std::uint32_t replyDelayMs_ = 0;
    std::string log_;

private:
    static ViStatus Ok(std::int32_t ibsta) { return (ibsta & gpib::Err) ? VI_ERROR_NCIC : VI_SUCCESS; }
    gpib::Driver& driver() { return trace_ ? static_cast<gpib::Driver&>(*trace_) : bus_; }

    sim::RealClock clock_;
    sim::SimBus bus_;
    std::optional<sim::ControllersOnBus> controllers_;
    std::ofstream record_;
    std::optional<gpib::TraceDriver> trace_;
    std::map<ViSession, Session> sessions_;
    ViSession next_ = 1;
    std::vector<std::uint16_t> addressed_;  // the listeners the last commands addressed
    bool busOpen_ = false;
    std::int32_t ud_ = 0;
};

std::mutex mutex;
std::unique_ptr<Simulation> simulation;

// The simulation, made from the settings at the first call; the caller holds the mutex.
Simulation& The() {
    if (!simulation) simulation = std::make_unique<Simulation>(std::nullopt);
    return *simulation;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string AttributeName(ViAttr attribute) {
    switch (attribute) {
    case VI_ATTR_TMO_VALUE:
        return "TMO_VALUE";
    case VI_ATTR_SEND_END_EN:
        return "SEND_END_EN";
    case VI_ATTR_TERMCHAR_EN:
        return "TERMCHAR_EN";
    case VI_ATTR_TERMCHAR:
        return "TERMCHAR";
    case VI_ATTR_GPIB_NDAC_STATE:
        return "GPIB_NDAC_STATE";
    default:
        return Hex(attribute);
    }
}

std::string Bytes(const ViByte* bytes, ViUInt32 count) {
    std::string out;
    for (ViUInt32 i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        out += hex;
    }
    return out;
}

}  // namespace

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viOpenDefaultRM(ViSession* rm) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto f = The().enter("viOpenDefaultRM", "viOpenDefaultRM")) return *f;
    return The().openManager(rm);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viOpen(ViSession rm, const char* name, ViAccessMode, ViUInt32,
                                                 ViSession* vi) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto f = The().enter("viOpen", std::string("viOpen ") + name)) return *f;
    return The().open(rm, name, vi);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viClose(ViObject vi) {
    const std::lock_guard<std::mutex> lock(mutex);
    // A lost connection still lets the program let go of its sessions.
    const std::string line = "viClose " + The().nameOf(vi);
    The().log_ += line + "\n";
    if (const auto f = The().fail_.find("viClose"); f != The().fail_.end()) return f->second;
    return The().close(vi);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string line =
        "viSetAttribute " + The().nameOf(vi) + " " + AttributeName(attribute) + " " + std::to_string(value);
    if (auto f = The().enter("viSetAttribute", line)) return *f;
    return The().setAttribute(vi, attribute, value);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viGetAttribute(ViObject vi, ViAttr attribute, void* value) {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string line = "viGetAttribute " + The().nameOf(vi) + " " + AttributeName(attribute);
    if (auto f = The().enter("viGetAttribute", line)) return *f;
    return The().getAttribute(vi, attribute, value);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viStatusDesc(ViObject, ViStatus status, char* desc) {
    const char* text = Describe(status);
    std::snprintf(desc, kStatusDescSize, "%s",
                  text != nullptr ? text : ("Unknown status " + Hex(static_cast<std::uint32_t>(status))).c_str());
    return text != nullptr ? VI_SUCCESS : static_cast<ViStatus>(0x3FFF0085);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viRead(ViSession vi, ViByte* buffer, ViUInt32 count, ViUInt32* returned) {
    const std::lock_guard<std::mutex> lock(mutex);
    *returned = 0;
    if (auto f = The().enter("viRead", "viRead " + The().nameOf(vi) + " " + std::to_string(count))) return *f;
    return The().read(vi, buffer, count, returned);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viWrite(ViSession vi, const ViByte* buffer, ViUInt32 count,
                                                  ViUInt32* returned) {
    const std::lock_guard<std::mutex> lock(mutex);
    *returned = 0;
    const std::string bytes(reinterpret_cast<const char*>(buffer), count);
    if (auto f = The().enter("viWrite", "viWrite " + The().nameOf(vi) + " " + orvane::driver::EscapeBytes(bytes)))
        return *f;
    return The().write(vi, buffer, count, returned);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viGpibControlREN(ViSession vi, ViUInt16 mode) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto f = The().enter("viGpibControlREN", "viGpibControlREN " + The().nameOf(vi) + " " + std::to_string(mode)))
        return *f;
    return The().controlRen(vi, mode);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viGpibSendIFC(ViSession vi) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto f = The().enter("viGpibSendIFC", "viGpibSendIFC " + The().nameOf(vi))) return *f;
    return The().sendIfc(vi);
}

SIM_VISA_EXPORT ViStatus ORVANE_VISA_CALL viGpibCommand(ViSession vi, const ViByte* command, ViUInt32 count,
                                                        ViUInt32* returned) {
    const std::lock_guard<std::mutex> lock(mutex);
    *returned = 0;
    if (auto f = The().enter("viGpibCommand", "viGpibCommand " + The().nameOf(vi) + Bytes(command, count))) return *f;
    return The().command(vi, command, count, returned);
}

// The hooks for tests.
SIM_VISA_EXPORT void SimVisaReset(const char* listeners) {
    const std::lock_guard<std::mutex> lock(mutex);
    simulation.reset();
    simulation = std::make_unique<Simulation>(std::string(listeners));
}

SIM_VISA_EXPORT void SimVisaFail(const char* entry, ViStatus status) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (status == VI_SUCCESS) {
        The().fail_.erase(entry);
    } else {
        The().fail_[entry] = status;
    }
}

SIM_VISA_EXPORT void SimVisaFailOpen(const char* resource) {
    const std::lock_guard<std::mutex> lock(mutex);
    The().failOpen_.insert(resource);
}

SIM_VISA_EXPORT void SimVisaTrickle(std::int32_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (bytes < 0) {
        The().trickle_.reset();
    } else {
        The().trickle_ = static_cast<ViUInt32>(bytes);
    }
}

SIM_VISA_EXPORT void SimVisaReply(const char* bytes, std::uint32_t size) {
    const std::lock_guard<std::mutex> lock(mutex);
    The().replaceReply(std::string(bytes, size));
}

SIM_VISA_EXPORT void SimVisaLoseConnection() {
    const std::lock_guard<std::mutex> lock(mutex);
    The().lost_ = true;
}

SIM_VISA_EXPORT void SimVisaReplyDelay(std::uint32_t ms) {
    const std::lock_guard<std::mutex> lock(mutex);
    The().replyDelayMs_ = ms;
}

// Copies at most size bytes of the log into buffer; returns the log's size.
// The caller's buffer, not a copy of the library's own: a thread_local one
// here is storage the sanitizers' leak check at exit has tripped over in a
// library loaded at run time.
SIM_VISA_EXPORT std::uint32_t SimVisaLog(char* buffer, std::uint32_t size) {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string& log = The().log_;
    if (buffer != nullptr) std::memcpy(buffer, log.data(), std::min<std::size_t>(size, log.size()));
    return static_cast<std::uint32_t>(log.size());
}
