// The tests' own handle on a fake GPIB library: loads the same file the
// driver loads, through the same loader (the platform shares one copy per
// file within a process), and reaches its set-up and record calls.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "driver/SharedLibrary.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fake_gpib {

// The directory of the running test program; the fakes are built in folders inside it.
inline std::filesystem::path ProgramDir() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

// True when the library file at `file` is loaded in this process.
inline bool IsLoaded(const std::filesystem::path& file) { return orvane::driver::SharedLibrary::Loaded(file); }

class Control {
public:
    explicit Control(const std::filesystem::path& file) : library_(orvane::driver::SharedLibrary::Open(file)) {
        if (library_ == nullptr) return;
        library_->resolve("FakeGpibReset", reset_);
        library_->resolve("FakeGpibLog", log_);
        library_->resolve("FakeGpibSendTakes", sendTakes_);
        library_->resolve("FakeGpibReplyEnds", replyEnds_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool ok() const { return reset_ != nullptr && log_ != nullptr && sendTakes_ != nullptr && replyEnds_ != nullptr; }
    // The board's descriptor (negative: ibfind fails), the one listener (0: none) and the reply (null: time-out).
    void reset(int descriptor, unsigned short listener, const char* reply) { reset_(descriptor, listener, reply); }
    std::string log() const { return log_(); }
    // Each later Send counts at most bytes and says success; -1: all it was given.
    void sendTakes(long bytes) { sendTakes_(bytes); }
    // Whether the reply comes with END on its last byte.
    void replyEnds(bool ends) { replyEnds_(ends ? 1 : 0); }

private:
    using ResetFn = void (*)(int, unsigned short, const char*);
    using LogFn = const char* (*)();
    using SendTakesFn = void (*)(long);
    using ReplyEndsFn = void (*)(int);

    std::unique_ptr<orvane::driver::SharedLibrary> library_;
    ResetFn reset_ = nullptr;
    LogFn log_ = nullptr;
    SendTakesFn sendTakes_ = nullptr;
    ReplyEndsFn replyEnds_ = nullptr;
};

}  // namespace fake_gpib
