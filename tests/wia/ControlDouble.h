// The least IStiDeviceControl a device object needs from its host: the port name, the open
// mode, and the error-log lines it is given (recorded). Counted like a COM object; a test keeps
// it on the stack and checks that every reference taken was given back.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "sdk/sti/StiUsd.h"

namespace wiatest {

// The count starts at 0 and Release never deletes, which is what allows an instance on the stack.
// It must therefore outlive the device that uses it, and References() is 0 again once each AddRef
// has been matched.
class ControlDouble : public IStiDeviceControl {
public:
    struct Line {
        DWORD type;
        std::wstring text;
        DWORD error;
    };

    // Monitor mode is the default; a test of data mode passes 0.
    explicit ControlDouble(const wchar_t* port = L"\\\\.\\usbscan0", DWORD mode = STI_DEVICE_CREATE_FOR_MONITOR)
        : port_(port), mode_(mode)
    {
    }
    LONG References() const { return references_; }
    // Returns a copy made under the lock, so a test can go through it while another thread is
    // still logging.
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    // From here on GetMyDevicePortName returns this code and leaves the caller's buffer alone.
    // Passing S_OK restores the normal answer.
    void FailPortName(HRESULT failure) { portFailure_ = failure; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStiDeviceControl)) {
            *object = static_cast<IStiDeviceControl*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Interlocked, so that references taken and released on different threads still add up.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&references_)); }

    HRESULT STDMETHODCALLTYPE Initialize(DWORD, DWORD, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawDeviceControl(USD_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD error) override
    {
        if (error)
            *error = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR path, DWORD size) override
    {
        if (FAILED(portFailure_))
            return portFailure_;
        // The size counts characters and must leave room for the terminator. The default port name
        // has 12, so 13 is the least that passes; a shorter buffer is refused, not filled with a
        // cut name.
        if (path == nullptr || size <= port_.size())
            return E_INVALIDARG;
        // wstring::copy writes no terminator, hence the next line.
        port_.copy(path, port_.size());
        path[port_.size()] = L'\0';
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) override
    {
        // The out value is set even though the call fails, so a caller that ignores the result
        // holds an invalid handle and not a stray one.
        if (handle)
            *handle = INVALID_HANDLE_VALUE;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD mode) override
    {
        if (mode == nullptr)
            return E_INVALIDARG;
        *mode = mode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD type, LPCWSTR message, DWORD error) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A null message is stored as empty text, because a std::wstring must not be built from a
        // null pointer.
        lines_.push_back({type, message != nullptr ? message : L"", error});
        return S_OK;
    }

private:
    std::wstring port_;
    DWORD mode_;
    HRESULT portFailure_ = S_OK;
    volatile LONG references_ = 0;
    std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace wiatest
