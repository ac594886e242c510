// The minidriver's small wrappers over events, mutexes and worker threads.
//
// Named objects get the driver library's secured descriptor (SYSTEM and Administrators full
// access, authenticated users wait and release), unnamed ones default security; no handle is
// inheritable: nothing the service starts has any business with them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/os/OSObject.h"

namespace quarnwia {

class WinHandle {
public:
    WinHandle() = default;
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    ~WinHandle() { Close(); }

    HANDLE Get() const { return handle_; }
    bool Exists() const { return handle_ != nullptr; }
    void Close();
    // 0 signalled or abandoned, -1 time-out, -3 no handle, -4 wait failure.
    int32_t Wait(DWORD ms) const;

protected:
    HANDLE handle_ = nullptr;
};

class WinEvent : public WinHandle {
public:
    // Unnamed and not signalled; false when it already exists or cannot be made.
    bool Create(bool manualReset);
    bool Set() const { return handle_ != nullptr && SetEvent(handle_) != FALSE; }
    bool Reset() const { return handle_ != nullptr && ResetEvent(handle_) != FALSE; }
};

class WinMutex : public WinHandle {
public:
    // Not owned; a name gives it the shared descriptor. False when it already exists here or
    // cannot be made.
    bool Create(const char* name);
    bool Release() const { return handle_ != nullptr && ReleaseMutex(handle_) != FALSE; }
};

// A thread that runs an object's Run. Start makes it; Join waits for it to end.
class WorkerThread : public OSObject {
public:
    ~WorkerThread() override;
    virtual DWORD Run() = 0;

    bool Running() const { return thread_ != nullptr; }
    bool StartThread(SIZE_T stackSize);
    // Waits up to ms for the thread; true when it has ended (the handle is then closed).
    bool Join(DWORD ms);

protected:
    static DWORD WINAPI ThreadProc(void* self);

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

}  // namespace quarnwia
