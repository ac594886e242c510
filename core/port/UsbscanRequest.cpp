#include "core/port/UsbscanRequest.h"

#include <windows.h>

#include <memory>

#include "core/api/QuarnLLD.h"
#include "core/port/DeviceIOException.h"

namespace usbscan {

namespace {

// How long a cancelled request gets to come back before it is given up on.
constexpr DWORD kCancelGrace = 2000;

BOOL Issue(HANDLE handle, const Request& r, OVERLAPPED* ov, DWORD* count)
{
    switch (r.kind) {
    case RequestKind::Read:
        return ReadFile(handle, r.output, r.outputLength, count, ov);
    case RequestKind::Write:
        return WriteFile(handle, r.input, r.inputLength, count, ov);
    case RequestKind::Control:
    default:
        return DeviceIoControl(handle, r.code, const_cast<void*>(r.input), r.inputLength, r.output,
                               r.outputLength, count, ov);
    }
}

}  // namespace

uint32_t Run(void* handle, const Request& request, uint32_t timeoutMs, void** event)
{
    if (!*event)
        *event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!*event)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    // On the heap: a request that outlives a cancel must keep a live record to complete into.
    std::unique_ptr<OVERLAPPED> overlapped(new OVERLAPPED());
    overlapped->hEvent = static_cast<HANDLE>(*event);
    ResetEvent(overlapped->hEvent);

    DWORD count = 0;
    if (Issue(handle, request, overlapped.get(), &count))
        return count;
    if (GetLastError() != ERROR_IO_PENDING)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);

    const DWORD waited = WaitForSingleObject(overlapped->hEvent, timeoutMs);
    if (waited != WAIT_OBJECT_0) {
        // Still pending: it refers to the caller's buffer and to this record. Cancel it and
        // wait for the driver to let go before anything is released.
        CancelIoEx(handle, overlapped.get());
        if (WaitForSingleObject(overlapped->hEvent, kCancelGrace) != WAIT_OBJECT_0) {
            // A driver that ignores the cancel still owns the record and the event.
            overlapped.release();
            *event = nullptr;
        }
        throw DeviceIOException(waited == WAIT_TIMEOUT ? "Timeout." : "", SI_ERR_COMMUNICATION);
    }
    if (!GetOverlappedResult(handle, overlapped.get(), &count, FALSE))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return count;
}

void CloseEvent(void** event)
{
    if (*event) {
        CloseHandle(static_cast<HANDLE>(*event));
        *event = nullptr;
    }
}

}  // namespace usbscan
