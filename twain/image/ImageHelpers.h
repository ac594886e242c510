// Row helpers that turn scanner rows into BMP rows, the BMP/DIB header writer, the scalers that
// shrink rows into a 24-bit thumbnail, and the two palettes for palette displays.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "twain/framework/File.h"

// Bytes per BMP row (multiple of 4) for 1, 4, 8 and 24 bits per pixel; 0 for any other depth.
int DibStride(int bitsPerPixel, int width);

// Reverses the row order in place; nothing happens when the temporary row cannot be had.
void FlipRows(uint8_t* buffer, int rows, int stride);

// Exchanges the first and third byte of every 3-byte pixel of every row.
void SwapRedBlue(uint8_t* buffer, int rows, int width, int stride);

// Writes the BMP file header (when asked), BITMAPINFOHEADER and palette at the file's start and sets
// its length to the whole image: 1 written, 0 file error, -1 out of memory.
int WriteBmpHeader(CFileBase& file, int bitsPerPixel, int dpi, int width, int height, bool withFileHeader);

// Box-average scalers into 24-bit rows of stride DibStride(24, dstWidth). The destination must not be
// larger than the source either way; nothing happens for sizes below 1 or a larger destination.
void ScaleRowsFrom1(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src);
void ScaleRowsFrom8(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src);
void ScaleRowsTo24(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src);

// 256-entry palettes: the gray ramp, and 36 grays + the 6x6x6 colour cube + 4 whites.
HPALETTE MakeGrayPalette();
HPALETTE MakeDisplayPalette();
// Their entries, for drawing and for tests.
void GrayPaletteEntries(PALETTEENTRY entries[256]);
void DisplayPaletteEntries(PALETTEENTRY entries[256]);
