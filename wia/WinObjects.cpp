#include "wia/WinObjects.h"

#include "core/os/OSSecurity.h"

namespace quarnwia {

void WinHandle::Close()
{
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

int32_t WinHandle::Wait(DWORD ms) const
{
    if (handle_ == nullptr)
        return kOSWaitNoHandle;
    switch (WaitForSingleObject(handle_, ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return kOSWaitOk;
    case WAIT_TIMEOUT:
        return kOSWaitTimeout;
    default:
        return kOSWaitFailed;
    }
}

bool WinEvent::Create(bool manualReset)
{
    if (handle_ != nullptr)
        return false;
    handle_ = CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    return handle_ != nullptr;
}

bool WinMutex::Create(const char* name)
{
    if (handle_ != nullptr)
        return false;
    if (name == nullptr) {
        handle_ = CreateMutexA(nullptr, FALSE, nullptr);
        return handle_ != nullptr;
    }
    // Whoever made it first (another device object, another process) gave it the same
    // descriptor; asking for no more than wait and release opens it either way.
    handle_ = CreateMutexExA(NamedMutexSecurity().Attributes(), name, 0, kSharedMutexAccess);
    return handle_ != nullptr;
}

WorkerThread::~WorkerThread()
{
    if (thread_ != nullptr)
        CloseHandle(thread_);
}

bool WorkerThread::StartThread(SIZE_T stackSize)
{
    if (thread_ != nullptr)
        return true;
    thread_ = CreateThread(nullptr, stackSize, &WorkerThread::ThreadProc, this,
                           0, &threadId_);  // stackSize is the first commit, not a cap
    return thread_ != nullptr;
}

bool WorkerThread::Join(DWORD ms)
{
    if (thread_ == nullptr)
        return true;
    if (WaitForSingleObject(thread_, ms) != WAIT_OBJECT_0)
        return false;
    CloseHandle(thread_);
    thread_ = nullptr;
    return true;
}

DWORD WINAPI WorkerThread::ThreadProc(void* self)
{
    return static_cast<WorkerThread*>(self)->Run();
}

}  // namespace quarnwia
