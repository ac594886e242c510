// Windows mutex behind OSMutex.
#pragma once

#include <windows.h>

#include "core/os/OSMutex.h"

// Owns one mutex handle, null while none is open; the lock itself is held by the calling thread,
// not by this object.
class OSMutexWin : public OSMutexBase {
public:
    OSMutexWin() : handle_(nullptr) {}
    ~OSMutexWin() override;

    bool Create(const char* name, bool global) override;
    void Close() override;
    int32_t Lock(int32_t ms) override;
    int32_t LockForever() override;
    bool Unlock() override;

private:
    HANDLE handle_;
};
