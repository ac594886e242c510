// An older sibling library with only the page-level functions the UI extension binds; its
// answers come from QUARN_FAKE_IO_OPEN, QUARN_FAKE_IO_PAPER (a sequence of readings),
// QUARN_FAKE_IO_CALIBRATE, QUARN_FAKE_IO_CLEAN and QUARN_FAKE_IO_NEEDED.
#include "tests/shellext/fakes/FakeLibrary.h"

#include "core/api/QuarnIO.h"

namespace {
int g_paperReads = 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return fake::Attach(reason); }

extern "C" {

int32_t SIAPI IO_OpenInterface(const char* name)
{
    fake::Log(std::string("io-open ") + (name ? name : "(null)"));
    g_paperReads = 0;
    return fake::EnvInt("QUARN_FAKE_IO_OPEN", 0);
}
int32_t SIAPI IO_CloseInterface(void)
{
    fake::Log("io-close");
    return 99;  // whatever the library says, the link reports 0
}
int32_t SIAPI IO_IsCalibrationNeeded(void) { return fake::EnvInt("QUARN_FAKE_IO_NEEDED", 0); }
int32_t SIAPI IO_CalibrateScanner(int32_t reserved)
{
    fake::Log("io-calibrate " + std::to_string(reserved));
    return fake::EnvInt("QUARN_FAKE_IO_CALIBRATE", 1);
}
int32_t SIAPI IO_IsPaperOn(void)
{
    fake::Log("io-paper");
    return fake::EnvSequence("QUARN_FAKE_IO_PAPER", g_paperReads++, 1);
}
int32_t SIAPI IO_Clean(void)
{
    fake::Log("io-clean");
    return fake::EnvInt("QUARN_FAKE_IO_CLEAN", 1);
}

}  // extern "C"
