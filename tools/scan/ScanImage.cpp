/*
 * Holds a scan's pixels in the scanner's or a bitmap's layout and turns them into BMP or PNM
 * files. Sample8 hides the differences in depth and channel order, and EncodeBmp reads its grey
 * and colour pixels through it, while EncodePnm goes to the raw lines to keep 16-bit samples
 * whole. WriteImageFile encodes in memory first, then writes a temporary file and renames it.
 * ImageFromBitmap goes the other way, from a bitmap in memory to top-down lines.
 */
#include "tools/scan/ScanImage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Low half first, so 0x00FFFFFF goes out as FF FF FF 00 whatever the host's byte order.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

int Channels(const ScanImage& image)
{
    return image.mode == ScanMode::Color ? 3 : 1;
}

}  // namespace

// Gives 0..255 at any depth, with c = 0 for red whatever the stored order. The position is not
// checked, so callers keep x and y inside the image. In line art, x = 10 is byte 1, mask 0x20.
int ScanImage::Sample8(int x, int y, int c) const
{
    const uint8_t* line = Line(y);
    if (mode == ScanMode::LineArt)
        return (line[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;  // a set bit is black
    const int channels = mode == ScanMode::Color ? 3 : 1;
    if (channels == 3 && reversedChannels)
        c = 2 - c;
    // One-channel images ignore c, so a caller may ask for any channel.
    if (channels == 1)
        c = 0;
    const size_t i = size_t(x) * channels + c;
    if (bitsPerChannel == 16)
        return line[i * 2 + 1];  // little-endian samples: the high byte
    return line[i];
}

ImageFormat FormatForPath(const std::string& path)
{
    // Without a known PNM extension the answer is BMP. A dot in a directory name does no harm:
    // "a.b/scan" gives "b/scan", which matches nothing.
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == "pnm" || ext == "ppm" || ext == "pgm" || ext == "pbm")
        return ImageFormat::Pnm;
    return ImageFormat::Bmp;
}

std::vector<uint8_t> EncodeBmp(const ScanImage& image)
{
    const int bits = image.mode == ScanMode::LineArt ? 1 : image.mode == ScanMode::Gray ? 8 : 24;
    const uint32_t paletteEntries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    // BMP rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes.
    const uint32_t rowBytes = ((uint32_t(image.width) * bits + 31) / 32) * 4;
    // File header, info header and palette: 62 bytes for line art, 1078 for grey, 54 for colour.
    const uint32_t dataOffset = 14 + 40 + paletteEntries * 4;
    // 300 dpi becomes 11811 pixels per metre.
    const uint32_t pixelsPerMetre = uint32_t(image.dpi / 0.0254 + 0.5);
    std::vector<uint8_t> out;
    out.reserve(dataOffset + size_t(rowBytes) * image.height);
    out.push_back('B');
    out.push_back('M');
    Put32(out, uint32_t(dataOffset + uint64_t(rowBytes) * image.height));
    Put32(out, 0);
    Put32(out, dataOffset);
    Put32(out, 40);
    Put32(out, uint32_t(image.width));
    Put32(out, uint32_t(image.height));  // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, uint16_t(bits));
    Put32(out, 0);
    Put32(out, uint32_t(uint64_t(rowBytes) * image.height));
    Put32(out, pixelsPerMetre);
    Put32(out, pixelsPerMetre);
    Put32(out, paletteEntries);
    Put32(out, 0);
    if (bits == 1) {
        Put32(out, 0x00FFFFFF);  // index 0 white
        Put32(out, 0x00000000);  // index 1 black, as the scanner's set bits
    } else if (bits == 8) {
        for (uint32_t g = 0; g < 256; ++g)
            Put32(out, g | (g << 8) | (g << 16));
    }
    std::vector<uint8_t> row(rowBytes);
    // The positive height in the header promises the bottom line first.
    for (int y = image.height - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        if (bits == 1) {
            std::copy(image.Line(y), image.Line(y) + (image.width + 7) / 8, row.begin());
        } else if (bits == 8) {
            for (int x = 0; x < image.width; ++x)
                row[x] = uint8_t(image.Sample8(x, y, 0));
        } else {
            // BMP stores blue first, so the channels are asked for in reverse; 16-bit scans lose
            // their low byte here.
            for (int x = 0; x < image.width; ++x) {
                row[x * 3 + 0] = uint8_t(image.Sample8(x, y, 2));
                row[x * 3 + 1] = uint8_t(image.Sample8(x, y, 1));
                row[x * 3 + 2] = uint8_t(image.Sample8(x, y, 0));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<uint8_t> EncodePnm(const ScanImage& image)
{
    const int channels = Channels(image);
    const bool lineArt = image.mode == ScanMode::LineArt;
    const bool wide = !lineArt && image.bitsPerChannel == 16;
    char header[96];
    if (lineArt)
        std::snprintf(header, sizeof header, "P4\n# dpi %d\n%d %d\n", image.dpi, image.width, image.height);
    else
        std::snprintf(header, sizeof header, "P%c\n# dpi %d\n%d %d\n%d\n", channels == 3 ? '6' : '5', image.dpi,
                      image.width, image.height, wide ? 65535 : 255);
    // The header's terminating null is left out, as pixel data must follow the last newline
    // directly.
    std::vector<uint8_t> out(header, header + std::char_traits<char>::length(header));
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* line = image.Line(y);
        if (lineArt) {
            out.insert(out.end(), line, line + (image.width + 7) / 8);  // P4: 1 is black, as here
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int src = channels == 3 && image.reversedChannels ? 2 - c : c;
                if (wide) {
                    const size_t i = (size_t(x) * channels + src) * 2;
                    out.push_back(line[i + 1]);  // PNM wants big-endian samples
                    out.push_back(line[i]);
                } else {
                    out.push_back(line[size_t(x) * channels + src]);
                }
            }
        }
    }
    return out;
}

bool WriteImageFile(const ScanImage& image, const std::string& path, ImageFormat format, std::string* error)
{
    const std::vector<uint8_t> bytes = format == ImageFormat::Bmp ? EncodeBmp(image) : EncodePnm(image);
    // Writing beside the target and renaming at the end means a failed write leaves an existing
    // file at path untouched.
    const std::string temp = path + ".part";
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot create " + temp + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // Pieces of at most 16 MiB keep the size within a DWORD.
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    // Taken before CloseHandle and DeleteFileA, which may change the last error.
    const DWORD writeError = GetLastError();
    // CloseHandle stands first so that the handle is closed even after a failed write.
    ok = CloseHandle(h) && ok;
    if (!ok) {
        DeleteFileA(temp.c_str());
        *error = "writing " + temp + " failed (error " + std::to_string(writeError) + ")";
        return false;
    }
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD e = GetLastError();
        DeleteFileA(temp.c_str());
        *error = "cannot rename " + temp + " to " + path + " (error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

// Both size and pixelOffset count from info, where the header starts. Only 1, 8 and 24 bits are
// taken. A false return for missing pixel data comes after the image's fields have been set, so
// the caller must not use the image then.
bool ImageFromBitmap(const uint8_t* info, size_t size, size_t pixelOffset, int dpi, int xOffset, int yOffset,
                     ScanImage* image)
{
    if (size < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    // Copied out because info may not be aligned for the structure.
    std::memcpy(&h, info, sizeof h);
    if (h.biWidth <= 0 || h.biHeight == 0 || (h.biBitCount != 1 && h.biBitCount != 8 && h.biBitCount != 24))
        return false;
    image->width = h.biWidth;
    image->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    image->mode = h.biBitCount == 24 ? ScanMode::Color : h.biBitCount == 8 ? ScanMode::Gray : ScanMode::LineArt;
    image->bitsPerChannel = h.biBitCount == 1 ? 1 : 8;
    image->stride = size_t(((int64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4);
    image->reversedChannels = true;  // a bitmap's blue, green, red
    image->dpi = dpi;
    image->xOffset = xOffset;
    image->yOffset = yOffset;
    const size_t rows = size_t(image->height) * image->stride;
    // Comparing with size - pixelOffset, after the first test, avoids a sum that could wrap
    // around.
    if (pixelOffset > size || rows > size - pixelOffset)
        return false;
    image->data.assign(info + pixelOffset, info + pixelOffset + rows);
    // Line(y) counts from the top, so a positive height needs its rows reversed; a negative one is
    // already top-down.
    if (h.biHeight > 0) {  // bottom-up: turn it over
        std::vector<uint8_t> flipped(rows);
        for (int y = 0; y < image->height; ++y)
            std::memcpy(&flipped[size_t(y) * image->stride], &image->data[size_t(image->height - 1 - y) * image->stride],
                        image->stride);
        image->data.swap(flipped);
    }
    return true;
}
