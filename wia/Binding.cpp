#include "wia/Binding.h"

#include <cstring>

namespace quarnwia {

namespace {

const char kDefaultLibrary[] = "QUARNLLD.DLL";

template <typename Fn>
bool BindOne(HMODULE module, const char* name, Fn* entry)
{
    *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *entry != nullptr;
}

bool BindScannerLibrary(SIFunctionTable* table, const char* name)
{
    table->module = LoadLibraryA(name);
    if (table->module == nullptr)
        return false;
    HMODULE m = table->module;
    const bool bound = BindOne(m, "SI_GetScannerStatus", &table->SI_GetScannerStatus) &&
                       BindOne(m, "SI_GetPaperStatus", &table->SI_GetPaperStatus) &&
                       BindOne(m, "SI_GetButtonStatus", &table->SI_GetButtonStatus) &&
                       BindOne(m, "SI_GetProperty", &table->SI_GetProperty) &&
                       BindOne(m, "SI_SetProperty", &table->SI_SetProperty) && BindOne(m, "SI_Reset", &table->SI_Reset) &&
                       BindOne(m, "SI_Diagnostic", &table->SI_Diagnostic) &&
                       BindOne(m, "SI_GetLastError", &table->SI_GetLastError) &&
                       BindOne(m, "SI_GetLastErrorText", &table->SI_GetLastErrorText) &&
                       BindOne(m, "SI_StartScan", &table->SI_StartScan) &&
                       BindOne(m, "SI_ReadImageData", &table->SI_ReadImageData) &&
                       BindOne(m, "SI_EndScan", &table->SI_EndScan) &&
                       BindOne(m, "SI_OpenInterface", &table->SI_OpenInterface) &&
                       BindOne(m, "SI_CloseInterface", &table->SI_CloseInterface) &&
                       BindOne(m, "SI_GetEvent", &table->SI_GetEvent) &&
                       BindOne(m, "SI_Calibrate", &table->SI_Calibrate) &&
                       BindOne(m, "SI_IsCalibrated", &table->SI_IsCalibrated) &&
                       BindOne(m, "SI_FeedPaperOut", &table->SI_FeedPaperOut) && BindOne(m, "SI_Feed", &table->SI_Feed);
    if (!bound) {
        FreeLibrary(m);
        table->module = nullptr;
    }
    return bound;
}

}  // namespace

void ScannerLibraryName(HKEY deviceKey, char (&name)[MAX_PATH + 1])
{
    std::memset(name, 0, sizeof name);
    HKEY data = nullptr;
    bool found = false;
    if (deviceKey != nullptr && RegOpenKeyA(deviceKey, "DeviceData", &data) == ERROR_SUCCESS) {
        DWORD size = MAX_PATH;  // one byte short of the buffer: the name stays terminated
        found = RegQueryValueExA(data, "DLLName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
                ERROR_SUCCESS;
        RegCloseKey(data);
    }
    if (!found)
        std::memcpy(name, kDefaultLibrary, sizeof kDefaultLibrary);
}

bool LoadScannerLibrary(SIFunctionTable* table, HKEY deviceKey)
{
    if (table == nullptr)
        return false;
    char name[MAX_PATH + 1];
    ScannerLibraryName(deviceKey, name);
    return BindScannerLibrary(table, name);
}

void FreeScannerLibrary(SIFunctionTable* table)
{
    if (table != nullptr && table->module != nullptr) {
        FreeLibrary(table->module);
        table->module = nullptr;
    }
}

}  // namespace quarnwia
