// Whether this program can make windows at all: a plain system window, nothing of the code under
// test, made once. The test run gives the prefix's shared desktop a display before any Wine
// process starts (cmake/run-with-display), so a window case that cannot make one fails.
#include "tests/twain/Screen.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

bool g_screen = false;

class ScreenProbe : public ::testing::Environment {
public:
    void SetUp() override
    {
        HWND probe = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_screen = probe != nullptr;
        if (probe) DestroyWindow(probe);
    }
};

::testing::Environment* const g_probe = ::testing::AddGlobalTestEnvironment(new ScreenProbe);

}  // namespace

bool HaveScreen() { return g_screen; }
