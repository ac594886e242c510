// Still Image device values (REG_DWORD) of the installed device named by its description,
// read and written through the Still Image service whatever port drives the scanner.
#pragma once

#include <cstdint>
#include <string>

// True and *value set when the device was found and the value read; *value untouched else.
bool ReadDeviceValue(const std::string& deviceDescription, const std::string& valueName, int32_t* value);
// True when the device was found and the value written.
bool WriteDeviceValue(const std::string& deviceDescription, const std::string& valueName, int32_t value);
