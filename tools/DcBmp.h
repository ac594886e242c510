// A part of a device context written out as a 24-bit BMP file: the pictures the workshop's
// programs and the window tests take of windows.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace quarntools {

// The w x h area at (x, y) of source; false when nothing could be captured or written.
inline bool WriteDcArea(HDC source, int x, int y, int w, int h, const std::string& path)
{
    if (!source || w <= 0 || h <= 0)
        return false;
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
    const DWORD stride = DWORD((w * 3 + 3) / 4 * 4);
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
    return ok;
}

}  // namespace quarntools
