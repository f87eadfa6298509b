// The tests' handle on the stand-in VISA library: loads the same file the
// driver loads (the platform shares one copy per file within a process) and
// reaches its hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

namespace sim_visa {

class Control {
public:
    explicit Control(const std::filesystem::path& file) {
#if defined(_WIN32)
        handle_ = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#else
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle_ == nullptr) return;
        reset_ = Entry<ResetFn>("SimVisaReset");
        fail_ = Entry<FailFn>("SimVisaFail");
        failOpen_ = Entry<FailOpenFn>("SimVisaFailOpen");
        lose_ = Entry<LoseFn>("SimVisaLoseConnection");
        trickle_ = Entry<TrickleFn>("SimVisaTrickle");
        reply_ = Entry<ReplyFn>("SimVisaReply");
        replyDelay_ = Entry<ReplyDelayFn>("SimVisaReplyDelay");
        log_ = Entry<LogFn>("SimVisaLog");
    }
    ~Control() {
#if defined(_WIN32)
        if (handle_ != nullptr) ::FreeLibrary(handle_);
#else
        if (handle_ != nullptr) ::dlclose(handle_);
#endif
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
        std::vector<std::string> lines;
        std::istringstream in(log_());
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
    using LogFn = const char* (*)();

    template <typename Fn>
    Fn Entry(const char* name) {
#if defined(_WIN32)
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
#endif
    }

#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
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
