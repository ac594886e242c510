/*
 * Loads the header and colour table of a bitmap file and later reads its pixels into a DIB section
 * on request. Load checks the file and leaves a full-size info header with four-byte colours in
 * one fixed-size memory block, whichever header the file had. The palette, the grey test and the
 * section all work from that block. The pixels are not kept by Load: CreateSection opens the
 * stored path again, so the file must still be there. Free releases everything and is run before
 * each load and on destruction.
 */
#include "twain/image/Dib.h"

#include <string.h>

#include "twain/framework/File.h"
#include "twain/image/ImageHelpers.h"

namespace {
const size_t kHeaderBlockSize = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);  // 1064
const size_t kReadChunk = 409600;
}  // namespace

CDib::~CDib() { Free(); }

bool CDib::Load(const char* path) {
    Free();
    status_ = kDibCannotOpen;
    // An equal length is refused as well, because the terminating zero needs a place in path_.
    if (!path || strlen(path) >= sizeof path_) return false;
    strcpy(path_, path);
    CDiskFile file;
    if (!file.Open(path, GENERIC_READ, 0, OPEN_EXISTING)) return false;

    size_t got = 0;
    if (!file.Read(&fileHeader_, sizeof fileHeader_, &got) || got != sizeof fileHeader_ ||
        (fileHeader_.bfType != 0x4D42 && fileHeader_.bfType != 0x4843)) {
        status_ = kDibNotBitmap;
        return false;
    }
    uint64_t length = file.Length();
    // The real length replaces the stored size, capped at the largest 32-bit value for files of 4
    // GB and more.
    fileHeader_.bfSize = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(length);

    headerBlock_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kHeaderBlockSize);
    info_ = headerBlock_ ? static_cast<BITMAPINFOHEADER*>(GlobalLock(headerBlock_)) : nullptr;
    if (!info_) {
        Free();
        status_ = kDibNoMemory;
        return false;
    }
    colours_ = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info_) + sizeof(BITMAPINFOHEADER));
    // Limits the read below to the block. The largest accepted offset is 1078: 14 bytes of file
    // header, 40 of info header and 1024 of colours. The first test keeps the unsigned subtraction
    // from wrapping.
    if (fileHeader_.bfOffBits < sizeof fileHeader_ || fileHeader_.bfOffBits - sizeof fileHeader_ > kHeaderBlockSize) {
        status_ = kDibNotBitmap;
        return false;
    }
    if (!file.Read(info_, fileHeader_.bfOffBits - sizeof fileHeader_, &got)) {
        status_ = kDibNotBitmap;
        return false;
    }

    if (info_->biSize == sizeof(BITMAPCOREHEADER)) {
        coreHeader_ = true;
        BITMAPCOREHEADER core;
        memcpy(&core, info_, sizeof core);
        if (core.bcBitCount <= 8) {
            // Widen the triples from the last to the first, so none is overwritten before it moves.
            const uint8_t* triples = reinterpret_cast<const uint8_t*>(info_) + sizeof core;
            // In an 8-bit file, entry 255 moves from byte 777 of the block to byte 1060 and ends
            // exactly at the block's end.
            for (int i = (1 << core.bcBitCount) - 1; i >= 0; --i) {
                RGBQUAD q = {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
                colours_[i] = q;
            }
        }
        // Written after the colours have moved, since the 40-byte header covers the place where
        // the first triples were.
        BITMAPINFOHEADER wide = {};
        wide.biSize = sizeof wide;
        wide.biWidth = core.bcWidth;
        wide.biHeight = core.bcHeight;
        wide.biPlanes = 1;
        wide.biBitCount = core.bcBitCount;
        *info_ = wide;
    }
    if (info_->biSize != sizeof(BITMAPINFOHEADER)) {
        status_ = kDibNotBitmap;
        return false;
    }
    if (info_->biCompression != BI_RGB) {
        status_ = kDibCompressed;
        return false;
    }
    info_->biSizeImage = 0;
    // The section reads biClrUsed colours after the header: never more than the block holds.
    const DWORD tableRoom = info_->biBitCount <= 8 ? 1u << info_->biBitCount : 256;
    // Zero means a full table for the depth. A 4-bit file claiming 300 colours exceeds its 16 and
    // is treated as having all 16.
    if (info_->biClrUsed > tableRoom) info_->biClrUsed = 0;
    if (info_->biBitCount <= 8 || info_->biBitCount == 24) {
        status_ = kDibLoaded;
        return true;
    }
    status_ = kDibUnsupportedDepth;
    return false;
}

// The product is formed in 64 bits, so a huge value in the header cannot overflow it. The 2952
// below gives 754808 / 10000, which is 75.
int CDib::GetDpi() const {
    if (!IsLoaded()) return 0;
    // Rounded: the writer's dpi x 10000 / 254 truncates, so 75 dpi is stored as 2952 per metre and
    // truncating back would read 74.
    return int((int64_t(info_->biXPelsPerMeter) * 254 + 5000) / 10000);
}

// The object keeps ownership: the pointer is valid until the next call or Free. A 24-bit image
// gets a palette with no entries.
const LOGPALETTE* CDib::CreatePalette() {
    if (!IsLoaded()) return nullptr;
    if (paletteBlock_) {
        GlobalUnlock(paletteBlock_);
        GlobalFree(paletteBlock_);
        paletteBlock_ = nullptr;
        palette_ = nullptr;
    }
    int n = info_->biBitCount <= 8 ? 1 << info_->biBitCount : 0;
    // LOGPALETTE has 4 bytes before its entries and 4 per entry; for 256 colours this comes to
    // 1032, with room for one spare entry.
    paletteBlock_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4 * size_t(n) + 8);
    palette_ = paletteBlock_ ? static_cast<LOGPALETTE*>(GlobalLock(paletteBlock_)) : nullptr;
    if (!palette_) return nullptr;
    palette_->palVersion = 0x300;
    palette_->palNumEntries = WORD(n);
    for (int i = 0; i < n; ++i) {
        palette_->palPalEntry[i] = {colours_[i].rgbRed, colours_[i].rgbGreen, colours_[i].rgbBlue,
                                    colours_[i].rgbReserved};
    }
    return palette_;
}

// Asks only that each entry has equal red, green and blue; the order is not checked, so a reversed
// ramp passes too. Entries the file did not supply are zero and count as grey.
bool CDib::IsGray() const {
    if (!IsLoaded() || info_->biBitCount != 8) return false;
    for (int i = 0; i < 256; ++i) {
        if (colours_[i].rgbRed != colours_[i].rgbGreen || colours_[i].rgbGreen != colours_[i].rgbBlue) return false;
    }
    return true;
}

HBITMAP CDib::CreateSection(HDC dc) {
    if (!IsLoaded()) return nullptr;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info_), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        if (section) DeleteObject(section);
        return nullptr;
    }
    section_ = section;
    bits_ = bits;
    // Never more than the section holds, whatever the file's length or header claims.
    int64_t height = info_->biHeight < 0 ? -int64_t(info_->biHeight) : int64_t(info_->biHeight);
    // The multiplication binds before the mask, so the whole byte count is rounded down to a
    // multiple of 4.
    uint64_t room = uint64_t(DibStride(info_->biBitCount, info_->biWidth)) * uint64_t(height) & ~uint64_t(3);
    CDiskFile file;
    // The length must exceed the offset, or the subtraction below would wrap to a huge count.
    if (file.Open(path_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) && file.Length() > fileHeader_.bfOffBits &&
        file.Seek(fileHeader_.bfOffBits)) {
        uint64_t left = file.Length() - fileHeader_.bfOffBits;
        // A shorter file lowers the count: 1003 bytes left means 1000 are read.
        if (left < room) room = left & ~uint64_t(3);
        uint8_t* p = static_cast<uint8_t*>(bits);
        while (room) {
            size_t chunk = size_t(room < kReadChunk ? room : kReadChunk), got = 0;
            // A failed or empty read ends the copying, but the section is still returned with what
            // has arrived. The same goes for a file that cannot be opened again.
            if (!file.Read(p, chunk, &got) || got == 0) break;
            p += got;
            room -= got;
        }
    }
    return section;
}

// Each call deletes the previous section and reads the pixels afresh, so a handle from an earlier
// call is no longer valid. The caller must not delete the handle, as FreeSection does that.
HBITMAP CDib::GetBitmap(HDC dc) {
    if (!IsLoaded()) return nullptr;
    FreeSection();
    return CreateSection(dc);
}

void CDib::FreeSection() {
    if (section_) DeleteObject(section_);
    section_ = nullptr;
    bits_ = nullptr;
}

// Every pointer is cleared after its release, so repeated calls do no harm. The status and the
// path are left as they are.
void CDib::Free() {
    if (headerBlock_) {
        GlobalUnlock(headerBlock_);
        GlobalFree(headerBlock_);
    }
    headerBlock_ = nullptr;
    info_ = nullptr;
    colours_ = nullptr;
    if (paletteBlock_) {
        GlobalUnlock(paletteBlock_);
        GlobalFree(paletteBlock_);
    }
    paletteBlock_ = nullptr;
    palette_ = nullptr;
    FreeSection();
    coreHeader_ = false;
}
