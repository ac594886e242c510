/*
 * Forwards to a borrowed mutex, turning its wait code into a bool.
 */
#include "core/os/MutexLocker.h"

#include "core/os/OSMutex.h"

MutexLocker::~MutexLocker()
{
    if (mutex_ != nullptr)
        mutex_->Unlock();
}

bool MutexLocker::Lock(int32_t ms)
{
    return mutex_ != nullptr && mutex_->Lock(ms) == kOSWaitOk;
}
