/*
 * Hands its calls to the platform mutex owned by impl_. With a null impl_, Create and Unlock
 * return false, both locks return kOSWaitFailed, and Close has no effect.
 */
#include "core/os/OSMutex.h"

OSMutex::OSMutex() : impl_(MakeOSMutexImpl()) {}

OSMutex::~OSMutex() = default;

bool OSMutex::Create(const char* name, bool global)
{
    return impl_ ? impl_->Create(name, global) : false;
}

void OSMutex::Close()
{
    if (impl_)
        impl_->Close();
}

int32_t OSMutex::Lock(int32_t ms)
{
    return impl_ ? impl_->Lock(ms) : kOSWaitFailed;
}

int32_t OSMutex::LockForever()
{
    return impl_ ? impl_->LockForever() : kOSWaitFailed;
}

bool OSMutex::Unlock()
{
    return impl_ ? impl_->Unlock() : false;
}
