// Scoped holder of an OSMutex: takes nothing by itself, always releases on the way out.
#pragma once

#include <cstdint>

class OSMutex;

class MutexLocker {
public:
    explicit MutexLocker(OSMutex* mutex) : mutex_(mutex) {}
    // Releases unconditionally: after a failed wait the release fails without effect, so
    // another owner's hold stays intact.
    ~MutexLocker();

    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    // True when OSMutex::Lock returned 0; false for a null mutex.
    bool Lock(int32_t ms);

private:
    OSMutex* mutex_;
};
