// Pictures of windows for scripts/screens: a part of a device context (a window's own, or the
// screen's for what lies over a window, such as its tooltip) written out as a 24-bit BMP file.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/DcBmp.h"

namespace quarn::twain::test {

inline bool WriteDcArea(HDC source, int x, int y, int w, int h, const std::string& path)
{
    if (!source || w <= 0 || h <= 0) return false;
    const bool ok = quarntools::WriteDcArea(source, x, y, w, h, path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

// The whole window, frame included, as it draws itself; or the screen over the window's
// rectangle, which shows whatever pops up over it too (a tooltip).
inline bool WriteWindow(HWND window, const std::string& path, bool withWhatLiesOver = false)
{
    UpdateWindow(window);
    GdiFlush();
    RECT r;
    GetWindowRect(window, &r);
    HWND from = withWhatLiesOver ? nullptr : window;
    HDC source = withWhatLiesOver ? GetDC(nullptr) : GetWindowDC(window);
    const bool ok = withWhatLiesOver ? WriteDcArea(source, r.left, r.top, r.right - r.left, r.bottom - r.top, path)
                                     : WriteDcArea(source, 0, 0, r.right - r.left, r.bottom - r.top, path);
    ReleaseDC(from, source);
    return ok;
}

}  // namespace quarn::twain::test
