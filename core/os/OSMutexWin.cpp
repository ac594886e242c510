#include "core/os/OSMutexWin.h"

#include <new>
#include <string>

#include "core/os/OSSecurity.h"
#include "core/os/OSWaitWin.h"

OSMutexBase* MakeOSMutexImpl()
{
    return new (std::nothrow) OSMutexWin();
}

OSMutexWin::~OSMutexWin()
{
    Close();
}

bool OSMutexWin::Create(const char* name, bool global)
{
    if (handle_ != nullptr)
        return true;
    if (name == nullptr) {
        handle_ = CreateMutexA(nullptr, FALSE, nullptr);
        return handle_ != nullptr;
    }

    // A named mutex is shared with processes of other users and sessions: whoever comes
    // later opens it asking only for wait and release, which its descriptor grants them.
    SECURITY_ATTRIBUTES* attributes = NamedMutexSecurity().Attributes();
    if (global && OSIsWindowsNT()) {
        const std::string globalName = std::string("Global\\") + name;
        handle_ = OpenMutexA(kSharedMutexAccess, FALSE, globalName.c_str());
        if (handle_ != nullptr)
            return true;
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        // Created here or, should another process win the race, opened with the same rights.
        handle_ = CreateMutexExA(attributes, globalName.c_str(), 0, kSharedMutexAccess);
        return handle_ != nullptr;
    }
    handle_ = CreateMutexExA(attributes, name, 0, kSharedMutexAccess);
    return handle_ != nullptr;
}

void OSMutexWin::Close()
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

int32_t OSMutexWin::Lock(int32_t ms)
{
    if (handle_ == nullptr)
        return kOSWaitNoHandle;
    if (ms < 0)
        return kOSWaitFailed;
    return OSWaitOn(handle_, static_cast<DWORD>(ms));
}

int32_t OSMutexWin::LockForever()
{
    if (handle_ == nullptr)
        return kOSWaitNoHandle;
    return OSWaitOn(handle_, INFINITE);
}

bool OSMutexWin::Unlock()
{
    if (handle_ == nullptr)
        return false;
    return ReleaseMutex(handle_) != FALSE;
}
