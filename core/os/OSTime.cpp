#include "core/os/OSTime.h"

#include <windows.h>
#include <mmsystem.h>

namespace {
LARGE_INTEGER g_timerStart = {};
}  // namespace

void OSSleep(uint32_t ms)
{
    Sleep(ms);
}

uint32_t OSGetTickCount()
{
    return timeGetTime();
}

void OSStartTimer()
{
    QueryPerformanceCounter(&g_timerStart);
}

int64_t OSElapsedMicroseconds()
{
    LARGE_INTEGER now = {};
    LARGE_INTEGER frequency = {};
    QueryPerformanceCounter(&now);
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 0;
    // Whole seconds and the rest apart, so that a long interval cannot overflow the product.
    const int64_t ticks = now.QuadPart - g_timerStart.QuadPart;
    const int64_t f = frequency.QuadPart;
    return (ticks / f) * 1000000 + (ticks % f) * 1000000 / f;
}
