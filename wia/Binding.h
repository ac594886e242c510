// The driver library, loaded at run time by the name the device's registry data gives and
// bound into a table of its SI_ entry points. Every call the minidriver makes into the scanner
// goes through such a table; whether the library is loaded is judged by the module handle.
#pragma once

#include <windows.h>

#include "core/api/QuarnLLD.h"

namespace quarnwia {

// Nineteen entry points in this order, then the module handle (SI_Clean is never bound: the
// minidriver does not clean).
struct SIFunctionTable {
    SI_GetScannerStatus_fn SI_GetScannerStatus;
    SI_GetPaperStatus_fn SI_GetPaperStatus;
    SI_GetButtonStatus_fn SI_GetButtonStatus;
    SI_GetProperty_fn SI_GetProperty;
    SI_SetProperty_fn SI_SetProperty;
    SI_Reset_fn SI_Reset;
    SI_Diagnostic_fn SI_Diagnostic;
    SI_GetLastError_fn SI_GetLastError;
    SI_GetLastErrorText_fn SI_GetLastErrorText;
    SI_StartScan_fn SI_StartScan;
    SI_ReadImageData_fn SI_ReadImageData;
    SI_EndScan_fn SI_EndScan;
    SI_OpenInterface_fn SI_OpenInterface;
    SI_CloseInterface_fn SI_CloseInterface;
    SI_GetEvent_fn SI_GetEvent;
    SI_Calibrate_fn SI_Calibrate;
    SI_IsCalibrated_fn SI_IsCalibrated;
    SI_FeedPaperOut_fn SI_FeedPaperOut;
    SI_Feed_fn SI_Feed;
    HMODULE module;

    bool Loaded() const { return module != nullptr; }
};

// The library named by "DLLName" under the key's "DeviceData" ("QUARNLLD.DLL" without one).
// True when all nineteen entry points are bound; otherwise nothing stays loaded.
bool LoadScannerLibrary(SIFunctionTable* table, HKEY deviceKey);
// Frees a loaded library; the entry points keep their values, the module handle is cleared.
void FreeScannerLibrary(SIFunctionTable* table);

// The file name LoadScannerLibrary loads for a device key.
void ScannerLibraryName(HKEY deviceKey, char (&name)[MAX_PATH + 1]);

}  // namespace quarnwia
