// Scoped holder of a port's lock: whatever it still holds when the scope ends, by return or
// by exception, it gives back, one Unlock per count.
#pragma once

#include <cstdint>

class DevicePort;

class PortLocker {
public:
    explicit PortLocker(DevicePort* port) : port_(port), held_(0) {}
    ~PortLocker();

    PortLocker(const PortLocker&) = delete;
    PortLocker& operator=(const PortLocker&) = delete;

    // DevicePort::Lock; true when taken (the holder then owes one Unlock).
    bool Lock();
    // DevicePort::Unlock; its result. A failed release stays owed and is retried on the way out.
    bool Unlock();

    int32_t Held() const { return held_; }

private:
    DevicePort* port_;
    int32_t held_;
};
