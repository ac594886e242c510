// One scanned page as the library delivered it, and the files it is written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ScanMode { LineArt = 0, Gray = 1, Color = 2 };

struct ScanImage {
    ScanMode mode = ScanMode::Color;
    int width = 0;           // pixels
    int height = 0;          // lines delivered
    int bitsPerChannel = 8;  // 1, 8 or 16
    size_t stride = 0;       // bytes per line, as the library reports it
    bool reversedChannels = false;  // interleaved as channel 2, 1, 0
    int dpi = 0;
    int xOffset = 0, yOffset = 0;  // pixels and lines at dpi
    std::vector<uint8_t> data;     // height * stride bytes, top line first

    const uint8_t* Line(int y) const { return data.data() + size_t(y) * stride; }
    // Channel c (0 red, 1 green, 2 blue; gray has one) of pixel x in line y as 0..255.
    int Sample8(int x, int y, int c) const;
};

enum class ImageFormat { Bmp, Pnm };

// The format a file name asks for: ".pnm", ".ppm", ".pgm" and ".pbm" give PNM, anything else BMP.
ImageFormat FormatForPath(const std::string& path);

// A bitmap's page from its information header on (`pixelOffset` bytes from there to the rows),
// top line first, scanned at dpi with its first pixel xOffset, yOffset from the scan's origin.
// False when the bytes do not hold the rows the header names.
bool ImageFromBitmap(const uint8_t* info, size_t size, size_t pixelOffset, int dpi, int xOffset, int yOffset,
                     ScanImage* image);

// Writes the whole file under a temporary name beside it and renames it into place, so a failed
// write leaves no partial file under the asked-for name. False with *error set on failure.
bool WriteImageFile(const ScanImage& image, const std::string& path, ImageFormat format, std::string* error);

// The file's bytes, for the writer and its tests.
std::vector<uint8_t> EncodeBmp(const ScanImage& image);
std::vector<uint8_t> EncodePnm(const ScanImage& image);
