// The device control a Still Image service hands to a user-mode driver's IStiUSD::Initialize:
// it names the device file and the open mode, and does raw transfers and device controls on
// that file for a driver that asks it to. Workshop code, shared by the Still Image stand-in
// (sti.dll) and the WIA host program.
//
//   stistandin::StiDeviceControl* control = nullptr;
//   stistandin::StiDeviceControl::Create(L"\\\\.\\usbscan0", STI_DEVICE_CREATE_DATA, &control);
//   usd->Initialize(control, 2, deviceKey);
//   ...
//   control->Release();
//
// The device file is opened (overlapped, shared) only when a raw call or GetMyDeviceHandle
// first needs it; a driver that opens its own handle from GetMyDevicePortName costs none.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "sdk/sti/StiUsd.h"

namespace stistandin {

class StiDeviceControl final : public IStiDeviceControl {
public:
    // A new control for portName opened in openMode; *control holds the one reference.
    static HRESULT Create(LPCWSTR portName, DWORD openMode, StiDeviceControl** control);

    // How long a raw call waits for its device file before it cancels the request.
    static constexpr DWORD kTransferTimeout = 20000;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IStiDeviceControl
    HRESULT STDMETHODCALLTYPE Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID block, LPDWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID block, DWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawDeviceControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                               LPDWORD returned) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) override;
    HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR path, DWORD pathSize) override;
    HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) override;
    HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD mode) override;
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode) override;

    // The lines the driver wrote with WriteToErrorLog ("<type> <code hex> <text>"), oldest first;
    // each also goes to the debugger output.
    std::vector<std::wstring> ErrorLog() const;

private:
    StiDeviceControl(LPCWSTR portName, DWORD openMode);
    ~StiDeviceControl();

    HRESULT EnsureOpen();
    // One request on the device file: with the caller's OVERLAPPED or one of its own, waited for
    // up to kTransferTimeout; the count that came back goes to *count (may be null).
    HRESULT Run(int kind, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD count,
                LPOVERLAPPED overlapped);
    HRESULT Fail(DWORD error);

    LONG references_;
    std::wstring portName_;
    DWORD openMode_;
    DWORD deviceType_;
    HANDLE device_;
    volatile LONG lastError_;
    void* volatile spareEvent_;  // a request's own event, kept for the next one
    mutable std::mutex lock_;  // the device handle's opening and the log
    std::vector<std::wstring> log_;
};

}  // namespace stistandin
