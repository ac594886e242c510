// The least of the Still Image service's interface that the library uses, written out here
// because the i686 toolchain has no import library for sti.dll: the service is reached with
// LoadLibrary and StiCreateInstanceW at run time. Layouts and method order are the service's.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

constexpr DWORD kStiVersion = 2;                 // the service version the library asks for
constexpr DWORD kStiDeviceTypeAll = 0;           // GetDeviceList: every device type
constexpr size_t kStiInternalNameLength = 128;   // characters of an internal name

// One record of the array GetDeviceList hands out (freed with LocalFree).
struct StiDeviceInformationW {
    DWORD dwSize;
    DWORD DeviceType;
    WCHAR szDeviceInternalName[kStiInternalNameLength];
    DWORD DeviceCapabilities;
    DWORD dwHardwareConfiguration;
    LPWSTR pszVendorDescription;
    LPWSTR pszDeviceDescription;
    LPWSTR pszPortName;
    LPWSTR pszPropProvider;
    LPWSTR pszLocalName;
};

// A device object of the service; only IUnknown is used through this declaration so far.
struct IStiDevice;

// The service object (wide-character form).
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
                                                                 LPVOID notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetupDeviceParameters(StiDeviceInformationW* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;
};

using StiCreateInstanceWFn = HRESULT(WINAPI*)(HINSTANCE instance, DWORD version, IStillImage** service,
                                              IUnknown* outer);

// Makes the service object through sti.dll loaded at run time. On success *service holds a
// reference and *library the loaded module; release the service, then FreeLibrary. Any
// failure (no sti.dll, no entry, the call refused) leaves both null and returns the HRESULT.
HRESULT StiCreateService(IStillImage** service, HMODULE* library);
