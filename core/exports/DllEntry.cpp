// Module entry of QUARNLLD: closing the interface when a process lets go of the library.
#include <windows.h>

#include "core/api/QuarnLLD.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH)
        SI_CloseInterface();
    return TRUE;
}
