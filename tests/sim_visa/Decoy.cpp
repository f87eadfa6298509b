// A library planted under the VISA library's file names where the control
// program must not look: in its working directory. Loaded, it says so on
// standard error and ends the process at once with status 99, so that a
// test sees it however the program would have gone on.
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        std::fputs("DECOY VISA LIBRARY LOADED\n", stderr);
        std::fflush(stderr);
        ::ExitProcess(99);
    }
    return TRUE;
}
#else
#include <unistd.h>

__attribute__((constructor)) static void Loaded() {
    std::fputs("DECOY VISA LIBRARY LOADED\n", stderr);
    std::fflush(stderr);
    ::_exit(99);
}
#endif
