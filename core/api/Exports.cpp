// Placeholder exports until the interface state lands: every call reports a closed interface.
#include "core/api/QuarnLLD.h"

#define QUARN_STUB(name, args) extern "C" int32_t SIAPI name args { return SI_ERR_NOT_OPEN; }
QUARN_STUB(SI_OpenInterface, (const char*))
QUARN_STUB(SI_CloseInterface, (void))
QUARN_STUB(SI_GetProperty, (SIProperty*))
QUARN_STUB(SI_SetProperty, (const SIProperty*))
QUARN_STUB(SI_GetLastError, (void))
QUARN_STUB(SI_GetLastErrorText, (const char**))
QUARN_STUB(SI_StartScan, (void))
QUARN_STUB(SI_ReadImageData, (uint8_t*, uint32_t, uint32_t, int32_t*))
QUARN_STUB(SI_EndScan, (void))
QUARN_STUB(SI_GetScannerStatus, (int32_t*))
QUARN_STUB(SI_GetPaperStatus, (int32_t*))
QUARN_STUB(SI_GetButtonStatus, (uint32_t, int32_t*))
QUARN_STUB(SI_Reset, (void))
QUARN_STUB(SI_Diagnostic, (uint32_t, SIDiagnosticData*))
QUARN_STUB(SI_GetEvent, (SIEvent*))
QUARN_STUB(SI_IsCalibrated, (int32_t*))
QUARN_STUB(SI_Calibrate, (uint32_t, SIProgressCallback))
QUARN_STUB(SI_Feed, (void))
QUARN_STUB(SI_FeedPaperOut, (void))
QUARN_STUB(SI_Clean, (SIProgressCallback))
