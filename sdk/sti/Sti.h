// The application side of the Still Image service: the service object and the device object.
// Records, constants and IStiDevice come from the toolchain's <sti.h>. Its IStillImageW cannot be
// implemented (four methods lack "= 0", so a class deriving from it needs a vtable nobody emits)
// and the i686 toolchain has no import library for sti.dll, so the service object is declared
// here and reached at run time. Layouts and method order are the service's.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <sti.h>

// <sti.h> maps the name to IStillImageW, whose declaration is unusable (see above).
#undef IStillImage

// The service answers LockDevice with this when another client holds the device.
constexpr HRESULT kStiDeviceBusy = static_cast<HRESULT>(0x80210006);

// The service object, wide-character form.
struct IStillImage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, IStiDevice** device,
                                                   IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR deviceName, LPWSTR valueName, LPDWORD type,
                                                     LPBYTE data, LPDWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD type,
                                                     LPBYTE data, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR deviceName, DWORD* eventCode,
                                                              LPWSTR eventName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR appName, LPWSTR commandLine) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR appName) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR deviceName, BOOL newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR deviceName, BOOL* currentState) = 0;
    virtual HRESULT STDMETHODCALLTYPE RefreshDeviceBus(LPCWSTR deviceName) = 0;
    virtual HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR deviceName, LPWSTR appName,
                                                                 LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW info) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;
};

// <sti.h> declares these ids but the toolchain's uuid library does not define them.
extern "C" __declspec(selectany) const GUID IID_IStillImageW =
    {0x641BD880, 0x2DC8, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
extern "C" __declspec(selectany) const GUID IID_IStiDevice =
    {0x6CFA5A80, 0x2DC8, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};

using StiCreateInstanceWFn = HRESULT(WINAPI*)(HINSTANCE instance, DWORD version, IStillImage** service,
                                              IUnknown* outer);
