// Portable thread running a ThreadCallback.
#pragma once

#include <cstdint>
#include <memory>

#include "core/os/OSObject.h"

class ThreadCallback {
public:
    virtual ~ThreadCallback() = default;
    // The thread's body; its result is the thread's exit code.
    virtual uint32_t Run(int32_t argument) = 0;
};

class OSThreadBase : public OSObject {
public:
    // False when a thread handle exists already. A null body runs nothing and exits with 0.
    virtual bool Start(ThreadCallback* body, int32_t argument) = 0;
    // 0 without handle or when the thread has ended; -1 time-out; -4 otherwise.
    virtual int32_t Wait(int32_t ms) = 0;
    // 3 time-critical, 2 highest, 1 above normal, 0 normal, -1 below normal, -2 lowest, -3 idle.
    virtual bool SetPriority(int32_t level) = 0;
    // Forgets the handle; the thread itself runs on.
    virtual void Close() = 0;
};

OSThreadBase* MakeOSThreadImpl();

class OSThread : public OSThreadBase {
public:
    OSThread();
    ~OSThread() override;

    bool Start(ThreadCallback* body, int32_t argument) override;
    int32_t Wait(int32_t ms) override;
    bool SetPriority(int32_t level) override;
    void Close() override;

private:
    std::unique_ptr<OSThreadBase> impl_;
};
