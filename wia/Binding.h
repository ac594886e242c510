// The driver library, loaded at run time by the name the device's registry data gives and
// bound into a table of its SI_ entry points. Every call the minidriver makes into the scanner
// goes through such a table; whether the library is loaded is judged by the module handle.
#pragma once

#include <windows.h>

#include "client/binding/SIFunctions.h"

namespace quarnwia {

// The nineteen entry points the minidriver calls (SI_Clean is never bound: the minidriver does
// not clean) and the library they came from; the client layer's binder does the binding.
struct SIFunctionTable : quarn::client::SIFunctions {
    quarn::client::BoundLibrary library;

    bool Loaded() const { return library.IsLoaded(); }
    HMODULE Module() const { return library.Module(); }
};

// The library named by "DLLName" under the key's "DeviceData" ("QUARNLLD.DLL" without one).
// True when all nineteen entry points are bound; otherwise nothing stays loaded.
bool LoadScannerLibrary(SIFunctionTable* table, HKEY deviceKey);
// Frees a loaded library; the entry points keep their values, the module handle is cleared.
void FreeScannerLibrary(SIFunctionTable* table);

// The file name LoadScannerLibrary loads for a device key.
void ScannerLibraryName(HKEY deviceKey, char (&name)[MAX_PATH + 1]);

}  // namespace quarnwia
