// What the benchmark programs share: a wall clock and the least a client does per device request.
#pragma once

#include <windows.h>

namespace bench {

// Seconds on the performance counter.
inline double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / frequency;
}

// One overlapped request (a control code, or a read when code is 0) with a reused event, waited
// for without a time-out.
inline bool RawTransfer(HANDLE h, OVERLAPPED& ov, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength,
                        DWORD* n)
{
    ResetEvent(ov.hEvent);
    const BOOL done = code ? DeviceIoControl(h, code, in, inLength, out, outLength, n, &ov)
                           : ReadFile(h, out, outLength, n, &ov);
    if (done)
        return true;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &ov, n, TRUE);
}

}  // namespace bench
