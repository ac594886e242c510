// Reading through a spooling pipeline: a read may deliver nothing yet while the worker drains the
// device, so tests read until they have what they want, the page ends or a bound passes.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>

#include "core/api/QuarnLLD.h"

// read(buffer, lines, count) -> result. Reads up to lines lines into buffer (lineBytes each) and
// returns the last result: 0 when all arrived, else the first result that was neither 0 nor an
// empty 0 (20 or a failure). *got := the lines that arrived. Gives up after timeoutMs.
inline int32_t ReadLines(const std::function<int32_t(uint8_t*, uint32_t, int32_t*)>& read, uint8_t* buffer,
                         uint32_t lines, int32_t lineBytes, int32_t* got, uint32_t timeoutMs = 10000)
{
    *got = 0;
    const DWORD start = GetTickCount();
    while (static_cast<uint32_t>(*got) < lines) {
        int32_t count = 0;
        const int32_t result = read(buffer + static_cast<size_t>(*got) * static_cast<size_t>(lineBytes),
                                    lines - static_cast<uint32_t>(*got), &count);
        if (result != SI_OK)
            return result;
        *got += count;
        if (count == 0) {
            if (GetTickCount() - start > timeoutMs)
                return -1;
            Sleep(1);
        }
    }
    return SI_OK;
}
