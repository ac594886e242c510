// Driver libraries that go wrong for the minidriver's binding: built twice, one without
// SI_Feed among its exports, one that exports everything but SI_Clean and cannot open.
#include <windows.h>

#include "core/api/QuarnLLD.h"

namespace {
// Each loaded copy of the module has its own counter, starting at 0. It is raised with an
// interlocked increment, so opens from several threads are all counted.
volatile LONG g_opens = 0;
}  // namespace

extern "C" {

// The call is counted before it fails, so a test can tell a library that was bound and tried from
// one that was never opened.
int32_t SIAPI SI_OpenInterface(const char*)
{
    InterlockedIncrement(&g_opens);
    return SI_ERR_NO_HARDWARE;
}
// As no open ever succeeds, the calls that need an open scanner answer SI_ERR_NOT_OPEN and leave
// their output arguments untouched.
int32_t SIAPI SI_CloseInterface(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetProperty(SIProperty*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_SetProperty(const SIProperty*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetLastError(void) { return SI_ERR_NO_HARDWARE; }
// The text is a string literal: the caller must not free it, and it is valid only while this
// module stays loaded.
int32_t SIAPI SI_GetLastErrorText(const char** text)
{
    *text = "The scanner hardware was not detected.";
    return SI_OK;
}
int32_t SIAPI SI_StartScan(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_ReadImageData(uint8_t*, uint32_t, uint32_t, int32_t*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_EndScan(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetScannerStatus(int32_t*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetPaperStatus(int32_t*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetButtonStatus(uint32_t, int32_t*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_Reset(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_Diagnostic(uint32_t, SIDiagnosticData*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_GetEvent(SIEvent*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_IsCalibrated(int32_t*) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_Calibrate(uint32_t, SIProgressCallback) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_Feed(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_FeedPaperOut(void) { return SI_ERR_NOT_OPEN; }
int32_t SIAPI SI_Clean(SIProgressCallback) { return SI_ERR_NOT_OPEN; }

LONG WINAPI FakeOpenCalls(void) { return g_opens; }

}  // extern "C"
