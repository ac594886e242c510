// The program's windows live on a desktop of its own, on the virtual screen its wrapper started.
// Wine binds a desktop to the display of the process that first needed it: when the shared desktop
// of a test run was made by a program without a display, no window can be made here at all, and
// the cases that need one say so instead of failing on something they do not test.
#include "tests/twain/Screen.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

namespace {

bool g_screen = false;

class OwnDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        char name[64];
        snprintf(name, sizeof name, "quarn-twain-tests-%lu", GetCurrentProcessId());
        desktop_ = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        if (desktop_) SetThreadDesktop(desktop_);
        // A plain system window, nothing of the code under test: can this process show windows?
        HWND probe = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_screen = probe != nullptr;
        if (probe) DestroyWindow(probe);
    }

private:
    HDESK desktop_ = nullptr;
};

::testing::Environment* const g_desktop = ::testing::AddGlobalTestEnvironment(new OwnDesktop);

}  // namespace

bool HaveScreen() { return g_screen; }
