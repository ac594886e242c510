// Portable critical section, recursive for its owning thread.
#pragma once

#include <memory>

#include "core/os/OSObject.h"

class OSCriticalSectionBase : public OSObject {
public:
    // Initialises once; a second call does nothing. True.
    virtual bool Init() = 0;
    virtual void Delete() = 0;
    // Both do nothing before Init.
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

OSCriticalSectionBase* MakeOSCriticalSectionImpl();

class OSCriticalSection : public OSCriticalSectionBase {
public:
    OSCriticalSection();
    ~OSCriticalSection() override;

    bool Init() override;
    void Delete() override;
    void Enter() override;
    void Leave() override;

private:
    std::unique_ptr<OSCriticalSectionBase> impl_;
};
