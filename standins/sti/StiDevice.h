// The Still Image device object of the stand-in: made by IStillImage::CreateDevice, it loads
// the device's user-mode driver into the calling process, initialises it with a device control
// that names the device file, and passes raw transfers, escapes and locks on to it.
//
// The device lock is one for every process in the session, as the service's is: a named mutex
// per device. A caller that cannot get it within its time-out is told the device is locked.
#pragma once

#include <windows.h>

#include "sdk/sti/StiUsd.h"
#include "standins/sti/StiDeviceControl.h"
#include "standins/sti/StiRegistry.h"

namespace stistandin {

class StiDevice final : public IStiDevice {
public:
    // Loads and initialises the driver of the installed device named internalName in mode.
    static HRESULT Create(LPCWSTR internalName, DWORD mode, IStiDevice** device);

    // The named kernel object behind LockDevice for an internal name.
    static std::wstring LockName(const std::wstring& internalName);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, LPCWSTR deviceName, DWORD version, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(STI_DEV_CAPS* caps) override;
    HRESULT STDMETHODCALLTYPE GetStatus(STI_DEVICE_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE DeviceReset() override;
    HRESULT STDMETHODCALLTYPE Diagnostic(STI_DIAG* diag) override;
    HRESULT STDMETHODCALLTYPE Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                     LPDWORD returned) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) override;
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) override;
    HRESULT STDMETHODCALLTYPE UnLockDevice() override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE Subscribe(STISUBSCRIBE* subscribe) override;
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(STINOTIFY* notify) override;
    HRESULT STDMETHODCALLTYPE UnSubscribe() override;
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* info) override;

private:
    StiDevice();
    ~StiDevice();

    HRESULT LoadDriver(const DeviceEntry& entry, DWORD mode);

    LONG references_;
    HMODULE driverModule_;
    IStiUSD* usd_;
    StiDeviceControl* control_;
    HKEY deviceKey_;
    HANDLE lock_;                 // the session-wide device lock
    volatile LONG lockOwner_;     // thread id holding it through this object, 0 when none
    volatile LONG lockDepth_;
};

}  // namespace stistandin
