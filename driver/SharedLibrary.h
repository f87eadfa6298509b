// A library loaded at run time, and the one way the programs search for one:
// the vendor's GPIB library and VISA are found so, and the tests reach their
// stand-ins' hooks through the same loader.
//
// Where a library is looked for by its name:
//   Windows: the system directory only. A DLL of the same name beside the
//            program, in the working directory or on PATH is never loaded.
//   Linux:   the bare name, through the dynamic loader's normal search (its
//            cache, the system directories, LD_LIBRARY_PATH as the user set
//            it); the program adds no directory of its own.
// Only tests name a file instead (Open with a path).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace orvane::driver {

class SharedLibrary {
public:
    // The first of names (file names without a folder) that loads from the safe place above, or null.
    static std::unique_ptr<SharedLibrary> Find(std::initializer_list<const char*> names);
    // The library file at file; on Windows its own dependencies beside it and in the system directory. Null when it does not load.
    static std::unique_ptr<SharedLibrary> Open(const std::filesystem::path& file);
    // Whether the library file at file is loaded in this process already.
    static bool Loaded(const std::filesystem::path& file);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Points entry at the library's export named name, declared as Fn; false, entry null, when it has none.
    template <typename Fn>
    bool resolve(const char* name, Fn& entry) const {
        // Through the generic function pointer type, which converts to any other.
        entry = reinterpret_cast<Fn>(symbol(name));
        return entry != nullptr;
    }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    using Symbol = void (*)();
    Symbol symbol(const char* name) const;

    void* handle_;  // the module's handle (HMODULE on Windows)
};

}  // namespace orvane::driver
