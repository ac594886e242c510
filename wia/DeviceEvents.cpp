#include "wia/DeviceEvents.h"

#include <objbase.h>

#include <cstring>

namespace quarnwia {

namespace {

// A value read whole into a buffer one byte longer than the longest value of its key, so it
// ends terminated whatever the registry holds.
bool ReadText(HKEY key, const char* value, DWORD longest, std::string* out)
{
    std::vector<char> buffer(size_t(longest) + 1, '\0');
    DWORD size = longest;
    if (RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    *out = buffer.data();
    return true;
}

}  // namespace

LONG LoadDeviceEvents(HKEY deviceKey, std::vector<DeviceEventInfo>* table)
{
    HKEY events = nullptr;
    LONG result = RegOpenKeyA(deviceKey, "Events", &events);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD count = 0;
    DWORD longestName = 0;
    result = RegQueryInfoKeyA(events, nullptr, nullptr, nullptr, &count, &longestName, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
        RegCloseKey(events);
        return result;
    }
    table->assign(count, DeviceEventInfo());
    for (DWORD i = 0; i < count; ++i) {
        std::vector<char> name(size_t(longestName) + 2, '\0');
        DWORD nameLength = longestName + 1;
        result = RegEnumKeyExA(events, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(events);
            return result;
        }
        DeviceEventInfo& entry = (*table)[i];
        entry.name = name.data();
        HKEY sub = nullptr;
        if (RegOpenKeyA(events, entry.name.c_str(), &sub) != ERROR_SUCCESS)
            continue;
        DWORD longestValue = 0;
        if (RegQueryInfoKeyA(sub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &longestValue, nullptr, nullptr) != ERROR_SUCCESS) {
            RegCloseKey(sub);
            continue;
        }
        if (!ReadText(sub, nullptr, longestValue, &entry.description))
            entry.description.clear();
        std::string guid;
        if (ReadText(sub, "GUID", longestValue, &guid)) {
            std::wstring wide = AnsiToWide(guid);
            if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(wide.c_str()), &entry.guid)))
                entry.guid = GUID();
        }
        RegCloseKey(sub);
    }
    RegCloseKey(events);
    return ERROR_SUCCESS;
}

const GUID* MatchDeviceEvent(const std::vector<DeviceEventInfo>& table, uint32_t bits)
{
    for (const DeviceEventInfo& entry : table) {
        if ((bits & 0x10) != 0 && entry.name == "PaperIn")
            return &entry.guid;
        if ((bits & 0x01) != 0 && entry.name == "ScanButton")
            return &entry.guid;
    }
    return nullptr;
}

OsVersionClass ClassifyOsVersion(DWORD major, DWORD minor)
{
    if (major >= 6)
        return kOs6;
    if (major == 5)
        return minor == 0 ? kOs50 : kOs51;
    if (major == 4 && minor == 10)
        return kOs410;
    if (major == 4 && minor == 90)
        return kOs490;
    return kOsOther;
}

OsVersionClass RunningOsVersionClass()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info))
        return kOsOther;
#pragma GCC diagnostic pop
    return ClassifyOsVersion(info.dwMajorVersion, info.dwMinorVersion);
}

std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

}  // namespace quarnwia
