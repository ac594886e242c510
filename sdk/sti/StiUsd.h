// Stop-gap declarations of the Still Image device interfaces, until the project's own set
// lands beside them; names and method order are the documented ones.
#pragma once

#include <windows.h>
#include <unknwn.h>

constexpr HRESULT kStiDeviceLocked = static_cast<HRESULT>(0x80210006);

constexpr DWORD kStiDeviceCreateStatus = 0x00000001;
constexpr DWORD kStiDeviceCreateData = 0x00000002;
constexpr DWORD kStiDeviceCreateForMonitor = 0x01000000;

struct STI_DEV_CAPS_REC { DWORD dwGeneric; };
struct STI_USD_CAPS_REC { DWORD dwVersion; DWORD dwGenericCaps; };
struct STI_DEVICE_STATUS_REC {
    DWORD dwSize, StatusMask, dwOnlineState, dwHardwareStatusCode, dwEventHandlingState, dwPollingInterval;
};
struct STI_ERROR_INFO_REC { DWORD dwSize, dwGenericError, dwVendorError; WCHAR szExtendedErrorText[255]; };
struct STI_DIAG_REC { DWORD dwSize, dwBasicDiagCode, dwVendorDiagCode, dwStatusMask; STI_ERROR_INFO_REC sErrorInfo; };
struct STISUBSCRIBE_REC { DWORD dwSize, dwFlags, dwFilter; HWND hWndNotify; HANDLE hEvent; UINT uiNotificationMessage; };
struct STINOTIFY_REC { DWORD dwSize; GUID guidNotificationCode; BYTE abNotificationData[64]; };

struct IStiDeviceControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawDeviceControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                                       DWORD outSize, LPDWORD returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR path, DWORD pathSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode) = 0;
};

struct IStiUSD : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(IStiDeviceControl* control, DWORD stiVersion, HKEY parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(STI_USD_CAPS_REC* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(STI_DEVICE_STATUS_REC* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(STI_DIAG_REC* diag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                             LPDWORD returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID block, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID block, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotificationData(STINOTIFY_REC* notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO_REC* info) = 0;
};

struct IStiDevice : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, LPCWSTR deviceName, DWORD version, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(STI_DEV_CAPS_REC* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(STI_DEVICE_STATUS_REC* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(STI_DIAG_REC* diag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                             LPDWORD returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE Subscribe(STISUBSCRIBE_REC* subscribe) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastNotificationData(STINOTIFY_REC* notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnSubscribe() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO_REC* info) = 0;
};

// {0C9BB460-51AC-11D0-90EA-00AA0060F86C}
constexpr GUID kIID_IStiUSD = {0x0C9BB460, 0x51AC, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
// {128A9860-52DC-11D0-9EDF-444553540000}
constexpr GUID kIID_IStiDeviceControl = {0x128A9860, 0x52DC, 0x11D0, {0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
