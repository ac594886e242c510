// Portable mutex: recursive, owned per thread, optionally named and shared between processes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/os/OSObject.h"

class OSMutexBase : public OSObject {
public:
    // True at once when a handle exists. A global name lives in the "Global\" namespace, so
    // the WIA service and applications of any session share it.
    virtual bool Create(const char* name, bool global) = 0;
    // Forgets the handle; does not release a hold.
    virtual void Close() = 0;
    // OSWaitResult: 0 acquired (also from an owner that died holding it), -1 time-out,
    // -3 no handle, -4 failure (a negative time-out included).
    virtual int32_t Lock(int32_t ms) = 0;
    virtual int32_t LockForever() = 0;
    // False without handle, and false without effect when this thread does not hold it.
    virtual bool Unlock() = 0;
};

OSMutexBase* MakeOSMutexImpl();

class OSMutex : public OSMutexBase {
public:
    OSMutex();
    ~OSMutex() override;

    bool Create(const char* name, bool global) override;
    void Close() override;
    int32_t Lock(int32_t ms) override;
    int32_t LockForever() override;
    bool Unlock() override;

private:
    std::unique_ptr<OSMutexBase> impl_;
};
