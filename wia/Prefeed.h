// The prefeed worker: a freshly inserted sheet is fed a short way into the scanner when the
// device's prefeed setting asks for it, with the feed properties saved and restored around it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "wia/Binding.h"
#include "wia/WinObjects.h"

namespace quarnwia {

// The device's prefeed values ("DeviceData": "PrefeedEnable", "PrefeedDelayInMs",
// "PrefeedDistance"), each a REG_DWORD or a REG_SZ spelling a decimal number.
struct PrefeedSettings {
    bool enabled = false;
    uint32_t delayMs = 1000;   // 200 .. 2500
    uint32_t distance = 13;    // hundredths of an inch, 1 .. 40
};

// False when there is no "DeviceData" key to read.
bool ReadPrefeedSettings(HKEY deviceKey, PrefeedSettings* settings);

// One prefeed's property work on a ready scanner with a sheet in: feed rate at most 1.0 in/s,
// resolution at most 600 dpi, the distance as lines forward, the feed, and the four properties
// back as they were.
void FeedSheetIn(const SIFunctionTable& table, uint32_t distance);

class PrefeedThread : public WorkerThread {
public:
    ~PrefeedThread() override;

    // Makes both events (so a stop reaches even a thread that has not run yet) and starts the
    // worker once. False when the thread could not be started. The library is used only under
    // libraryLock (shared), which whoever unloads it holds exclusively.
    bool Start(HKEY deviceKey, const SIFunctionTable* table, SRWLOCK* libraryLock = nullptr);
    // Wakes the worker for a prefeed (an inserted sheet).
    void Trigger() { trigger_.Set(); }
    // Stops the worker and waits for it: up to ms, then for as long as a feed in progress takes,
    // since the worker uses the device object's key and library table until it returns.
    void Stop(DWORD ms);

    DWORD Run() override;

private:
    void DoPrefeed();
    // Sleeps ms unless the stop event comes first; false when stopped (the event is set again
    // for the loop to see).
    bool Pause(DWORD ms);

    WinEvent trigger_;  // manual reset
    WinEvent stop_;     // auto reset
    HKEY deviceKey_ = nullptr;
    const SIFunctionTable* table_ = nullptr;
    SRWLOCK* libraryLock_ = nullptr;
};

}  // namespace quarnwia
