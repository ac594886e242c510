// Another process on the scanner for the Still Image tests, through QUARNLLD.DLL:
//   sti_dll_helper poll NAME MS READY   opens NAME, signals READY, asks for the paper and the
//        scanner status over and over for MS ms, closes; the exit code is the number of
//        questions that failed (1000: the library or the open failed, 1001: bad use)
//   sti_dll_helper leave NAME         opens NAME and exits with it open, the lock taken by a
//        status question: 0 once the process has ended on its own
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/api/QuarnLLD.h"

int main(int argc, char** argv)
{
    const bool leave = argc >= 3 && std::strcmp(argv[1], "leave") == 0;
    if (!leave && (argc < 5 || std::strcmp(argv[1], "poll") != 0))
        return 1001;
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    if (lib == nullptr)
        return 1000;
    auto open = reinterpret_cast<SI_OpenInterface_fn>(GetProcAddress(lib, "SI_OpenInterface"));
    auto close = reinterpret_cast<SI_CloseInterface_fn>(GetProcAddress(lib, "SI_CloseInterface"));
    auto paper = reinterpret_cast<SI_GetPaperStatus_fn>(GetProcAddress(lib, "SI_GetPaperStatus"));
    auto status = reinterpret_cast<SI_GetScannerStatus_fn>(GetProcAddress(lib, "SI_GetScannerStatus"));
    if (open == nullptr || close == nullptr || paper == nullptr || status == nullptr || open(argv[2]) != SI_OK)
        return 1000;
    if (leave) {
        int32_t value = 0;
        status(&value);
        ExitProcess(0);  // the library is told at its detach, with the scanner still open
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    const DWORD ms = std::strtoul(argv[3], nullptr, 0);
    const DWORD start = GetTickCount();
    int failures = 0;
    while (GetTickCount() - start < ms) {
        int32_t value = 0;
        failures += paper(&value) != SI_OK;
        failures += status(&value) != SI_OK;
        Sleep(5);
    }
    close();
    FreeLibrary(lib);
    return failures;
}
