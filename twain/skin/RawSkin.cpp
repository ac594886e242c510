/*
 * Turns a RAW skin resource into pixels ready to draw. ParseRawSkin checks the header against the
 * data size, ScaleRawSkin relies on that check and produces a scaled copy, and BlendSkin then
 * mixes this copy in place with the background, which also changes its channel order.
 * SkinPictureForState tells which of the side-by-side pictures to show.
 */
#include "twain/skin/RawSkin.h"

#include <windows.h>

#include <string.h>

namespace {
// One "<letter>=<decimal>" field; at most 9 digits, so no value can overflow.
bool ReadField(const char*& p, const char* end, char letter, int32_t* value) {
    if (end - p < 3 || p[0] != letter || p[1] != '=') return false;
    p += 2;
    int64_t v = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > 9) return false;
        v = v * 10 + (*p++ - '0');
    }
    // A field without digits is refused, and the caller's value is written only on success.
    if (digits == 0) return false;
    *value = int32_t(v);
    return true;
}
}  // namespace

bool ParseRawSkin(const void* data, size_t size, RawSkinInfo* info) {
    if (!data || size <= kRawSkinHeaderSize) return false;
    // The header is read only inside its 20 bytes, terminated or not.
    const char* p = static_cast<const char*>(data);
    const char* end = p + kRawSkinHeaderSize;
    RawSkinInfo h;
    if (!ReadField(p, end, 'w', &h.width) || p == end || *p++ != ',') return false;
    if (!ReadField(p, end, 'h', &h.height) || p == end || *p++ != ',') return false;
    if (!ReadField(p, end, 'n', &h.pictures)) return false;
    if (h.pictures < 1 || h.pictures > 4) return false;
    if (h.width < 8 * h.pictures || h.width > 800 * h.pictures) return false;
    // Pictures of unequal width would make the copied rows longer than the picture rows.
    if (h.width % h.pictures != 0) return false;
    if (h.height < 8 || h.height > 800) return false;
    // For "w=96,h=24,n=4" each picture is 24 columns wide and the data must hold at least 20 + 4 x
    // 96 x 24 = 9236 bytes. Extra bytes at the end are accepted.
    uint64_t need = kRawSkinHeaderSize + 4ull * uint64_t(h.width) * uint64_t(h.height);
    if (uint64_t(size) < need) return false;
    if (info) *info = h;
    return true;
}

bool ScaleRawSkin(const void* data, size_t size, float scale, ScaledSkin* out) {
    RawSkinInfo info;
    if (!out || !ParseRawSkin(data, size, &info)) return false;
    // Scales that give no pixel, or too many, are refused before anything is computed from them.
    if (!(scale > 0.0f)) return false;
    double pw = double(info.width) * double(scale) / double(info.pictures);
    double ph = double(info.height) * double(scale);
    // An infinite scale fails the upper bounds, and inside them the casts to int32_t below are
    // defined.
    if (!(pw >= 1.0 && ph >= 1.0 && pw < double(1 << 30) && ph < double(1 << 30))) return false;
    // The width is truncated per picture and multiplied afterwards, so pictures still start at
    // whole columns: w = 100, n = 4 at scale 1.5 gives 37 and a row of 148, not 150.
    int32_t pictureWidth = int32_t(pw);
    int32_t pictureHeight = int32_t(ph);
    int64_t rowWidth = int64_t(info.pictures) * pictureWidth;
    int64_t count = rowWidth * pictureHeight;
    if (count >= (int64_t(1) << 30)) return false;

    ScaledSkin skin;
    skin.pictureWidth = pictureWidth;
    skin.pictureHeight = pictureHeight;
    skin.rowWidth = int32_t(rowWidth);
    skin.pictures = info.pictures;
    try {
        skin.pixels.resize(size_t(count) * 4);
    } catch (...) {
        return false;
    }
    const uint8_t* src = static_cast<const uint8_t*>(data) + kRawSkinHeaderSize;
    if (skin.rowWidth == info.width && pictureHeight == info.height) {
        memcpy(skin.pixels.data(), src, skin.pixels.size());
    } else {
        // 16.16 fixed point: destination x picks source column (x * stepX) >> 16, always below w.
        uint32_t stepX = uint32_t((uint64_t(info.width) << 16) / uint64_t(skin.rowWidth));
        // Doubling a height of 24 to 48 gives a step of 32768, half a row, so the source rows run
        // 0, 0, 1, 1 and so on. The steps are rounded down, which keeps the last index inside the
        // source.
        uint32_t stepY = uint32_t((uint64_t(info.height) << 16) / uint64_t(pictureHeight));
        uint8_t* dst = skin.pixels.data();
        uint64_t accY = 0;
        for (int32_t y = 0; y < pictureHeight; ++y, accY += stepY) {
            const uint8_t* row = src + size_t(accY >> 16) * size_t(info.width) * 4;
            uint64_t accX = 0;
            for (int32_t x = 0; x < skin.rowWidth; ++x, accX += stepX) {
                memcpy(dst, row + size_t(accX >> 16) * 4, 4);
                dst += 4;
            }
        }
    }
    *out = std::move(skin);
    return true;
}

// Must run once per scaled skin: it leaves alpha 0, so a second run would replace the pictures
// with the background. The background has to hold one full picture and is used again for each of
// them.
void BlendSkin(ScaledSkin* skin, const uint8_t* background) {
    if (!skin || !background) return;
    for (int32_t k = 0; k < skin->pictures; ++k) {
        for (int32_t y = 0; y < skin->pictureHeight; ++y) {
            uint8_t* p = skin->pixels.data() + (size_t(y) * skin->rowWidth + size_t(k) * skin->pictureWidth) * 4;
            const uint8_t* b = background + size_t(y) * skin->pictureWidth * 4;
            for (int32_t x = 0; x < skin->pictureWidth; ++x, p += 4, b += 4) {
                // Alpha 128 over a background value of 200 with a picture value of 100 gives (200
                // x 127 + 100 x 128) >> 8 = 149.
                unsigned a = p[3];
                unsigned red = (b[2] * (255 - a) + p[0] * a) >> 8;
                unsigned green = (b[1] * (255 - a) + p[1] * a) >> 8;
                unsigned blue = (b[0] * (255 - a) + p[2] * a) >> 8;
                // The channels are computed before the first store, because p[0] holds the red
                // input and receives the blue result.
                p[0] = uint8_t(blue);
                p[1] = uint8_t(green);
                p[2] = uint8_t(red);
                p[3] = 0;
            }
        }
    }
}

// Pressed wins over disabled, and disabled over hover. A state without a picture of its own falls
// back to picture 0, as a disabled button does with three pictures.
int SkinPictureForState(unsigned itemState, bool hover, int pictures) {
    if (itemState & ODS_SELECTED) return pictures > 1 ? 1 : 0;
    if (itemState & ODS_DISABLED) return pictures == 4 ? 3 : 0;
    if (hover) return pictures > 2 ? 2 : 0;
    return 0;
}
