// Windows event behind OSEvent.
#pragma once

#include <windows.h>

#include "core/os/OSEvent.h"

// Owns one event handle, null until Create succeeds and again after Close; the destructor closes
// it, and OSObject rules out copies.
class OSEventWin : public OSEventBase {
public:
    OSEventWin() : handle_(nullptr) {}
    ~OSEventWin() override;

    bool Create(const char* name, bool manualReset) override;
    void Close() override;
    bool Set() override;
    bool Reset() override;
    int32_t Wait(int32_t ms) override;
    int32_t WaitForever() override;

private:
    HANDLE handle_;
};
