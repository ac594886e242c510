#include "standins/sti/StiDevice.h"

#include <objbase.h>

#include <new>
#include <string>

namespace stistandin {

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

constexpr DWORD kStiVersion = 2;

// The registered in-process server of a class, in this process's view of the registry.
std::wstring InprocServer(const std::wstring& classId)
{
    const std::wstring path = L"CLSID\\" + classId + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH * 2] = {};
        if (ExpandEnvironmentStringsW(value, expanded, MAX_PATH * 2) == 0)
            return {};
        return expanded;
    }
    return value;
}

}  // namespace

std::wstring StiDevice::LockName(const std::wstring& internalName)
{
    std::wstring tail = internalName;
    for (wchar_t& c : tail)
        if (c == L'\\')
            c = L'_';
    return L"Global\\StiDeviceLock_" + tail;
}

HRESULT StiDevice::Create(LPCWSTR internalName, DWORD mode, IStiDevice** device)
{
    if (device == nullptr)
        return E_POINTER;
    *device = nullptr;
    auto* made = new (std::nothrow) StiDevice();
    if (made == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT result = made->Initialize(GetModuleHandleW(nullptr), internalName, kStiVersion, mode);
    if (FAILED(result)) {
        made->Release();
        return result;
    }
    *device = made;
    return S_OK;
}

StiDevice::StiDevice()
    : references_(1), driverModule_(nullptr), usd_(nullptr), control_(nullptr), deviceKey_(nullptr),
      lock_(nullptr), lockOwner_(0), lockDepth_(0)
{
}

StiDevice::~StiDevice()
{
    // A lock this thread still holds goes back with the object.
    while (lockDepth_ > 0 && static_cast<DWORD>(lockOwner_) == GetCurrentThreadId())
        UnLockDevice();
    if (usd_ != nullptr)
        usd_->Release();
    if (control_ != nullptr)
        control_->Release();
    if (deviceKey_ != nullptr)
        RegCloseKey(deviceKey_);
    if (lock_ != nullptr)
        CloseHandle(lock_);
    if (driverModule_ != nullptr) {
        // A driver with objects still alive stays loaded.
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(driverModule_, "DllCanUnloadNow"));
        if (canUnload != nullptr && canUnload() == S_OK)
            FreeLibrary(driverModule_);
    }
}

HRESULT StiDevice::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStiDevice)) {
        *out = static_cast<IStiDevice*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG StiDevice::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG StiDevice::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT StiDevice::Initialize(HINSTANCE, LPCWSTR deviceName, DWORD, DWORD mode)
{
    if (usd_ != nullptr)
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    DeviceEntry entry;
    if (!FindDevice(deviceName, &entry))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    lock_ = CreateMutexW(nullptr, FALSE, LockName(entry.internalName).c_str());
    if (lock_ == nullptr)
        return HRESULT_FROM_WIN32(::GetLastError());
    return LoadDriver(entry, mode);
}

HRESULT StiDevice::LoadDriver(const DeviceEntry& entry, DWORD mode)
{
    CLSID classId;
    if (entry.usdClass.empty() || FAILED(CLSIDFromString(entry.usdClass.c_str(), &classId)))
        return REGDB_E_CLASSNOTREG;
    const std::wstring server = InprocServer(entry.usdClass);
    if (server.empty())
        return REGDB_E_CLASSNOTREG;
    driverModule_ = LoadLibraryW(server.c_str());
    if (driverModule_ == nullptr)
        return HRESULT_FROM_WIN32(::GetLastError());
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(driverModule_, "DllGetClassObject"));
    if (getClassObject == nullptr)
        return CO_E_ERRORINDLL;

    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || factory == nullptr)
        return FAILED(result) ? result : E_FAIL;
    result = factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd_));
    factory->Release();
    if (FAILED(result) || usd_ == nullptr) {
        usd_ = nullptr;
        return FAILED(result) ? result : E_FAIL;
    }

    result = StiDeviceControl::Create(entry.port.c_str(), mode, &control_);
    if (FAILED(result))
        return result;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry.keyPath.c_str(), 0, KEY_READ, &deviceKey_) != ERROR_SUCCESS)
        deviceKey_ = nullptr;
    return usd_->Initialize(control_, kStiVersion, deviceKey_);
}

HRESULT StiDevice::GetCapabilities(STI_DEV_CAPS* caps)
{
    if (caps == nullptr)
        return E_INVALIDARG;
    STI_USD_CAPS usdCaps = {};
    const HRESULT result = usd_->GetCapabilities(&usdCaps);
    if (SUCCEEDED(result))
        caps->dwGeneric = usdCaps.dwGenericCaps;
    return result;
}

HRESULT StiDevice::GetStatus(STI_DEVICE_STATUS* status)
{
    return usd_->GetStatus(status);
}

HRESULT StiDevice::DeviceReset()
{
    return usd_->DeviceReset();
}

HRESULT StiDevice::Diagnostic(STI_DIAG* diag)
{
    return usd_->Diagnostic(diag);
}

HRESULT StiDevice::Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
{
    return usd_->Escape(code, in, inSize, out, outSize, returned);
}

HRESULT StiDevice::GetLastError(LPDWORD lastError)
{
    return usd_->GetLastError(lastError);
}

HRESULT StiDevice::LockDevice(DWORD timeout)
{
    const DWORD waited = WaitForSingleObject(lock_, timeout);
    if (waited == WAIT_TIMEOUT)
        return kStiDeviceBusy;
    // An abandoned lock's owner is gone: the device is free.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return HRESULT_FROM_WIN32(::GetLastError());
    const HRESULT result = usd_->LockDevice();
    if (FAILED(result)) {
        ReleaseMutex(lock_);
        return result;
    }
    InterlockedExchange(&lockOwner_, static_cast<LONG>(GetCurrentThreadId()));
    InterlockedIncrement(&lockDepth_);
    return S_OK;
}

HRESULT StiDevice::UnLockDevice()
{
    // Only the thread that holds the lock through this object can give it back.
    if (lockDepth_ <= 0 || static_cast<DWORD>(lockOwner_) != GetCurrentThreadId())
        return HRESULT_FROM_WIN32(ERROR_NOT_LOCKED);
    const HRESULT result = usd_->UnLockDevice();
    if (InterlockedDecrement(&lockDepth_) == 0)
        InterlockedExchange(&lockOwner_, 0);
    ReleaseMutex(lock_);
    return result;
}

HRESULT StiDevice::RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped)
{
    return usd_->RawReadData(buffer, count, overlapped);
}

HRESULT StiDevice::RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped)
{
    return usd_->RawWriteData(buffer, count, overlapped);
}

HRESULT StiDevice::RawReadCommand(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped)
{
    return usd_->RawReadCommand(buffer, count, overlapped);
}

HRESULT StiDevice::RawWriteCommand(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped)
{
    return usd_->RawWriteCommand(buffer, count, overlapped);
}

HRESULT StiDevice::Subscribe(STISUBSCRIBE*)
{
    return E_NOTIMPL;
}

HRESULT StiDevice::GetLastNotificationData(STINOTIFY*)
{
    return E_NOTIMPL;
}

HRESULT StiDevice::UnSubscribe()
{
    return E_NOTIMPL;
}

HRESULT StiDevice::GetLastErrorInfo(STI_ERROR_INFO* info)
{
    return usd_->GetLastErrorInfo(info);
}

}  // namespace stistandin
