// Pictures of windows for scripts/screens: a part of a device context (a window's own, or the
// screen's for what lies over a window, such as its tooltip) written out as a 24-bit BMP file.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "twain/image/ImageHelpers.h"

namespace quarn::twain::test {

inline bool WriteDcArea(HDC source, int x, int y, int w, int h, const std::string& path)
{
    if (!source || w <= 0 || h <= 0) return false;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
    GdiFlush();
    const DWORD stride = DWORD(DibStride(24, w));
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * DWORD(h);
    bool ok = false;
    if (bits) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
                 std::fwrite(bits, stride * DWORD(h), 1, f) == 1;
            ok = std::fclose(f) == 0 && ok;
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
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
