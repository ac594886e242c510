// The Still Image user-mode driver interfaces: IStiUSD, which a device's driver implements and the
// service calls, and IStiDeviceControl, which the service hands the driver. The toolchain has no
// declaration of either. Layouts and method order are those the service uses.
#pragma once

#include "sdk/sti/Sti.h"

#ifndef _STIUSD_
#define _STIUSD_

// Open-mode bit: the service created this driver instance to watch the device for events.
#define STI_DEVICE_CREATE_FOR_MONITOR 0x01000000

typedef DWORD USD_CONTROL_CODE;

// IStiUSD::GetCapabilities
typedef struct _STI_USD_CAPS {
    // Filled in by the driver when the service calls IStiUSD::GetCapabilities.
    DWORD dwVersion;
    DWORD dwGenericCaps;  // STI_GENCAP_* bits
} STI_USD_CAPS, *PSTI_USD_CAPS;

// A binary contract: the three IUnknown methods take the first slots and Initialize the fourth.
// Adding, removing or reordering a method, or giving the interface a virtual destructor, would
// shift the slots and send calls to the wrong function.
struct IStiDeviceControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) = 0;
    // Reads take the byte count by pointer, so the same variable can carry the buffer size in and
    // the count out; writes take it by value.
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawDeviceControl(USD_CONTROL_CODE code, LPVOID inData, DWORD inSize,
                                                       LPVOID outData, DWORD outSize, LPDWORD actualSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR devicePath, DWORD devicePathSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD openMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode) = 0;
};
typedef IStiDeviceControl* PSTIDEVICECONTROL;

// The driver's side of the contract, bound by the same slot order. An implementation must override
// every method, as each is pure virtual, and keep STDMETHODCALLTYPE, because on i686 a different
// calling convention would unbalance the stack.
struct IStiUSD : public IUnknown {
    // Hands the driver its IStiDeviceControl. By the COM rules, a driver that keeps the pointer
    // after this call must AddRef it and Release it later.
    virtual HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL deviceControl, DWORD stiVersion,
                                                 HKEY parametersKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize,
                                             LPVOID outData, DWORD outSize, LPDWORD actualSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) = 0;
    // Locking and unlocking are separate calls, so the driver has to remember the lock state
    // between them.
    virtual HRESULT STDMETHODCALLTYPE LockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    // Works together with GetNotificationData: the event handle passed here only signals that
    // something happened, and the details are fetched through that second call.
    virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* lastErrorInfo) = 0;
};
typedef IStiUSD* PSTIUSD;

// selectany lets several source files include this header and each emit the id, with the linker
// keeping one copy instead of reporting duplicate symbols.
extern "C" __declspec(selectany) const GUID IID_IStiUSD =
    {0x0C9BB460, 0x51AC, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
extern "C" __declspec(selectany) const GUID IID_IStiDeviceControl =
    {0x128A9860, 0x52DC, 0x11D0, {0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

#endif  // _STIUSD_
