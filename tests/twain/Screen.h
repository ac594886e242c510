// Whether this test program can make windows (see OwnDesktop.cpp).
#pragma once

bool HaveScreen();

// For cases that make real windows: without any screen they cannot run here at all.
#define QUARN_NEED_SCREEN()                                                                  \
    do {                                                                                     \
        if (!HaveScreen()) GTEST_SKIP() << "no display for windows in this Wine session";    \
    } while (0)
