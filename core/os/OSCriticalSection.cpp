/*
 * Forwards each call to the platform object that the constructor obtains and impl_ owns; without
 * one, Init gives false and the others do nothing.
 */
#include "core/os/OSCriticalSection.h"

OSCriticalSection::OSCriticalSection() : impl_(MakeOSCriticalSectionImpl()) {}

OSCriticalSection::~OSCriticalSection() = default;

bool OSCriticalSection::Init()
{
    return impl_ ? impl_->Init() : false;
}

void OSCriticalSection::Delete()
{
    if (impl_)
        impl_->Delete();
}

void OSCriticalSection::Enter()
{
    if (impl_)
        impl_->Enter();
}

void OSCriticalSection::Leave()
{
    if (impl_)
        impl_->Leave();
}
