// Portable event: manual- or auto-reset, optionally named.
#pragma once

#include <cstdint>
#include <memory>

#include "core/os/OSObject.h"

class OSEventBase : public OSObject {
public:
    // False when a handle exists already. name null: unnamed.
    virtual bool Create(const char* name, bool manualReset) = 0;
    virtual void Close() = 0;
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    // OSWaitResult; a negative time-out is refused with -4.
    virtual int32_t Wait(int32_t ms) = 0;
    virtual int32_t WaitForever() = 0;
};

// The platform's implementation, empty (no handle); null when it cannot be allocated.
OSEventBase* MakeOSEventImpl();

class OSEvent : public OSEventBase {
public:
    OSEvent();
    ~OSEvent() override;

    bool Create(const char* name, bool manualReset) override;
    void Close() override;
    bool Set() override;
    bool Reset() override;
    int32_t Wait(int32_t ms) override;
    int32_t WaitForever() override;

private:
    std::unique_ptr<OSEventBase> impl_;
};
