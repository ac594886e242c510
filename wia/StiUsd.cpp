// The device object's IStiUSD face: initialisation, status, reset, diagnostics, escapes,
// locking, raw I/O on the usbscan port, and the notification exchange with the service.
#include <cstring>
#include <new>

#include "core/os/OSSecurity.h"
#include "wia/Log.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

constexpr DWORD kPortNameLength = 260;
constexpr DWORD kRawWaitMs = 20000;
constexpr DWORD kLockWaitMs = 3000;

// A manual-reset event for a request of the method's own, closed when it goes.
class OwnOverlapped {
public:
    explicit OwnOverlapped(LPOVERLAPPED given) : used_(given)
    {
        if (used_ == nullptr) {
            own_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            used_ = &own_;
        }
    }
    ~OwnOverlapped()
    {
        if (own_.hEvent != nullptr)
            CloseHandle(own_.hEvent);
    }
    OwnOverlapped(const OwnOverlapped&) = delete;
    OwnOverlapped& operator=(const OwnOverlapped&) = delete;
    bool Ready() const { return used_->hEvent != nullptr || used_ != &own_; }
    LPOVERLAPPED Get() { return used_; }

private:
    OVERLAPPED own_ = {};
    LPOVERLAPPED used_;
};

}  // namespace

HRESULT TarvikWiaDevice::Initialize(PSTIDEVICECONTROL deviceControl, DWORD, HKEY parametersKey)
{
    if (deviceControl == nullptr)
        return E_INVALIDARG;
    if (!logReferenced_)
        logReferenced_ = CreateLog(deviceControl);
    deviceControl->AddRef();
    if (deviceControl_ != nullptr)
        deviceControl_->Release();
    deviceControl_ = deviceControl;

    // Named objects are shared with other sessions' processes: SYSTEM and Administrators get
    // full access, authenticated users wait and release, nobody inherits a handle.
    if (deviceLockMutex_ == nullptr) {
        deviceLockMutex_ =
            CreateMutexExA(NamedMutexSecurity().Attributes(), kDeviceLockMutexName, 0, kSharedMutexAccess);
        if (deviceLockMutex_ == nullptr) {
            const DWORD error = ::GetLastError();
            StoreLastError(error);
            return HRESULT_FROM_WIN32(error);
        }
    }
    if (!transferMutex_.Create(nullptr) || !productNameMutex_.Create(kProductNameMutexName) ||
        !buttonEvent_.Create(false))
        return E_FAIL;

    OpenDevice();  // a port that does not open answers every port operation with kNotReady

    WCHAR portName[kPortNameLength] = {};
    const HRESULT named = deviceControl_->GetMyDevicePortName(portName, kPortNameLength);
    if (FAILED(named) || portName[0] == L'\0')
        return named;
    DWORD mode = 0;
    deviceControl_->GetMyDeviceOpenMode(&mode);
    const bool monitor = (mode & STI_DEVICE_CREATE_FOR_MONITOR) != 0;

    if (monitor) {
        if (!LoadScannerLibrary(&library_, parametersKey))
            return kNotReady;
        if (library_.SI_OpenInterface(kScannerName) != SI_OK) {
            FreeScannerLibrary(&library_);
            return kNotReady;
        }
        InterlockedExchange(&libraryOpen_, 1);
    }

    LoadEvents(parametersKey);
    if (deviceKey_ == nullptr)
        RegOpenKeyExA(parametersKey, nullptr, 0, KEY_READ, &deviceKey_);
    GetOsVersionClass();

    if (monitor) {
        prefeed_.Start(deviceKey_, &library_, &libraryLock_);
        if (!StartInterruptThread())
            return E_FAIL;
    }
    return named;
}

HRESULT TarvikWiaDevice::OpenDevice()
{
    if (deviceControl_ == nullptr)
        return kNotReady;
    WCHAR wide[kPortNameLength] = {};
    const HRESULT named = deviceControl_->GetMyDevicePortName(wide, kPortNameLength);
    if (FAILED(named) || wide[0] == L'\0')
        return named;
    wide[kPortNameLength - 1] = L'\0';
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    char* name = size > 0 ? new (std::nothrow) char[size_t(size)] : nullptr;
    if (name == nullptr || WideCharToMultiByte(CP_ACP, 0, wide, -1, name, size, nullptr, nullptr) <= 0) {
        delete[] name;
        return E_INVALIDARG;
    }
    delete[] portName_;
    portName_ = name;
    if (PortOpen()) {
        CloseHandle(port_);
        port_ = INVALID_HANDLE_VALUE;
    }
    port_ = CreateFileA(portName_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD error = ::GetLastError();
    StoreLastError(error);
    if (port_ == INVALID_HANDLE_VALUE)
        return HRESULT(0x80070000 | error);
    return S_OK;
}

HRESULT TarvikWiaDevice::GetCapabilities(PSTI_USD_CAPS caps)
{
    if (caps == nullptr)
        return E_INVALIDARG;
    caps->dwVersion = 2;
    caps->dwGenericCaps = STI_GENCAP_NOTIFICATIONS;  // events come by notification, no polling
    return S_OK;
}

bool TarvikWiaDevice::OpenCallLibrary(bool* opened)
{
    *opened = false;
    if (library_.Loaded())
        return true;
    AcquireSRWLockExclusive(&libraryLock_);
    bool loaded = LoadScannerLibrary(&library_, deviceKey_);
    if (loaded && library_.SI_OpenInterface(kScannerName) != SI_OK) {
        FreeScannerLibrary(&library_);
        loaded = false;
    }
    ReleaseSRWLockExclusive(&libraryLock_);
    *opened = loaded;
    return loaded;
}

void TarvikWiaDevice::CloseCallLibrary(bool opened)
{
    if (!opened)
        return;
    AcquireSRWLockExclusive(&libraryLock_);
    library_.SI_CloseInterface();
    FreeScannerLibrary(&library_);
    ReleaseSRWLockExclusive(&libraryLock_);
}

HRESULT TarvikWiaDevice::GetStatus(PSTI_DEVICE_STATUS status)
{
    if (status == nullptr)
        return E_INVALIDARG;
    status->dwOnlineState = 0;
    bool opened = false;
    if ((status->StatusMask & STI_DEVSTATUS_ONLINE_STATE) != 0) {
        if (!OpenCallLibrary(&opened)) {
            status->dwOnlineState = STI_ONLINESTATE_OFFLINE;
            return S_OK;
        }
        int32_t scanner = 0;
        const int32_t result = library_.SI_GetScannerStatus(&scanner);
        if (result == SI_OK && scanner == 1)
            status->dwOnlineState = STI_ONLINESTATE_OPERATIONAL;
        else if (result == SI_OK && scanner == 2)
            status->dwOnlineState = STI_ONLINESTATE_BUSY;
        else
            status->dwOnlineState = STI_ONLINESTATE_OFFLINE;
    }
    status->dwEventHandlingState = 0;
    if ((status->StatusMask & STI_DEVSTATUS_EVENTS_STATE) != 0) {
        EnterCriticalSection(&lock_);
        if (!IsEqualGUID(pendingEvent_, GUID()))
            status->dwEventHandlingState = STI_EVENTHANDLING_PENDING;
        if (notificationHandle_ != nullptr)
            status->dwEventHandlingState |= STI_EVENTHANDLING_ENABLED;
        LeaveCriticalSection(&lock_);
    }
    CloseCallLibrary(opened);
    return S_OK;
}

HRESULT TarvikWiaDevice::DeviceReset()
{
    HRESULT result = kNotReady;
    if (library_.Loaded()) {
        const int32_t reset = library_.SI_Reset();
        result = reset == SI_OK ? S_OK : reset == SI_ERR_NOT_OPEN ? kNotReady : E_FAIL;
    }
    if (PortOpen()) {
        DWORD pipes = ALL_PIPE;
        DWORD returned = 0;
        result = Escape(IOCTL_RESET_PIPE, &pipes, sizeof pipes, nullptr, 0, &returned);
    }
    return result;
}

HRESULT TarvikWiaDevice::Diagnostic(LPSTI_DIAG buffer)
{
    if (buffer == nullptr)
        return E_INVALIDARG;
    buffer->dwStatusMask = 0;
    std::memset(&buffer->sErrorInfo, 0, sizeof buffer->sErrorInfo);
    bool opened = false;
    if (!OpenCallLibrary(&opened))
        return kNotReady;
    SIDiagnosticData data = {};
    const int32_t result = library_.SI_Diagnostic(0 /* channel check */, &data);
    HRESULT answer = S_OK;
    if (result == SI_OK) {
        StoreLastError(0);
        GetLastErrorInfo(&buffer->sErrorInfo);
        buffer->sErrorInfo.dwVendorError = data.word0;
    } else {
        StoreLastError(DWORD(E_FAIL));
        GetLastErrorInfo(&buffer->sErrorInfo);
        answer = result == SI_ERR_NOT_OPEN ? kNotReady : E_FAIL;
    }
    CloseCallLibrary(opened);
    return answer;
}

HRESULT TarvikWiaDevice::Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData,
                                DWORD outSize, LPDWORD actualSize)
{
    if (code == kEscapeCalibrate) {
        if (!library_.Loaded())
            return kNotReady;
        return library_.SI_Calibrate(0, nullptr) == SI_OK ? S_OK : E_FAIL;
    }
    if (code == kEscapeGetPaperStatus) {
        if (outData == nullptr || outSize < 1 || actualSize == nullptr)
            return E_INVALIDARG;
        if (!library_.Loaded())
            return kNotReady;
        int32_t present = 0;
        if (library_.SI_GetPaperStatus(&present) != SI_OK)
            return E_FAIL;
        *static_cast<BYTE*>(outData) = present == 1 ? 1 : 0;
        *actualSize = 1;
        return S_OK;
    }
    if (!PortOpen())
        return kNotReady;
    StoreLastError(0);
    OwnOverlapped overlapped(nullptr);
    if (!overlapped.Ready())
        return HRESULT_FROM_WIN32(::GetLastError());
    if (DeviceIoControl(port_, code, inData, inSize, outData, outSize, actualSize, overlapped.Get()))
        return S_OK;
    return WaitForOverlappedResult(overlapped.Get(), kRawWaitMs, actualSize);
}

HRESULT TarvikWiaDevice::WaitForOverlappedResult(OVERLAPPED* overlapped, DWORD ms, DWORD* count)
{
    const DWORD error = ::GetLastError();
    StoreLastError(error);
    if (error != ERROR_IO_PENDING)
        return HRESULT_FROM_WIN32(error);
    if (WaitForSingleObject(overlapped->hEvent, ms) != WAIT_OBJECT_0) {
        // The request must not outlive the record and buffers it points at.
        DWORD ignored = 0;
        CancelIoEx(port_, overlapped);
        GetOverlappedResult(port_, overlapped, &ignored, TRUE);
        return E_FAIL;
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(port_, overlapped, &moved, FALSE)) {
        const DWORD failed = ::GetLastError();
        StoreLastError(failed);
        return HRESULT_FROM_WIN32(failed);
    }
    ResetEvent(overlapped->hEvent);
    if (count != nullptr)
        *count = moved;
    return S_OK;
}

HRESULT TarvikWiaDevice::CompleteRaw(BOOL ok, OVERLAPPED* overlapped, DWORD* count)
{
    if (ok)
        return S_OK;
    return WaitForOverlappedResult(overlapped, kRawWaitMs, count);
}

HRESULT TarvikWiaDevice::RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped)
{
    if (!PortOpen())
        return kNotReady;
    if (bytes == nullptr || (buffer == nullptr && *bytes != 0))
        return E_INVALIDARG;
    OwnOverlapped request(overlapped);
    if (!request.Ready())
        return HRESULT_FROM_WIN32(::GetLastError());
    StoreLastError(0);
    DWORD read = 0;
    const BOOL ok = ReadFile(port_, buffer, *bytes, &read, request.Get());
    if (ok)
        *bytes = read;
    return CompleteRaw(ok, request.Get(), bytes);
}

HRESULT TarvikWiaDevice::RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped)
{
    if (!PortOpen())
        return kNotReady;
    if (buffer == nullptr && bytes != 0)
        return E_INVALIDARG;
    OwnOverlapped request(overlapped);
    if (!request.Ready())
        return HRESULT_FROM_WIN32(::GetLastError());
    DWORD written = 0;
    return CompleteRaw(WriteFile(port_, buffer, bytes, &written, request.Get()), request.Get(), nullptr);
}

HRESULT TarvikWiaDevice::RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped)
{
    if (!PortOpen())
        return kNotReady;
    auto* block = static_cast<IO_BLOCK*>(buffer);
    if (block == nullptr || (block->pbyData == nullptr && block->uLength != 0))
        return E_INVALIDARG;
    OwnOverlapped request(overlapped);
    if (!request.Ready())
        return HRESULT_FROM_WIN32(::GetLastError());
    StoreLastError(0);
    DWORD read = 0;
    const BOOL ok = DeviceIoControl(port_, IOCTL_READ_REGISTERS, block, sizeof(IO_BLOCK), block->pbyData,
                                    block->uLength, &read, request.Get());
    if (ok && bytes != nullptr)
        *bytes = read;
    return CompleteRaw(ok, request.Get(), bytes);
}

HRESULT TarvikWiaDevice::RawWriteCommand(LPVOID buffer, DWORD, LPOVERLAPPED overlapped)
{
    if (!PortOpen())
        return kNotReady;
    auto* block = static_cast<IO_BLOCK*>(buffer);
    if (block == nullptr || (block->pbyData == nullptr && block->uLength != 0))
        return E_INVALIDARG;
    OwnOverlapped request(overlapped);
    if (!request.Ready())
        return HRESULT_FROM_WIN32(::GetLastError());
    DWORD returned = 0;
    return CompleteRaw(DeviceIoControl(port_, IOCTL_WRITE_REGISTERS, block, sizeof(IO_BLOCK), nullptr, 0,
                                       &returned, request.Get()),
                       request.Get(), nullptr);
}

HRESULT TarvikWiaDevice::GetLastError(LPDWORD lastDeviceError)
{
    if (lastDeviceError == nullptr)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    *lastDeviceError = DWORD(lastError_);
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT TarvikWiaDevice::GetLastErrorInfo(STI_ERROR_INFO* info)
{
    if (info == nullptr)
        return E_INVALIDARG;
    EnterCriticalSection(&lock_);
    info->dwGenericError = DWORD(lastError_);
    info->dwVendorError = 0;
    info->szExtendedErrorText[0] = L'\0';
    if (library_.Loaded()) {
        info->dwVendorError = DWORD(library_.SI_GetLastError());
        const char* text = nullptr;
        if (library_.SI_GetLastErrorText(&text) == SI_OK && text != nullptr) {
            const int length = int(sizeof info->szExtendedErrorText / sizeof info->szExtendedErrorText[0]);
            if (MultiByteToWideChar(CP_ACP, 0, text, -1, info->szExtendedErrorText, length) == 0)
                info->szExtendedErrorText[length - 1] = L'\0';  // cut at the record's end
        }
    }
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT TarvikWiaDevice::LockDevice()
{
    if (deviceLockMutex_ == nullptr)
        return kNotReady;
    switch (WaitForSingleObject(deviceLockMutex_, kLockWaitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return S_OK;
    case WAIT_TIMEOUT:
        StoreLastError(DWORD(kLockTimeout));
        return kLockTimeout;
    default: {
        const DWORD error = ::GetLastError();
        StoreLastError(error);
        return HRESULT_FROM_WIN32(error);
    }
    }
}

HRESULT TarvikWiaDevice::UnLockDevice()
{
    if (deviceLockMutex_ == nullptr)
        return kNotReady;
    return ReleaseMutex(deviceLockMutex_) ? S_OK : E_FAIL;
}

HRESULT TarvikWiaDevice::SetNotificationHandle(HANDLE event)
{
    EnterCriticalSection(&lock_);
    notificationHandle_ = (event == nullptr || event == INVALID_HANDLE_VALUE) ? nullptr : event;
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT TarvikWiaDevice::GetNotificationData(LPSTINOTIFY notify)
{
    if (notify == nullptr)
        return E_INVALIDARG;
    HRESULT result = kNoMoreItems;
    EnterCriticalSection(&lock_);
    if (!IsEqualGUID(pendingEvent_, GUID())) {
        std::memset(notify->abNotificationData, 0, sizeof notify->abNotificationData);
        notify->guidNotificationCode = pendingEvent_;
        notify->dwSize = sizeof(STINOTIFY);
        pendingEvent_ = GUID();
        result = S_OK;
    }
    LeaveCriticalSection(&lock_);
    return result;
}

}  // namespace quarnwia
