// A device-independent bitmap loaded from a BMP file (the preview image): headers and colour table
// first, the pixels later into a DIB section. Never throws; a failure leaves a status.
#pragma once

#include <windows.h>

#include <stdint.h>

enum DibStatus : int {
    kDibLoaded = 0,
    kDibNoMemory = 1,
    kDibCannotOpen = 2,
    kDibNotBitmap = 3,
    kDibCompressed = 4,
    kDibUnsupportedDepth = 5,
};

class CDib {
public:
    CDib() = default;
    virtual ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Reads the file's headers and colour table; true when the status is 0.
    virtual bool Load(const char* path);
    int Status() const { return status_; }
    bool IsLoaded() const { return status_ == kDibLoaded; }

    int GetDpi() const;
    // A LOGPALETTE of the colour table (owned by the CDib), or null.
    const LOGPALETTE* CreatePalette();
    bool IsGray() const;
    // Builds the DIB section and reads the pixels into it; null on failure.
    HBITMAP CreateSection(HDC dc);
    // Releases a previous section and builds a new one; null unless loaded.
    HBITMAP GetBitmap(HDC dc);
    void* Bits() const { return bits_; }
    void Free();

    const BITMAPFILEHEADER& FileHeader() const { return fileHeader_; }
    const BITMAPINFOHEADER* InfoHeader() const { return info_; }
    const RGBQUAD* ColourTable() const { return colours_; }
    bool HadCoreHeader() const { return coreHeader_; }

private:
    void FreeSection();

    BITMAPFILEHEADER fileHeader_ = {};
    HGLOBAL headerBlock_ = nullptr;
    BITMAPINFOHEADER* info_ = nullptr;
    RGBQUAD* colours_ = nullptr;
    void* bits_ = nullptr;
    int status_ = kDibCannotOpen;
    HBITMAP section_ = nullptr;
    HGLOBAL paletteBlock_ = nullptr;
    LOGPALETTE* palette_ = nullptr;
    bool coreHeader_ = false;
    char path_[MAX_PATH] = {};
};
