// Shared by the Windows implementations.
#pragma once

#include <windows.h>

#include <cstdint>

// 0 signalled or abandoned-and-acquired, -1 time-out, -4 otherwise.
int32_t OSWaitOn(HANDLE handle, DWORD ms);
bool OSIsWindowsNT();
