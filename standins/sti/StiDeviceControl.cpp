#include "standins/sti/StiDeviceControl.h"

#include <winioctl.h>
#include <usbscan.h>

#include <cwchar>
#include <memory>

namespace stistandin {

namespace {

enum RequestKind { kRead, kWrite, kControl };

// A request that ignores its cancel this long still owns its record; it is then left behind.
constexpr DWORD kCancelGrace = 2000;

HRESULT FromWin32(DWORD error)
{
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT StiDeviceControl::Create(LPCWSTR portName, DWORD openMode, StiDeviceControl** control)
{
    if (control == nullptr)
        return E_POINTER;
    *control = nullptr;
    if (portName == nullptr)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) StiDeviceControl(portName, openMode);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    *control = made;
    return S_OK;
}

StiDeviceControl::StiDeviceControl(LPCWSTR portName, DWORD openMode)
    : references_(1), portName_(portName), openMode_(openMode), deviceType_(0), device_(INVALID_HANDLE_VALUE),
      lastError_(0), spareEvent_(nullptr)
{
}

StiDeviceControl::~StiDeviceControl()
{
    if (spareEvent_ != nullptr)
        CloseHandle(spareEvent_);
    if (device_ != INVALID_HANDLE_VALUE)
        CloseHandle(device_);
}

HRESULT StiDeviceControl::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStiDeviceControl)) {
        *out = static_cast<IStiDeviceControl*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG StiDeviceControl::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG StiDeviceControl::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT StiDeviceControl::Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD)
{
    if (portName == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    if (device_ != INVALID_HANDLE_VALUE) {
        CloseHandle(device_);
        device_ = INVALID_HANDLE_VALUE;
    }
    deviceType_ = deviceType;
    openMode_ = mode;
    portName_ = portName;
    return S_OK;
}

HRESULT StiDeviceControl::Fail(DWORD error)
{
    InterlockedExchange(&lastError_, static_cast<LONG>(error));
    return FromWin32(error);
}

HRESULT StiDeviceControl::EnsureOpen()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (device_ != INVALID_HANDLE_VALUE)
        return S_OK;
    if (portName_.empty())
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    device_ = CreateFileW(portName_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device_ == INVALID_HANDLE_VALUE)
        return Fail(::GetLastError());
    return S_OK;
}

HRESULT StiDeviceControl::Run(int kind, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                              LPDWORD count, LPOVERLAPPED overlapped)
{
    const HRESULT opened = EnsureOpen();
    if (FAILED(opened))
        return opened;
    InterlockedExchange(&lastError_, 0);

    // On the heap when it is ours: a request that outlives its cancel must keep a live record.
    std::unique_ptr<OVERLAPPED> own;
    HANDLE ownEvent = nullptr;
    if (overlapped == nullptr) {
        // One spare event is kept between requests: a request of another thread at the same
        // time makes its own.
        ownEvent = static_cast<HANDLE>(InterlockedExchangePointer(&spareEvent_, nullptr));
        if (ownEvent == nullptr)
            ownEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ownEvent == nullptr)
            return Fail(::GetLastError());
        ResetEvent(ownEvent);
        own.reset(new OVERLAPPED());
        own->hEvent = ownEvent;
        overlapped = own.get();
    }

    DWORD moved = 0;
    BOOL done = FALSE;
    switch (kind) {
    case kRead:
        done = ReadFile(device_, out, outSize, &moved, overlapped);
        break;
    case kWrite:
        done = WriteFile(device_, in, inSize, &moved, overlapped);
        break;
    default:
        done = DeviceIoControl(device_, code, in, inSize, out, outSize, &moved, overlapped);
        break;
    }
    HRESULT result = S_OK;
    if (!done) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            result = Fail(error);
        } else if (WaitForSingleObject(overlapped->hEvent, kTransferTimeout) != WAIT_OBJECT_0) {
            CancelIoEx(device_, overlapped);
            if (WaitForSingleObject(overlapped->hEvent, kCancelGrace) != WAIT_OBJECT_0 && own) {
                own.release();  // the driver still owns the record and its event
                ownEvent = nullptr;
            }
            result = Fail(ERROR_TIMEOUT);
        } else if (!GetOverlappedResult(device_, overlapped, &moved, FALSE)) {
            result = Fail(::GetLastError());
        }
    }
    if (SUCCEEDED(result) && count != nullptr)
        *count = moved;
    if (ownEvent != nullptr && InterlockedCompareExchangePointer(&spareEvent_, ownEvent, nullptr) != nullptr)
        CloseHandle(ownEvent);
    return result;
}

HRESULT StiDeviceControl::RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped)
{
    if (count == nullptr || (buffer == nullptr && *count != 0))
        return E_INVALIDARG;
    return Run(kRead, 0, nullptr, 0, buffer, *count, count, overlapped);
}

HRESULT StiDeviceControl::RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped)
{
    if (buffer == nullptr && count != 0)
        return E_INVALIDARG;
    return Run(kWrite, 0, buffer, count, nullptr, 0, nullptr, overlapped);
}

// The command calls carry a usbscan register block of this process's width; its data pointer
// is the target of a read and the source of a write.
HRESULT StiDeviceControl::RawReadCommand(LPVOID block, LPDWORD count, LPOVERLAPPED overlapped)
{
    if (block == nullptr)
        return E_INVALIDARG;
    auto* io = static_cast<IO_BLOCK*>(block);
    if (io->pbyData == nullptr && io->uLength != 0)
        return E_INVALIDARG;
    return Run(kControl, IOCTL_READ_REGISTERS, io, sizeof(IO_BLOCK), io->pbyData, io->uLength, count, overlapped);
}

HRESULT StiDeviceControl::RawWriteCommand(LPVOID block, DWORD, LPOVERLAPPED overlapped)
{
    if (block == nullptr)
        return E_INVALIDARG;
    return Run(kControl, IOCTL_WRITE_REGISTERS, block, sizeof(IO_BLOCK), nullptr, 0, nullptr, overlapped);
}

HRESULT StiDeviceControl::RawDeviceControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                           LPDWORD returned)
{
    if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0))
        return E_INVALIDARG;
    DWORD moved = 0;
    const HRESULT result = Run(kControl, code, in, inSize, out, outSize, &moved, nullptr);
    if (returned != nullptr)
        *returned = SUCCEEDED(result) ? moved : 0;
    return result;
}

HRESULT StiDeviceControl::GetLastError(LPDWORD lastError)
{
    if (lastError == nullptr)
        return E_POINTER;
    *lastError = static_cast<DWORD>(InterlockedCompareExchange(&lastError_, 0, 0));
    return S_OK;
}

HRESULT StiDeviceControl::GetMyDevicePortName(LPWSTR path, DWORD pathSize)
{
    if (path == nullptr || pathSize == 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    if (portName_.size() + 1 > pathSize)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    wmemcpy(path, portName_.c_str(), portName_.size() + 1);
    return S_OK;
}

HRESULT StiDeviceControl::GetMyDeviceHandle(LPHANDLE handle)
{
    if (handle == nullptr)
        return E_POINTER;
    *handle = INVALID_HANDLE_VALUE;
    const HRESULT opened = EnsureOpen();
    if (FAILED(opened))
        return opened;
    *handle = device_;
    return S_OK;
}

HRESULT StiDeviceControl::GetMyDeviceOpenMode(LPDWORD mode)
{
    if (mode == nullptr)
        return E_POINTER;
    *mode = openMode_;
    return S_OK;
}

HRESULT StiDeviceControl::WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode)
{
    wchar_t head[40];
    swprintf(head, sizeof(head) / sizeof(head[0]), L"%lu %08lx ", static_cast<unsigned long>(messageType),
             static_cast<unsigned long>(errorCode));
    std::wstring line = head;
    if (message != nullptr)
        line += message;
    OutputDebugStringW((L"sti: " + line + L"\n").c_str());
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(line);
    return S_OK;
}

std::vector<std::wstring> StiDeviceControl::ErrorLog() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
}

}  // namespace stistandin
