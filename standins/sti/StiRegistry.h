// The installed Still Image devices as the service sees them: the instance keys of the imaging
// device class whose "SubClass" is "StillImage", in key order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace stistandin {

// Under HKEY_LOCAL_MACHINE; one instance key ("0000", "0001", ...) per installed device.
constexpr const wchar_t* kImageClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const wchar_t* kImageClassGuid = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const wchar_t* kDeviceDataKey = L"DeviceData";

struct DeviceEntry {
    std::wstring internalName;  // "<class guid>\<instance>", the name CreateDevice takes
    std::wstring keyPath;       // the instance key under HKEY_LOCAL_MACHINE
    DWORD deviceType = 0;       // type in the high word, subtype in the low word
    DWORD capabilities = 0;
    DWORD hardwareConfig = 0;
    std::wstring vendor;        // "Vendor"
    std::wstring device;        // "DriverDesc"
    std::wstring port;          // "CreateFileName"
    std::wstring propProvider;  // "PropertyPages"
    std::wstring localName;     // "FriendlyName" (the description when missing)
    std::wstring usdClass;      // "USDClass": the user-mode driver's class id
};

std::vector<DeviceEntry> ListDevices();
// The device of that internal name, compared without regard to case.
bool FindDevice(LPCWSTR internalName, DeviceEntry* entry);

}  // namespace stistandin
