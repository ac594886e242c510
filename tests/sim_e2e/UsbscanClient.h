// A small usbscan client for the end-to-end tests: overlapped requests on a device file with a
// time-out, cancelled and drained before the buffers go away.
#pragma once

#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sime2e {

constexpr uint32_t kCtlSelect = 0x83;   // select a register / write register pairs
constexpr uint32_t kCtlRead = 0x84;     // read the selected register
constexpr uint32_t kCtlBuffer = 0x82;   // buffer header before a bulk chunk

// How a request ended: error 0 done, a Win32 error, or WAIT_TIMEOUT when it was still pending
// after the time-out (it has then been cancelled and drained).
struct Ended {
    DWORD error;
    // Meaningful only with error 0, where it may still be less than was asked for.
    DWORD bytes;
};

// Owns one device handle, hence no copying. Reads, writes and IOCTLs all pass through Run, and the
// register helpers build on Ioctl. Handle() lends the handle out without giving up ownership.
class UsbscanDevice {
public:
    // A failed open is not reported here; callers check IsOpen and OpenError.
    explicit UsbscanDevice(int unit = 0) { Open(unit); }
    ~UsbscanDevice() { Close(); }
    UsbscanDevice(const UsbscanDevice&) = delete;
    UsbscanDevice& operator=(const UsbscanDevice&) = delete;

    // Closes any earlier handle first, so one object can be reopened after an unplug without
    // leaking.
    bool Open(int unit) {
        Close();
        std::string name = "\\\\.\\usbscan" + std::to_string(unit);
        // The overlapped flag is what lets Run limit the waiting time. Sharing both ways allows
        // several handles on one unit, as the stress test needs.
        handle_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        openError_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        return IsOpen();
    }
    void Close() {
        if (IsOpen()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD OpenError() const { return openError_; }
    HANDLE Handle() const { return handle_; }

    Ended Ioctl(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength, DWORD timeoutMs = 3500) {
        return Run(timeoutMs, [&](OVERLAPPED* o) {
            return DeviceIoControl(handle_, code, const_cast<void*>(in), inLength, out, outLength, nullptr, o);
        });
    }
    Ended Read(void* data, DWORD length, DWORD timeoutMs = 3500) {
        return Run(timeoutMs, [&](OVERLAPPED* o) { return ReadFile(handle_, data, length, nullptr, o); });
    }
    Ended Write(const void* data, DWORD length, DWORD timeoutMs = 3500) {
        return Run(timeoutMs, [&](OVERLAPPED* o) { return WriteFile(handle_, data, length, nullptr, o); });
    }

    Ended WriteRegisters(uint32_t value, uint32_t index, const void* data, uint32_t length, DWORD timeoutMs = 3500) {
        // The block holds a pointer to the data, not the data itself, so the buffer must live
        // until the request ends; Run does not return before that.
        IO_BLOCK block{value, length, static_cast<PUCHAR>(const_cast<void*>(data)), index};
        return Ioctl(IOCTL_WRITE_REGISTERS, &block, sizeof block, nullptr, 0, timeoutMs);
    }
    Ended ReadRegisters(uint32_t value, uint32_t index, void* data, uint32_t length, DWORD timeoutMs = 3500) {
        IO_BLOCK block{value, length, static_cast<PUCHAR>(data), index};
        // The caller's buffer is named twice, inside the block and as the output buffer of the
        // IOCTL.
        return Ioctl(IOCTL_READ_REGISTERS, &block, sizeof block, data, length, timeoutMs);
    }

    // Register access as the controller driver does it: pairs with 0x83, select then read 0x84.
    bool SetRegister(uint8_t reg, uint8_t value) {
        uint8_t pair[2] = {reg, value};
        Ended e = WriteRegisters(kCtlSelect, 0, pair, 2);
        // Both bytes must have gone out; a shorter transfer counts as failure even without an
        // error.
        return e.error == 0 && e.bytes == 2;
    }
    bool Select(uint8_t reg) { return WriteRegisters(kCtlSelect, 0, &reg, 1).error == 0; }
    bool GetRegister(uint8_t reg, uint8_t* value) {
        // A single byte selects the register without writing it. The read that follows carries no
        // register number, so no other selection may come between the two.
        Ended s = WriteRegisters(kCtlSelect, 0, &reg, 1);
        if (s.error != 0) return false;
        Ended r = ReadRegisters(kCtlRead, 0, value, 1);
        return r.error == 0 && r.bytes == 1;
    }
    bool BufferHeader(uint8_t direction, uint32_t length) {
        // The length fills the last four bytes, low byte first: 0x8000 becomes 00 80 00 00.
        uint8_t header[8] = {direction, 0, 0x82, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        return WriteRegisters(kCtlBuffer, 0, header, 8).error == 0;
    }

    bool Descriptor(DEVICE_DESCRIPTOR* d, DWORD* bytes) {
        *d = {};
        Ended e = Ioctl(IOCTL_GET_DEVICE_DESCRIPTOR, d, sizeof *d, d, sizeof *d);
        *bytes = e.bytes;
        return e.error == 0;
    }

private:
    // Issues one request through the callable and waits for its end. The callable must return the
    // API's BOOL with the last error untouched, since that tells a pending request from a failed
    // one.
    template <typename Issue>
    Ended Run(DWORD timeoutMs, Issue issue) {
        OVERLAPPED o{};
        // A manual-reset event stays signalled after the wait, so a later look at it still finds
        // the request finished.
        o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Ended result{0, 0};
        if (!issue(&o) && GetLastError() != ERROR_IO_PENDING) {
            result.error = GetLastError();
        } else if (WaitForSingleObject(o.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            // Cancelling only asks for the end; the blocking GetOverlappedResult waits for it.
            // Without that, the driver could still write to the OVERLAPPED on this stack frame or
            // to the caller's buffer. WAIT_TIMEOUT is reported even if the request completed just
            // before the cancel.
            CancelIoEx(handle_, &o);
            DWORD ignored = 0;
            GetOverlappedResult(handle_, &o, &ignored, TRUE);
            result.error = WAIT_TIMEOUT;
        } else if (!GetOverlappedResult(handle_, &o, &result.bytes, FALSE)) {
            result.error = GetLastError();
        }
        CloseHandle(o.hEvent);
        return result;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD openError_ = 0;
};

// An IOCTL_WAIT_ON_DEVICE_EVENT left pending while the test acts.
class PendingEventWait {
public:
    // The pending request points at o_ and byte_, so the object must stay where it is until the
    // request ends; copying is deleted for that reason.
    explicit PendingEventWait(HANDLE device) : device_(device) {
        o_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        issued_ = DeviceIoControl(device, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, &byte_, 1, nullptr, &o_) ||
                  GetLastError() == ERROR_IO_PENDING;
        issueError_ = issued_ ? 0 : GetLastError();
    }
    ~PendingEventWait() {
        // Ends a request nobody collected before its members go away, waiting at most five
        // seconds.
        if (issued_ && !finished_) {
            CancelIoEx(device_, &o_);
            WaitForSingleObject(o_.hEvent, 5000);
        }
        CloseHandle(o_.hEvent);
    }
    PendingEventWait(const PendingEventWait&) = delete;
    PendingEventWait& operator=(const PendingEventWait&) = delete;

    bool Issued() const { return issued_; }
    DWORD IssueError() const { return issueError_; }
    // The event is manual-reset, so asking again after a true answer gives true again.
    bool Signalled(DWORD ms) const { return WaitForSingleObject(o_.hEvent, ms) == WAIT_OBJECT_0; }
    void Cancel() { CancelIoEx(device_, &o_); }
    // After Signalled: the request's own status, readable even once the handle is closed.
    LONG NtStatus() const { return static_cast<LONG>(o_.Internal); }
    // Error 0 and the interrupt byte, or the request's error.
    DWORD Result(uint8_t* byte) {
        // Set before the call because it blocks until the request has ended, whatever the outcome,
        // which leaves nothing for the destructor to cancel.
        finished_ = true;
        DWORD got = 0;
        if (!GetOverlappedResult(device_, &o_, &got, TRUE)) return GetLastError();
        *byte = byte_;
        // Exactly one byte is expected; a request that succeeds with none gives
        // ERROR_INVALID_DATA.
        return got == 1 ? 0 : ERROR_INVALID_DATA;
    }
    // For a wait seen to end by its event when Result cannot be called, as after the device handle
    // was closed.
    void MarkFinished() { finished_ = true; }

private:
    // Borrowed from the caller and never closed here.
    HANDLE device_;
    OVERLAPPED o_{};
    uint8_t byte_ = 0;
    bool issued_ = false;
    bool finished_ = false;
    DWORD issueError_ = 0;
};

}  // namespace sime2e
