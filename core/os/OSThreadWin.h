// Windows thread behind OSThread.
#pragma once

#include <windows.h>

#include "core/os/OSThread.h"

// Owns the handle of at most one thread at a time; after Close it can start another. Routine is
// static because CreateThread takes a plain function pointer.
class OSThreadWin : public OSThreadBase {
public:
    OSThreadWin() : handle_(nullptr), threadId_(0), body_(nullptr), argument_(0) {}
    ~OSThreadWin() override;

    bool Start(ThreadCallback* body, int32_t argument) override;
    int32_t Wait(int32_t ms) override;
    bool SetPriority(int32_t level) override;
    void Close() override;

private:
    static DWORD WINAPI Routine(LPVOID self);

    HANDLE handle_;
    DWORD threadId_;
    ThreadCallback* body_;
    int32_t argument_;
};
