// The interrupt listener: waits on the usbscan device's event channel, turns the interrupt
// bytes into the device events the "Events" data names, hands them to the service, turns a
// press during an acquisition into a cancel request and wakes the prefeed worker.
#include <objbase.h>

#include <cstring>

#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

enum WaitResult { kNothing = 0, kData = 1, kStopOrGone = 2, kError = 3, kRefused = 4, kAbortedPaused = 5 };

constexpr DWORD kListenerStackSize = 2048;
constexpr DWORD kStopWaitMs = 5000;
constexpr DWORD kPausedStepMs = 1000;
constexpr DWORD kRefusedRetryMs = 200;

}  // namespace

LONG TarvikWiaDevice::LoadEvents(HKEY deviceKey)
{
    return LoadDeviceEvents(deviceKey, &events_);
}

void TarvikWiaDevice::GetOsVersionClass()
{
    osVersion_ = RunningOsVersionClass();
}

bool TarvikWiaDevice::StartInterruptThread()
{
    if (interruptThread_ != nullptr)
        return true;
    interruptThread_ = CreateThread(nullptr, kListenerStackSize, &TarvikWiaDevice::InterruptThreadProc, this, 0, nullptr);
    return interruptThread_ != nullptr;
}

void TarvikWiaDevice::StopInterruptThread()
{
    if (interruptThread_ == nullptr)
        return;
    if (interruptStop_ == nullptr || !SetEvent(interruptStop_))
        CancelIoEx(port_, nullptr);  // it leaves on the aborted wait instead
    if (WaitForSingleObject(interruptThread_, kStopWaitMs) != WAIT_OBJECT_0) {
        // Inside a library call or a wait that ignored the stop: end the wait, and keep
        // everything it uses until it has returned.
        CancelIoEx(port_, nullptr);
        WaitForSingleObject(interruptThread_, INFINITE);
    }
    CloseHandle(interruptThread_);
    interruptThread_ = nullptr;
}

DWORD WINAPI TarvikWiaDevice::InterruptThreadProc(void* device)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<TarvikWiaDevice*>(device)->ListenForInterrupts();
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

void TarvikWiaDevice::ListenForInterrupts()
{
    if (!PortOpen())
        return;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return;
    for (bool listening = true; listening;) {
        if (listenerPaused_ != 0) {
            // No request while paused; a stop still ends the pause at once.
            if (WaitForSingleObject(interruptStop_, kPausedStepMs) == WAIT_OBJECT_0)
                break;
            continue;
        }
        switch (WaitForDriverEvent(&overlapped)) {
        case kData: {
            const GUID* candidate = nullptr;
            AcquireSRWLockShared(&libraryLock_);
            if (library_.Loaded() && library_.SI_GetEvent(&interrupt_) == SI_OK)
                candidate = DispatchInterruptEvent();
            ReleaseSRWLockShared(&libraryLock_);
            HANDLE notify = nullptr;
            EnterCriticalSection(&lock_);
            // An interrupt that maps to nothing also clears an event not yet fetched.
            pendingEvent_ = candidate != nullptr ? *candidate : GUID();
            if (candidate != nullptr)
                notify = notificationHandle_;
            LeaveCriticalSection(&lock_);
            if (notify != nullptr)
                SetEvent(notify);
            ResetEvent(overlapped.hEvent);
            break;
        }
        case kStopOrGone:
            ResetEvent(interruptStop_);
            listening = false;
            break;
        case kError:
            listening = false;
            break;
        case kRefused:
            if (WaitForSingleObject(interruptStop_, kRefusedRetryMs) == WAIT_OBJECT_0)
                listening = false;
            break;
        default:
            break;
        }
    }
    // A wait still pending on the port must end before its record and buffer go.
    if (!HasOverlappedIoCompleted(&overlapped)) {
        DWORD ignored = 0;
        CancelIoEx(port_, &overlapped);
        GetOverlappedResult(port_, &overlapped, &ignored, TRUE);
    }
    CloseHandle(overlapped.hEvent);
}

int TarvikWiaDevice::WaitForDriverEvent(OVERLAPPED* overlapped)
{
    DWORD received = 0;
    overlapped->Internal = 0;
    overlapped->InternalHigh = 0;
    if (!DeviceIoControl(port_, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, interruptBuffer_, sizeof interruptBuffer_,
                         &received, overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        overlapped->Internal = 0;  // nothing pending
        return kRefused;
    }
    const HANDLE handles[2] = {interruptStop_, overlapped->hEvent};
    switch (WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
    case WAIT_OBJECT_0:
        return kStopOrGone;
    case WAIT_OBJECT_0 + 1:
        break;
    default:
        return kError;
    }
    if (GetOverlappedResult(port_, overlapped, &received, TRUE)) {
        const DWORD kept = received < sizeof interruptBuffer_ ? received : DWORD(sizeof interruptBuffer_);
        interrupt_.count = uint8_t(received < sizeof interrupt_.data ? received : sizeof interrupt_.data);
        std::memset(interrupt_.data, 0, sizeof interrupt_.data);
        std::memcpy(interrupt_.data, interruptBuffer_, kept);
        return kData;
    }
    switch (::GetLastError()) {
    case ERROR_GEN_FAILURE:
        return kNothing;
    case ERROR_OPERATION_ABORTED:
        return listenerPaused_ != 0 ? kAbortedPaused : deviceDisconnected_ != 0 ? kStopOrGone : kError;
    case ERROR_DEVICE_NOT_CONNECTED:
        return listenerPaused_ != 0 ? kAbortedPaused : kStopOrGone;
    case ERROR_IO_DEVICE:
    case ERROR_INVALID_PARAMETER:
        return kStopOrGone;
    default:
        return kError;
    }
}

const GUID* TarvikWiaDevice::DispatchInterruptEvent()
{
    const uint32_t bits = interrupt_.events;
    if ((bits & SI_EVENT_SCAN_BUTTON) != 0 && transferMutex_.Exists()) {
        switch (WaitForSingleObject(transferMutex_.Get(), 0)) {
        case WAIT_TIMEOUT:
            // An acquisition holds it: the press cancels that transfer and raises nothing.
            buttonEvent_.Set();
            return nullptr;
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            transferMutex_.Release();
            break;
        default:
            break;
        }
    }
    const GUID* found = MatchDeviceEvent(events_, bits);
    if ((bits & SI_EVENT_PAPER_IN) != 0)
        prefeed_.Trigger();
    // An entry whose GUID did not parse names no event the service could take.
    return found != nullptr && !IsEqualGUID(*found, GUID()) ? found : nullptr;
}

}  // namespace quarnwia
