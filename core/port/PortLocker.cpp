#include "core/port/PortLocker.h"

#include "core/port/DevicePort.h"

PortLocker::~PortLocker()
{
    while (held_ > 0) {
        --held_;
        try {
            port_->Unlock();
        } catch (...) {
            // A destructor must not throw; the lock is given back as far as it can be.
        }
    }
}

bool PortLocker::Lock()
{
    if (!port_ || !port_->Lock())
        return false;
    ++held_;
    return true;
}

bool PortLocker::Unlock()
{
    if (!port_)
        return false;
    const bool released = port_->Unlock();
    if (released && held_ > 0)
        --held_;
    return released;
}
