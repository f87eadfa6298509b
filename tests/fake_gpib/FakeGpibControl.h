// The tests' own handle on a fake GPIB library: loads the same file the
// driver loads (the platform shares one copy per file within a process) and
// reaches its set-up and record calls.
#pragma once

#include <filesystem>
#include <string>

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
inline bool IsLoaded(const std::filesystem::path& file) {
#if defined(_WIN32)
    return ::GetModuleHandleW(file.c_str()) != nullptr;
#else
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);
    return h != nullptr;
#endif
}

class Control {
public:
    explicit Control(const std::filesystem::path& file) {
#if defined(_WIN32)
        handle_ = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (handle_ != nullptr) {
            reset_ =
                reinterpret_cast<ResetFn>(reinterpret_cast<void (*)()>(::GetProcAddress(handle_, "FakeGpibReset")));
            log_ = reinterpret_cast<LogFn>(reinterpret_cast<void (*)()>(::GetProcAddress(handle_, "FakeGpibLog")));
            sendTakes_ = reinterpret_cast<SendTakesFn>(
                reinterpret_cast<void (*)()>(::GetProcAddress(handle_, "FakeGpibSendTakes")));
            replyEnds_ = reinterpret_cast<ReplyEndsFn>(
                reinterpret_cast<void (*)()>(::GetProcAddress(handle_, "FakeGpibReplyEnds")));
        }
#else
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            reset_ = reinterpret_cast<ResetFn>(::dlsym(handle_, "FakeGpibReset"));
            log_ = reinterpret_cast<LogFn>(::dlsym(handle_, "FakeGpibLog"));
            sendTakes_ = reinterpret_cast<SendTakesFn>(::dlsym(handle_, "FakeGpibSendTakes"));
            replyEnds_ = reinterpret_cast<ReplyEndsFn>(::dlsym(handle_, "FakeGpibReplyEnds"));
        }
#endif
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

#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    ResetFn reset_ = nullptr;
    LogFn log_ = nullptr;
    SendTakesFn sendTakes_ = nullptr;
    ReplyEndsFn replyEnds_ = nullptr;
};

}  // namespace fake_gpib
