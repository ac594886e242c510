/*
 * Maps the results of WaitForSingleObject to OSWaitResult codes for the Windows waits, and tells
 * whether the system belongs to the NT family.
 */
#include "core/os/OSWaitWin.h"

#include "core/os/OSObject.h"

int32_t OSWaitOn(HANDLE handle, DWORD ms)
{
    switch (WaitForSingleObject(handle, ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // the previous owner died holding it: ours now
        return kOSWaitOk;
    case WAIT_TIMEOUT:
        return kOSWaitTimeout;
    default:
        return kOSWaitFailed;
    }
}

bool OSIsWindowsNT()
{
    OSVERSIONINFOA info = {};
    // GetVersionExA needs the structure size filled in before the call and fails without it.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    return ok && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
