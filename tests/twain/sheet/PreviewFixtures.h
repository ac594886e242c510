// Small BMP files for the preview: 24-bit colour and 8-bit gray in either row order, and the kinds
// of file the preview must refuse (other depths, a colour palette, rows cut short).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "twain/image/ImageHelpers.h"

namespace quarn::twain::test {

struct BmpSpec {
    int width = 4;
    int height = 3;        // negative: top-down rows
    int bits = 24;         // 1, 4, 8, 16, 24 or 32
    int dpi = 75;
    bool grayPalette = true;  // 8 bits and fewer: a gray ramp, else a colour palette
    long cutBytes = 0;        // bytes taken off the end of the pixel data
    // The byte of pixel (x, y) in file row order, channel c (0 blue, 1 green, 2 red; 0 for 8 bits).
    std::function<uint8_t(int x, int y, int c)> pixel = [](int x, int y, int c) {
        return uint8_t(x * 40 + y * 20 + c * 7);
    };
};

inline int AnyStride(int bits, int width) { return ((width * bits + 31) / 32) * 4; }

inline std::string TempFolder()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

// Writes the file and answers its path.
inline std::string WriteBmp(const std::string& name, const BmpSpec& spec)
{
    const std::string path = TempFolder() + name;
    const int rows = spec.height < 0 ? -spec.height : spec.height;
    const int stride = AnyStride(spec.bits, spec.width);
    const int colours = spec.bits <= 8 ? 1 << spec.bits : 0;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = spec.width;
    ih.biHeight = spec.height;
    ih.biPlanes = 1;
    ih.biBitCount = WORD(spec.bits);
    ih.biCompression = BI_RGB;
    ih.biXPelsPerMeter = ih.biYPelsPerMeter = spec.dpi * 10000 / 254;
    ih.biClrUsed = DWORD(colours);
    std::vector<RGBQUAD> palette(static_cast<size_t>(colours));
    for (int i = 0; i < colours; ++i) {
        const uint8_t v = uint8_t(i * 255 / (colours - 1));
        palette[size_t(i)] = spec.grayPalette ? RGBQUAD{v, v, v, 0} : RGBQUAD{v, uint8_t(255 - v), uint8_t(i * 37), 0};
    }
    std::vector<uint8_t> bits(size_t(stride) * size_t(rows), 0);
    const int bytesPerPixel = spec.bits / 8;
    if (bytesPerPixel >= 1) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < spec.width; ++x)
                for (int c = 0; c < bytesPerPixel; ++c)
                    bits[size_t(y) * stride + size_t(x) * bytesPerPixel + c] = spec.pixel(x, y, c);
    }
    if (spec.cutBytes > 0) bits.resize(bits.size() > size_t(spec.cutBytes) ? bits.size() - size_t(spec.cutBytes) : 0);
    fh.bfType = 0x4D42;
    fh.bfOffBits = DWORD(sizeof fh + sizeof ih + palette.size() * sizeof(RGBQUAD));
    fh.bfSize = DWORD(fh.bfOffBits + bits.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&ih, sizeof ih, 1, f);
    if (!palette.empty()) std::fwrite(palette.data(), sizeof(RGBQUAD), palette.size(), f);
    if (!bits.empty()) std::fwrite(bits.data(), 1, bits.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace quarn::twain::test
