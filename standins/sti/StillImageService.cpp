#include "standins/sti/StillImageService.h"

#include <cwchar>
#include <new>
#include <vector>

#include "standins/sti/StiDevice.h"
#include "standins/sti/StiRegistry.h"

namespace stistandin {

namespace {

const HRESULT kInvalidDeviceName = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);

// One LocalAlloc block: the records first, then every text they point at.
LPVOID PackRecords(const std::vector<DeviceEntry>& devices)
{
    size_t textChars = 0;
    for (const DeviceEntry& d : devices)
        textChars += d.vendor.size() + d.device.size() + d.port.size() + d.propProvider.size() +
                     d.localName.size() + 5;
    const size_t bytes = devices.size() * sizeof(StiDeviceInformationW) + textChars * sizeof(WCHAR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes == 0 ? sizeof(StiDeviceInformationW) : bytes));
    if (block == nullptr)
        return nullptr;
    auto* records = reinterpret_cast<StiDeviceInformationW*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + devices.size() * sizeof(StiDeviceInformationW));
    auto put = [&text](const std::wstring& s) {
        LPWSTR at = text;
        wmemcpy(text, s.c_str(), s.size() + 1);
        text += s.size() + 1;
        return at;
    };
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry& d = devices[i];
        StiDeviceInformationW& r = records[i];
        r.dwSize = sizeof(StiDeviceInformationW);
        r.DeviceType = d.deviceType;
        wcsncpy(r.szDeviceInternalName, d.internalName.c_str(), kStiInternalNameLength - 1);
        r.DeviceCapabilities.dwGeneric = d.capabilities;
        r.dwHardwareConfiguration = d.hardwareConfig;
        r.pszVendorDescription = put(d.vendor);
        r.pszDeviceDescription = put(d.device);
        r.pszPortName = put(d.port);
        r.pszPropProvider = put(d.propProvider);
        r.pszLocalName = put(d.localName);
    }
    return block;
}

HRESULT OpenDeviceData(LPCWSTR deviceName, bool write, HKEY* key)
{
    DeviceEntry entry;
    if (!FindDevice(deviceName, &entry))
        return kInvalidDeviceName;
    const std::wstring path = entry.keyPath + L"\\" + kDeviceDataKey;
    const LONG r = write ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                           key, nullptr)
                         : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key);
    return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r);
}

class StillImage final : public IStillImage {
public:
    StillImage() : references_(1) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStillImageW)) {
            *out = static_cast<IStillImage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD, DWORD* count, LPVOID* buffer) override
    {
        if (count == nullptr || buffer == nullptr)
            return E_INVALIDARG;
        *count = 0;
        *buffer = nullptr;
        std::vector<DeviceEntry> devices;
        for (DeviceEntry& d : ListDevices())
            if (type == kStiDeviceTypeAll || HIWORD(d.deviceType) == type)
                devices.push_back(d);
        *buffer = PackRecords(devices);
        if (*buffer == nullptr)
            return E_OUTOFMEMORY;
        *count = static_cast<DWORD>(devices.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) override
    {
        if (buffer == nullptr)
            return E_INVALIDARG;
        *buffer = nullptr;
        DeviceEntry entry;
        if (!FindDevice(deviceName, &entry))
            return kInvalidDeviceName;
        *buffer = PackRecords({entry});
        return *buffer == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, IStiDevice** device, IUnknown* outer) override
    {
        if (device == nullptr)
            return E_INVALIDARG;
        *device = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return StiDevice::Create(deviceName, mode, device);
    }

    HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR deviceName, LPWSTR valueName, LPDWORD type, LPBYTE data,
                                             LPDWORD size) override
    {
        if (valueName == nullptr || size == nullptr)
            return E_INVALIDARG;
        HKEY key = nullptr;
        const HRESULT opened = OpenDeviceData(deviceName, false, &key);
        if (FAILED(opened))
            return opened;
        const LONG r = RegQueryValueExW(key, valueName, nullptr, type, data, size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r);
    }

    HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD type, LPBYTE data,
                                             DWORD size) override
    {
        if (valueName == nullptr || (data == nullptr && size != 0))
            return E_INVALIDARG;
        HKEY key = nullptr;
        const HRESULT opened = OpenDeviceData(deviceName, true, &key);
        if (FAILED(opened))
            return opened;
        const LONG r = RegSetValueExW(key, valueName, 0, type, data, size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r);
    }

    HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RefreshDeviceBus(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetupDeviceParameters(StiDeviceInformationW*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD, LPCWSTR message) override
    {
        if (message != nullptr)
            OutputDebugStringW(message);
        return S_OK;
    }

private:
    ~StillImage() = default;
    LONG references_;
};

}  // namespace

HRESULT CreateStillImage(DWORD, IStillImage** service)
{
    if (service == nullptr)
        return E_INVALIDARG;
    *service = new (std::nothrow) StillImage();
    return *service == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace stistandin
