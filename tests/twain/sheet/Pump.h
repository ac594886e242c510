// The message pump the sheet's window tests share.
#pragma once

#include <windows.h>

namespace quarn::twain::test {

// Handles what is queued; with ms, also what comes in that time.
inline void Pump(DWORD ms = 0)
{
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (ms) Sleep(5);
    } while (ms && GetTickCount() - start < ms);
}

}  // namespace quarn::twain::test
