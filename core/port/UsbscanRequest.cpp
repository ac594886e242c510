#include "core/port/UsbscanRequest.h"

#include <windows.h>

#include "core/api/QuarnLLD.h"
#include "core/port/DeviceIOException.h"

namespace usbscan {

namespace {

// How long a cancelled request gets to come back before it is given up on.
constexpr DWORD kCancelGrace = 2000;

// The OVERLAPPED record and its event, owned until the request has finished for certain.
struct Pending {
    OVERLAPPED overlapped;
};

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

uint32_t Run(void* handle, const Request& request, uint32_t timeoutMs)
{
    Pending* p = new Pending();
    p->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!p->overlapped.hEvent) {
        delete p;
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    }
    auto release = [p]() {
        CloseHandle(p->overlapped.hEvent);
        delete p;
    };

    DWORD count = 0;
    if (!Issue(handle, request, &p->overlapped, &count)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            release();
            throw DeviceIOException("", SI_ERR_COMMUNICATION);
        }
        const DWORD waited = WaitForSingleObject(p->overlapped.hEvent, timeoutMs);
        if (waited != WAIT_OBJECT_0) {
            // Still pending: it refers to the caller's buffer and to this record. Cancel it and
            // wait for the driver to let go before anything is released.
            CancelIoEx(handle, &p->overlapped);
            if (WaitForSingleObject(p->overlapped.hEvent, kCancelGrace) == WAIT_OBJECT_0)
                release();
            // else: a driver that ignores the cancel still owns the record; it is left to it.
            throw DeviceIOException(waited == WAIT_TIMEOUT ? "Timeout." : "", SI_ERR_COMMUNICATION);
        }
        if (!GetOverlappedResult(handle, &p->overlapped, &count, FALSE)) {
            release();
            throw DeviceIOException("", SI_ERR_COMMUNICATION);
        }
        ResetEvent(p->overlapped.hEvent);
    }
    release();
    return count;
}

}  // namespace usbscan
