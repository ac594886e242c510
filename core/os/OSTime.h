// Sleep, tick count and the one process-wide microsecond timer.
#pragma once

#include <cstdint>

void OSSleep(uint32_t ms);
// Milliseconds since the system started (multimedia timer).
uint32_t OSGetTickCount();
// Stores the performance counter as the process-wide start value.
void OSStartTimer();
// Microseconds since the last OSStartTimer.
int64_t OSElapsedMicroseconds();
