// The Still Image service as the library reaches it: the i686 toolchain has no import library
// for sti.dll, so the service is reached with LoadLibrary and StiCreateInstanceW at run time.
#pragma once

#include "sdk/sti/Sti.h"

#include <cstddef>

constexpr DWORD kStiVersion = 2;                 // the service version the library asks for
constexpr DWORD kStiDeviceTypeAll = 0;           // GetDeviceList: every device type
constexpr size_t kStiInternalNameLength = STI_MAX_INTERNAL_NAME_LENGTH;  // characters of an internal name

// One record of the array GetDeviceList hands out (freed with LocalFree).
using StiDeviceInformationW = STI_DEVICE_INFORMATIONW;

// Makes the service object through sti.dll loaded at run time. On success *service holds a
// reference and *library the loaded module; release the service, then FreeLibrary. Any
// failure (no sti.dll, no entry, the call refused) leaves both null and returns the HRESULT.
HRESULT StiCreateService(IStillImage** service, HMODULE* library);
