/*
 * Wraps one Win32 event handle: Create fills it, Close clears it, and the other calls check it
 * first, so use outside that span gives false or kOSWaitNoHandle.
 */
#include "core/os/OSEventWin.h"

#include <new>

#include "core/os/OSSecurity.h"
#include "core/os/OSWaitWin.h"

OSEventBase* MakeOSEventImpl()
{
    return new (std::nothrow) OSEventWin();
}

OSEventWin::~OSEventWin()
{
    Close();
}

bool OSEventWin::Create(const char* name, bool manualReset)
{
    if (handle_ != nullptr)
        return false;
    if (name == nullptr) {
        // Private to this process: default security, not inherited.
        handle_ = CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    } else {
        // No initial-set flag is passed, so the event starts unsignalled like the unnamed one. If
        // the name exists already, Windows opens that event and keeps its reset mode.
        const DWORD flags = manualReset ? CREATE_EVENT_MANUAL_RESET : 0;
        handle_ = CreateEventExA(NamedEventSecurity().Attributes(), name, flags, kSharedEventAccess);
    }
    return handle_ != nullptr;
}

void OSEventWin::Close()
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

bool OSEventWin::Set()
{
    return handle_ != nullptr && SetEvent(handle_) != FALSE;
}

bool OSEventWin::Reset()
{
    return handle_ != nullptr && ResetEvent(handle_) != FALSE;
}

int32_t OSEventWin::Wait(int32_t ms)
{
    if (handle_ == nullptr)
        return kOSWaitNoHandle;
    // Cast to DWORD, -1 would become INFINITE.
    if (ms < 0)
        return kOSWaitFailed;
    return OSWaitOn(handle_, static_cast<DWORD>(ms));
}

int32_t OSEventWin::WaitForever()
{
    if (handle_ == nullptr)
        return kOSWaitNoHandle;
    return OSWaitOn(handle_, INFINITE);
}
