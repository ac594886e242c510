/*
 * Runs a ThreadCallback on a Win32 thread. Start packs the body and argument into a heap record,
 * which Routine copies and frees before it calls Run, so the new thread does not read the
 * OSThreadWin object. Wait, SetPriority and Close then work through the handle alone.
 */
#include "core/os/OSThreadWin.h"

#include <new>

#include "core/os/OSWaitWin.h"

OSThreadBase* MakeOSThreadImpl()
{
    return new (std::nothrow) OSThreadWin();
}

namespace {

struct PriorityRow {
    int32_t level;
    int platform;
};

// A table is needed because the Windows values are not evenly spaced: time-critical is 15 and idle
// -15, where the levels here are 3 and -3.
const PriorityRow kPriorities[] = {
    {3, THREAD_PRIORITY_TIME_CRITICAL},
    {2, THREAD_PRIORITY_HIGHEST},
    {1, THREAD_PRIORITY_ABOVE_NORMAL},
    {0, THREAD_PRIORITY_NORMAL},
    {-1, THREAD_PRIORITY_BELOW_NORMAL},
    {-2, THREAD_PRIORITY_LOWEST},
    {-3, THREAD_PRIORITY_IDLE},
};

}  // namespace

OSThreadWin::~OSThreadWin()
{
    Close();
}

namespace {

// The thread gets its own copy, so the object may be closed or destroyed while it runs.
struct StartRecord {
    // Not owned: only the pointer is copied, so the callback must outlive the run.
    ThreadCallback* body;
    int32_t argument;
};

}  // namespace

DWORD WINAPI OSThreadWin::Routine(LPVOID start)
{
    const StartRecord record = *static_cast<StartRecord*>(start);
    delete static_cast<StartRecord*>(start);
    return record.body != nullptr ? record.body->Run(record.argument) : 0;
}

bool OSThreadWin::Start(ThreadCallback* body, int32_t argument)
{
    if (handle_ != nullptr)
        return false;
    body_ = body;
    argument_ = argument;
    auto* record = new (std::nothrow) StartRecord{body, argument};
    if (record == nullptr)
        return false;
    // Default security, not inherited: a worker thread is nobody else's business.
    handle_ = CreateThread(nullptr, 0, &OSThreadWin::Routine, record, 0, &threadId_);
    // No thread has taken the record over, so it is still Start's to delete; after a success
    // Routine frees it.
    if (handle_ == nullptr) {
        delete record;
        return false;
    }
    return true;
}

int32_t OSThreadWin::Wait(int32_t ms)
{
    if (handle_ == nullptr)
        return kOSWaitOk;
    // The cast would turn a negative time-out into a huge one, and -1 into INFINITE.
    if (ms < 0)
        return kOSWaitFailed;
    return OSWaitOn(handle_, static_cast<DWORD>(ms));
}

bool OSThreadWin::SetPriority(int32_t level)
{
    if (handle_ == nullptr)
        return false;
    for (const PriorityRow& row : kPriorities) {
        if (row.level == level)
            return SetThreadPriority(handle_, row.platform) != FALSE;
    }
    return false;
}

void OSThreadWin::Close()
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
        threadId_ = 0;
    }
}
