#include "wia/Binding.h"

#include <cstring>

namespace quarnwia {

namespace {

const char kDefaultLibrary[] = "QUARNLLD.DLL";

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
    return quarn::client::BindSIFunctions(table->library, name, *table, quarn::client::kMinidriverSIFunctions) ==
           quarn::client::BoundLibrary::Result::Bound;
}

void FreeScannerLibrary(SIFunctionTable* table)
{
    if (table != nullptr)
        table->library.Free();
}

}  // namespace quarnwia
