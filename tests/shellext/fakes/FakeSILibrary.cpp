// A driver library with the SI_ exports whose answers a test chooses (QUARN_FAKE_OPEN,
// QUARN_FAKE_PAPER as a sequence of sensor readings, QUARN_FAKE_PAPER_RESULT,
// QUARN_FAKE_CALIBRATE, QUARN_FAKE_CLEAN). Built once whole and once without SI_Feed.
#include "tests/shellext/fakes/FakeLibrary.h"

#include "core/api/QuarnLLD.h"

namespace {
bool g_open = false;
int g_paperReads = 0;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return fake::Attach(reason); }

extern "C" {

int32_t SIAPI SI_OpenInterface(const char* name)
{
    fake::Log(std::string("open ") + (name ? name : "(null)"));
    const int r = fake::EnvInt("QUARN_FAKE_OPEN", 0);
    g_open = r == 0;
    g_paperReads = 0;
    return r;
}
int32_t SIAPI SI_CloseInterface(void)
{
    fake::Log("close");
    const bool was = g_open;
    g_open = false;
    return was ? SI_OK : SI_ERR_NOT_OPEN;
}
int32_t SIAPI SI_GetPaperStatus(int32_t* present)
{
    const int reading = fake::EnvSequence("QUARN_FAKE_PAPER", g_paperReads++, 1);
    fake::Log("paper");
    if (present)
        *present = reading;
    return fake::EnvInt("QUARN_FAKE_PAPER_RESULT", 0);
}
int32_t SIAPI SI_Calibrate(uint32_t reserved, SIProgressCallback progress)
{
    fake::Log("calibrate " + std::to_string(reserved) + (progress ? " callback" : " no-callback"));
    return fake::EnvInt("QUARN_FAKE_CALIBRATE", 0);
}
int32_t SIAPI SI_Clean(SIProgressCallback progress)
{
    fake::Log(std::string("clean") + (progress ? " callback" : " no-callback"));
    return fake::EnvInt("QUARN_FAKE_CLEAN", 0);
}
int32_t SIAPI SI_GetProperty(SIProperty*) { return fake::EnvInt("QUARN_FAKE_OTHER", 0); }
int32_t SIAPI SI_SetProperty(const SIProperty*) { return fake::EnvInt("QUARN_FAKE_OTHER", 0); }
int32_t SIAPI SI_GetLastError(void) { return 0; }
int32_t SIAPI SI_GetLastErrorText(const char** text)
{
    if (text)
        *text = "fake";
    return 0;
}
int32_t SIAPI SI_StartScan(void)
{
    fake::Log("start");
    return 0;
}
int32_t SIAPI SI_ReadImageData(uint8_t*, uint32_t, uint32_t, int32_t*) { return SI_END_OF_PAGE; }
int32_t SIAPI SI_EndScan(void) { return 0; }
int32_t SIAPI SI_GetScannerStatus(int32_t* status)
{
    if (status)
        *status = 1;
    return 0;
}
int32_t SIAPI SI_GetButtonStatus(uint32_t, int32_t* pressed)
{
    if (pressed)
        *pressed = 0;
    return 0;
}
int32_t SIAPI SI_Reset(void) { return 0; }
int32_t SIAPI SI_Diagnostic(uint32_t, SIDiagnosticData*) { return 0; }
int32_t SIAPI SI_GetEvent(SIEvent*) { return 0; }
int32_t SIAPI SI_IsCalibrated(int32_t* calibrated)
{
    if (calibrated)
        *calibrated = 1;
    return 0;
}
#ifndef QUARN_FAKE_WITHOUT_FEED
int32_t SIAPI SI_Feed(void)
{
    fake::Log("feed");
    return 0;
}
#endif
int32_t SIAPI SI_FeedPaperOut(void) { return 0; }

}  // extern "C"
