/*
 * Guards a CRITICAL_SECTION with a flag, so that Enter and Leave reach Windows only between Init
 * and Delete.
 */
#include "core/os/OSCriticalSectionWin.h"

#include <new>

OSCriticalSectionBase* MakeOSCriticalSectionImpl()
{
    return new (std::nothrow) OSCriticalSectionWin();
}

OSCriticalSectionWin::~OSCriticalSectionWin()
{
    Delete();
}

bool OSCriticalSectionWin::Init()
{
    if (!initialised_) {
        InitializeCriticalSection(&section_);
        initialised_ = true;
    }
    return true;
}

void OSCriticalSectionWin::Delete()
{
    if (initialised_) {
        DeleteCriticalSection(&section_);
        // Clearing the flag keeps the destructor from deleting the section twice and lets Init set
        // it up again.
        initialised_ = false;
    }
}

void OSCriticalSectionWin::Enter()
{
    if (initialised_)
        EnterCriticalSection(&section_);
}

void OSCriticalSectionWin::Leave()
{
    if (initialised_)
        LeaveCriticalSection(&section_);
}
