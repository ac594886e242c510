// The device events the installation registered under the device's "Events" key, the
// classification of the running Windows version, and the ANSI-to-UTF-16 helper they share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarnwia {

struct DeviceEventInfo {
    GUID guid = {};           // from the subkey's "GUID" value; null when missing or unparsable
    std::string name;         // the subkey's name: "ScanButton", "PaperIn"
    std::string description;  // the subkey's default value
};

// Fills the table from the "Events" subkey of the device key, in the registry's order.
// 0 when done, else the Win32 error that ended the walk (entries after it stay empty).
LONG LoadDeviceEvents(HKEY deviceKey, std::vector<DeviceEventInfo>* table);

// The event an interrupt's bits raise: the first entry named "ScanButton" (bit 0x01) or
// "PaperIn" (bit 0x10) whose bit is set; null when none.
const GUID* MatchDeviceEvent(const std::vector<DeviceEventInfo>& table, uint32_t bits);

enum OsVersionClass : int32_t {
    kOsOther = 0,
    kOs410 = 1,
    kOs490 = 2,
    kOs50 = 3,
    kOs51 = 4,   // 5.1 and later 5.x
    kOs6 = 5,    // 6 and later
};

OsVersionClass ClassifyOsVersion(DWORD major, DWORD minor);
OsVersionClass RunningOsVersionClass();

std::wstring AnsiToWide(const std::string& text);

}  // namespace quarnwia
