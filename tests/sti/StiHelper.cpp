// A second Still Image client for the lock tests:
//   sti_helper lock <internal name> <ms> <ready event>   creates the device through sti.dll,
//        takes its lock, signals the event, holds the lock ms ms (0: until killed), gives it back
// Exit codes: 0 done, 1000 no service, 1001 no device, 1002 the lock was refused, 1003 bad use.
#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "core/platform/StillImage.h"
#include "sdk/sti/StiUsd.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5 || wcscmp(argv[1], L"lock") != 0)
        return 1003;
    IStillImage* service = nullptr;
    HMODULE library = nullptr;
    if (StiCreateService(&service, &library) != S_OK)
        return 1000;
    IStiDevice* device = nullptr;
    if (FAILED(service->CreateDevice(argv[2], STI_DEVICE_CREATE_DATA, &device, nullptr)) || device == nullptr)
        return 1001;
    if (FAILED(device->LockDevice(0)))
        return 1002;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    const DWORD ms = wcstoul(argv[3], nullptr, 0);
    Sleep(ms == 0 ? INFINITE : ms);
    device->UnLockDevice();
    device->Release();
    service->Release();
    FreeLibrary(library);
    return 0;
}
