/*
 * Converts pixel rows between scanner and BMP layout, writes BMP headers, shrinks rows into 24-bit
 * thumbnails and builds two logical palettes. DibStride is the shared measure: the header writer
 * sizes the file with it and the scalers step through source and destination rows with it, so
 * buffers handed to the scalers must be padded the same way. The three scalers check their sizes
 * and then run one box walk, ScaleRows, with a pair of lambdas that read and store a pixel. The
 * palette makers likewise share MakePalette and pass it the function that fills the entries.
 */
#include "twain/image/ImageHelpers.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

// Rounds the row's bytes up to a multiple of 4 by adding 3 and clearing the two low bits. Five
// 24-bit pixels take 15 bytes: 15 + 3 = 18, which becomes 16. Ten 1-bit pixels take 2 bytes, which
// become 4.
int DibStride(int bitsPerPixel, int width) {
    if (width < 0) return 0;
    switch (bitsPerPixel) {
    case 1: return ((width + 7) / 8 + 3) & ~3;
    case 4: return ((width + 1) / 2 + 3) & ~3;
    case 8: return (width + 3) & ~3;
    case 24: return (3 * width + 3) & ~3;
    default: return 0;
    }
}

void FlipRows(uint8_t* buffer, int rows, int stride) {
    if (!buffer || rows < 2 || stride < 1) return;
    uint8_t* row = static_cast<uint8_t*>(malloc(size_t(stride)));
    if (!row) return;
    // Swaps from both ends towards the middle: with 5 rows the pairs are 0 and 4, then 1 and 3,
    // and row 2 stays.
    for (int i = 0; i < rows / 2; ++i) {
        uint8_t* a = buffer + size_t(i) * size_t(stride);
        uint8_t* b = buffer + size_t(rows - 1 - i) * size_t(stride);
        memcpy(row, a, size_t(stride));
        memcpy(a, b, size_t(stride));
        memcpy(b, row, size_t(stride));
    }
    free(row);
}

namespace {
inline void SwapPixels(uint8_t* p, size_t pixels) {
    // Four pixels (12 bytes) a round, then what is left.
    size_t groups = pixels / 4;
    for (size_t g = 0; g < groups; ++g, p += 12) {
        uint8_t t;
        t = p[0], p[0] = p[2], p[2] = t;
        t = p[3], p[3] = p[5], p[5] = t;
        t = p[6], p[6] = p[8], p[8] = t;
        t = p[9], p[9] = p[11], p[11] = t;
    }
    for (size_t i = 0; i < pixels % 4; ++i, p += 3) {
        uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}
}  // namespace

void SwapRedBlue(uint8_t* buffer, int rows, int width, int stride) {
    // With a stride below 3 * width the rows would overlap and some pixels would be swapped twice.
    if (!buffer || rows < 1 || width < 1 || stride < 3 * width) return;
    if (width % 4 == 0 && stride == 3 * width) {
        // Rows without padding are one run.
        SwapPixels(buffer, size_t(rows) * size_t(width));
        return;
    }
    // Goes row by row so that padding bytes are stepped over and not taken for pixels.
    for (int y = 0; y < rows; ++y) SwapPixels(buffer + size_t(y) * size_t(stride), size_t(width));
}

int WriteBmpHeader(CFileBase& file, int bitsPerPixel, int dpi, int width, int height, bool withFileHeader) {
    const int stride = DibStride(bitsPerPixel, width);
    const int entries = bitsPerPixel == 1 ? 2 : bitsPerPixel == 8 ? 256 : 0;
    // 54 is the 14-byte file header plus the 40-byte info header; 4 bytes per palette entry
    // follow. With the file header that makes 62 bytes for 1 bit, 1078 for 8 bits and 54 for 24
    // bits.
    const size_t headerSize = (withFileHeader ? 54 : 40) + 4 * size_t(entries);
    const uint64_t total = headerSize + uint64_t(height < 0 ? 0 : height) * uint64_t(stride);
    std::vector<uint8_t> header;
    try {
        header.assign(headerSize, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint8_t* p = header.data();
    if (withFileHeader) {
        BITMAPFILEHEADER fh = {};
        fh.bfType = 0x4D42;
        fh.bfSize = DWORD(total);
        fh.bfOffBits = DWORD(headerSize);
        memcpy(p, &fh, sizeof fh);
        p += sizeof fh;
    }
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = WORD(bitsPerPixel);
    ih.biCompression = BI_RGB;
    ih.biSizeImage = DWORD(uint64_t(height < 0 ? 0 : height) * uint64_t(stride));
    // Dots per inch to dots per metre, an inch being 0.0254 m: 300 dpi gives 3000000 / 254 =
    // 11811.
    ih.biXPelsPerMeter = ih.biYPelsPerMeter = LONG(int64_t(dpi) * 10000 / 254);
    ih.biClrUsed = ih.biClrImportant = DWORD(entries);
    memcpy(p, &ih, sizeof ih);
    p += sizeof ih;
    RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(p);
    // Entry 0 stays black from the zeroed buffer and entry 1 becomes white, so a set bit means
    // white, as ScaleRowsFrom1 also reads it.
    if (entries == 2) {
        palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;
    } else {
        for (int i = 0; i < entries; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    // Stops at the first step that fails; OutOfMemory then tells the two error results apart.
    // SetLength makes room for the pixel rows, which are not written here.
    if (!file.Seek(0) || !file.Write(header.data(), header.size()) || !file.SetLength(total)) {
        return file.OutOfMemory() ? -1 : 0;
    }
    return 1;
}

namespace {
// The box walk shared by the scalers: each destination pixel averages a box of qx (or qx + 1)
// columns and qy (or qy + 1) rows, the carries spreading the remainders evenly.
template <class Sample, class Store>
void ScaleRows(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src,
               int srcStride, Sample sample, Store store) {
    const int qx = srcWidth / dstWidth, rx = srcWidth % dstWidth;
    const int qy = srcHeight / dstHeight, ry = srcHeight % dstHeight;
    const int dstStride = DibStride(24, dstWidth);
    int cy = 0, cx = 0;
    for (int y = 0; y < dstHeight; ++y) {
        cy += ry;
        const int boxRows = qy + (cy > dstHeight ? 1 : 0);
        // The start is computed from y alone and does not depend on the carry. Shrinking 10 rows
        // to 4 gives qy = 2 and ry = 2, and the boxes start at rows 0, 2, 5 and 7. Even with an
        // extra row the last one ends at row 9, inside the source.
        const int firstRow = y * qy + int(int64_t(y) * ry / dstHeight);
        uint8_t* out = dst + size_t(y) * size_t(dstStride);
        for (int x = 0; x < dstWidth; ++x) {
            cx += rx;
            const int boxColumns = qx + (cx > dstWidth ? 1 : 0);
            const int firstColumn = x * qx + int(int64_t(x) * rx / dstWidth);
            uint32_t sums[3] = {0, 0, 0};
            for (int j = 0; j < boxRows; ++j) {
                const uint8_t* row = src + size_t(firstRow + j) * size_t(srcStride);
                for (int i = 0; i < boxColumns; ++i) sample(row, firstColumn + i, sums);
            }
            // The divisor is the number of pixels really read, so wider boxes do not come out
            // brighter.
            const uint32_t box = uint32_t(boxRows) * uint32_t(boxColumns);
            store(out + 3 * x, sums, box ? box : 1);
            if (cx > dstWidth) cx -= dstWidth;
        }
        if (cy > dstHeight) cy -= dstHeight;
    }
}

// Must hold before ScaleRows runs: it rules out division by zero and makes qx and qy at least 1,
// so a box has at least one pixel.
bool SizesUsable(int dstWidth, int dstHeight, const uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
    return dst && src && dstWidth >= 1 && dstHeight >= 1 && srcWidth >= dstWidth && srcHeight >= dstHeight;
}
}  // namespace

// Counts the set bits of the box, the leftmost pixel being the highest bit: column 10 is bit 5 of
// byte 1. Three set bits in a box of four give 3 * 255 / 4 = 191, stored in all three channels.
void ScaleRowsFrom1(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
    if (!SizesUsable(dstWidth, dstHeight, dst, srcWidth, srcHeight, src)) return;
    ScaleRows(
        dstWidth, dstHeight, dst, srcWidth, srcHeight, src, DibStride(1, srcWidth),
        [](const uint8_t* row, int column, uint32_t* sums) { sums[0] += (row[column / 8] >> (7 - column % 8)) & 1; },
        [](uint8_t* out, const uint32_t* sums, uint32_t box) { out[0] = out[1] = out[2] = uint8_t(sums[0] * 255 / box); });
}

void ScaleRowsFrom8(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
    if (!SizesUsable(dstWidth, dstHeight, dst, srcWidth, srcHeight, src)) return;
    ScaleRows(
        dstWidth, dstHeight, dst, srcWidth, srcHeight, src, DibStride(8, srcWidth),
        [](const uint8_t* row, int column, uint32_t* sums) { sums[0] += row[column]; },
        [](uint8_t* out, const uint32_t* sums, uint32_t box) { out[0] = out[1] = out[2] = uint8_t(sums[0] / box); });
}

void ScaleRowsTo24(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
    if (!SizesUsable(dstWidth, dstHeight, dst, srcWidth, srcHeight, src)) return;
    ScaleRows(
        dstWidth, dstHeight, dst, srcWidth, srcHeight, src, DibStride(24, srcWidth),
        [](const uint8_t* row, int column, uint32_t* sums) {
            const uint8_t* p = row + 3 * column;
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
        },
        [](uint8_t* out, const uint32_t* sums, uint32_t box) {
            // Scanner order in, BMP order out: red and blue change places.
            out[0] = uint8_t(sums[2] / box);
            out[1] = uint8_t(sums[1] / box);
            out[2] = uint8_t(sums[0] / box);
        });
}

void GrayPaletteEntries(PALETTEENTRY entries[256]) {
    for (int i = 0; i < 256; ++i) entries[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
}

void DisplayPaletteEntries(PALETTEENTRY entries[256]) {
    int n = 0;
    // Indexes 0 to 35 hold grays from 3 to 248 in steps of 7. The cube follows with red changing
    // fastest, so a colour sits at 36 + r + 6 * g + 36 * b: r = 5, g = 0, b = 1 is entry 77. The
    // cube ends at 251.
    for (int i = 0; i < 36; ++i, ++n) entries[n] = {BYTE(7 * i + 3), BYTE(7 * i + 3), BYTE(7 * i + 3), 0};
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r, ++n) entries[n] = {BYTE(51 * r), BYTE(51 * g), BYTE(51 * b), 0};
    for (; n < 256; ++n) entries[n] = {255, 255, 255, 0};
}

namespace {
// LOGPALETTE already contains one entry, hence room for 255 more. CreatePalette copies the
// entries, so the block can be freed at once. The caller owns the returned palette; null means
// that the memory or the palette could not be had.
HPALETTE MakePalette(void (*fill)(PALETTEENTRY*)) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    if (!block) return nullptr;
    LOGPALETTE* palette = static_cast<LOGPALETTE*>(block);
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    fill(palette->palPalEntry);
    HPALETTE result = CreatePalette(palette);
    GlobalFree(block);
    return result;
}
}  // namespace

HPALETTE MakeGrayPalette() { return MakePalette(GrayPaletteEntries); }
HPALETTE MakeDisplayPalette() { return MakePalette(DisplayPaletteEntries); }
