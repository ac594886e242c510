// Whether this test program can make windows (see ScreenProbe.cpp).
#pragma once

bool HaveScreen();

// For cases that make real windows: the run gives Wine a display, so having none is a failure.
#define QUARN_NEED_SCREEN()                                                                  \
    do {                                                                                     \
        ASSERT_TRUE(HaveScreen()) << "this Wine session cannot make windows (no display)";  \
    } while (0)
