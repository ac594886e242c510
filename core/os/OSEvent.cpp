/*
 * Forwards to the platform event made in the constructor and owned here. If that gave null, the
 * bool calls return false, both waits return kOSWaitFailed, and Close does nothing.
 */
#include "core/os/OSEvent.h"

OSEvent::OSEvent() : impl_(MakeOSEventImpl()) {}

OSEvent::~OSEvent() = default;

bool OSEvent::Create(const char* name, bool manualReset)
{
    return impl_ ? impl_->Create(name, manualReset) : false;
}

void OSEvent::Close()
{
    if (impl_)
        impl_->Close();
}

bool OSEvent::Set()
{
    return impl_ ? impl_->Set() : false;
}

bool OSEvent::Reset()
{
    return impl_ ? impl_->Reset() : false;
}

int32_t OSEvent::Wait(int32_t ms)
{
    return impl_ ? impl_->Wait(ms) : kOSWaitFailed;
}

int32_t OSEvent::WaitForever()
{
    return impl_ ? impl_->WaitForever() : kOSWaitFailed;
}
