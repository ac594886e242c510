// quarn_desktop_holder: makes the prefix's Wine desktop and holds it for a whole test run, so
// that no test program starts the desktop's explorer and lends it the output pipe of its case
// (quarn_hold_desktop in scripts/wine-env starts it; wineserver -k ends it). Prints "desktop held"
// once the desktop is there.
#include <windows.h>

#include <cstdio>

int main()
{
    if (GetDesktopWindow() == nullptr) {
        std::printf("no desktop\n");
        return 1;
    }
    std::printf("desktop held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
