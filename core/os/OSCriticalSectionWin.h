// Windows critical section behind OSCriticalSection.
#pragma once

#include <windows.h>

#include "core/os/OSCriticalSection.h"

// Holds the section by value; the constructor only zeroes it, and initialised_ is true just from
// Init until Delete, which the destructor also runs.
class OSCriticalSectionWin : public OSCriticalSectionBase {
public:
    OSCriticalSectionWin() : section_{}, initialised_(false) {}
    ~OSCriticalSectionWin() override;

    bool Init() override;
    void Delete() override;
    void Enter() override;
    void Leave() override;

private:
    CRITICAL_SECTION section_;
    bool initialised_;
};
