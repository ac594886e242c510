/*
 * Passes its calls to the platform thread object held in impl_; without one, Start and SetPriority
 * give false and Wait gives kOSWaitFailed.
 */
#include "core/os/OSThread.h"

OSThread::OSThread() : impl_(MakeOSThreadImpl()) {}

OSThread::~OSThread() = default;

bool OSThread::Start(ThreadCallback* body, int32_t argument)
{
    return impl_ ? impl_->Start(body, argument) : false;
}

int32_t OSThread::Wait(int32_t ms)
{
    return impl_ ? impl_->Wait(ms) : kOSWaitFailed;
}

bool OSThread::SetPriority(int32_t level)
{
    return impl_ ? impl_->SetPriority(level) : false;
}

void OSThread::Close()
{
    if (impl_)
        impl_->Close();
}
