#include "driver/SharedLibrary.h"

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

namespace orvane::driver {

#if defined(_WIN32)

namespace {

HMODULE Module(void* handle) { return static_cast<HMODULE>(handle); }

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Find(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::filesystem::path file(name);  // the names are ASCII
        if (HMODULE h = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
        }
    }
    return nullptr;
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& file) {
    HMODULE h =
        ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h == nullptr) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

bool SharedLibrary::Loaded(const std::filesystem::path& file) { return ::GetModuleHandleW(file.c_str()) != nullptr; }

SharedLibrary::~SharedLibrary() { ::FreeLibrary(Module(handle_)); }

SharedLibrary::Symbol SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<Symbol>(::GetProcAddress(Module(handle_), name));
}

#else

std::unique_ptr<SharedLibrary> SharedLibrary::Find(std::initializer_list<const char*> names) {
    // A name without a slash goes through the loader's normal search.
    for (const char* name : names) {
        if (void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
    }
    return nullptr;
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& file) {
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

bool SharedLibrary::Loaded(const std::filesystem::path& file) {
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);
    return h != nullptr;
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

SharedLibrary::Symbol SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<Symbol>(::dlsym(handle_, name));
}

#endif

}  // namespace orvane::driver
