// The tests' handle on the stand-in VISA library: loads the same file the
// driver loads, through the same loader (the platform shares one copy per
// file within a process), and reaches its hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/SharedLibrary.h"

namespace sim_visa {

class Control {
public:
    explicit Control(const std::filesystem::path& file) : library_(orvane::driver::SharedLibrary::Open(file)) {
        if (library_ == nullptr) return;
        library_->resolve("SimVisaReset", reset_);
        library_->resolve("SimVisaFail", fail_);
        library_->resolve("SimVisaFailOpen", failOpen_);
        library_->resolve("SimVisaLoseConnection", lose_);
        library_->resolve("SimVisaTrickle", trickle_);
        library_->resolve("SimVisaReply", reply_);
        library_->resolve("SimVisaReplyDelay", replyDelay_);
        library_->resolve("SimVisaLog", log_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool ok() const { return reset_ && fail_ && failOpen_ && lose_ && trickle_ && reply_ && replyDelay_ && log_; }
    // A new bus with controllers at listeners ("3,7"; "" for none), no fault, an empty log.
    void reset(const char* listeners) { reset_(listeners); }
    // Every later call of entry returns status; VI_SUCCESS (0) ends that.
    void fail(const char* entry, std::int32_t status) { fail_(entry, status); }
    // viOpen of resource fails as for a resource that is not there.
    void failOpen(const char* resource) { failOpen_(resource); }
    // Every later call but viClose and viStatusDesc reports the connection lost.
    void loseConnection() { lose_(); }
    // Every later viWrite takes, and viRead hands out, at most bytes, with success; negative ends that.
    void trickle(std::int32_t bytes) { trickle_(bytes); }
    // The next viRead meets these bytes in place of the device's reply.
    void reply(const std::string& bytes) { reply_(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    // Every later viRead waits ms before it reads, until a reset; 0 ends that.
    void replyLate(std::uint32_t ms) { replyDelay_(ms); }
    // Every call so far, one line each: "viOpen GPIB0::INTFC", "viGpibCommand GPIB0::INTFC 3F 27".
    std::vector<std::string> log() const {
        std::string text(log_(nullptr, 0), '\0');
        // Calls on other threads may have made it longer since: read again into room for all of it.
        for (;;) {
            const std::uint32_t size = log_(text.data(), static_cast<std::uint32_t>(text.size()));
            const bool whole = size <= text.size();
            text.resize(size);
            if (whole) break;
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    using ResetFn = void (*)(const char*);
    using FailFn = void (*)(const char*, std::int32_t);
    using FailOpenFn = void (*)(const char*);
    using LoseFn = void (*)();
    using TrickleFn = void (*)(std::int32_t);
    using ReplyFn = void (*)(const char*, std::uint32_t);
    using ReplyDelayFn = void (*)(std::uint32_t);
    using LogFn = std::uint32_t (*)(char*, std::uint32_t);

    std::unique_ptr<orvane::driver::SharedLibrary> library_;
    ResetFn reset_ = nullptr;
    FailFn fail_ = nullptr;
    FailOpenFn failOpen_ = nullptr;
    LoseFn lose_ = nullptr;
    TrickleFn trickle_ = nullptr;
    ReplyFn reply_ = nullptr;
    ReplyDelayFn replyDelay_ = nullptr;
    LogFn log_ = nullptr;
};

}  // namespace sim_visa
