#include "standins/sti/StiRegistry.h"

#include <cwchar>

namespace stistandin {

namespace {

std::wstring ReadText(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS)
        return {};
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

DWORD ReadNumber(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

bool ReadEntry(HKEY classKey, const wchar_t* instance, DeviceEntry* entry)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(classKey, instance, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool stillImage = _wcsicmp(ReadText(key, L"SubClass").c_str(), L"StillImage") == 0;
    if (stillImage) {
        entry->internalName = std::wstring(kImageClassGuid) + L"\\" + instance;
        entry->keyPath = std::wstring(kImageClassKey) + L"\\" + instance;
        entry->deviceType = MAKELONG(ReadNumber(key, L"DeviceSubType"), ReadNumber(key, L"DeviceType"));
        entry->capabilities = ReadNumber(key, L"Capabilities");
        entry->hardwareConfig = ReadNumber(key, L"HardwareConfig");
        entry->vendor = ReadText(key, L"Vendor");
        entry->device = ReadText(key, L"DriverDesc");
        entry->port = ReadText(key, L"CreateFileName");
        entry->propProvider = ReadText(key, L"PropertyPages");
        entry->localName = ReadText(key, L"FriendlyName");
        if (entry->localName.empty())
            entry->localName = entry->device;
        entry->usdClass = ReadText(key, L"USDClass");
    }
    RegCloseKey(key);
    return stillImage;
}

}  // namespace

std::vector<DeviceEntry> ListDevices()
{
    std::vector<DeviceEntry> devices;
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &classKey) != ERROR_SUCCESS)
        return devices;
    for (DWORD i = 0;; ++i) {
        wchar_t instance[256];
        DWORD length = sizeof(instance) / sizeof(instance[0]);
        const LONG r = RegEnumKeyExW(classKey, i, instance, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS)
            continue;
        DeviceEntry entry;
        if (ReadEntry(classKey, instance, &entry))
            devices.push_back(entry);
    }
    RegCloseKey(classKey);
    return devices;
}

bool FindDevice(LPCWSTR internalName, DeviceEntry* entry)
{
    if (internalName == nullptr)
        return false;
    for (DeviceEntry& candidate : ListDevices()) {
        if (_wcsicmp(candidate.internalName.c_str(), internalName) == 0) {
            *entry = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace stistandin
