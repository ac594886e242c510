// The "RAW" skin image: a 20-byte ASCII header "w=%ld,h=%ld,n=%ld" (NUL padded), then w x h pixels
// of 4 bytes (red, green, blue, alpha), rows top to bottom. The n pictures lie side by side, each
// w / n columns wide: 0 normal, 1 pressed, 2 hover, 3 disabled.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum : size_t { kRawSkinHeaderSize = 20 };

struct RawSkinInfo {
    int32_t width = 0;     // all pictures together
    int32_t height = 0;
    int32_t pictures = 0;
};

// Reads and checks the header against the data: 1 <= n <= 4, 8n <= w <= 800n with w a multiple of
// n, 8 <= h <= 800, and at least 20 + 4wh bytes. False for anything else.
bool ParseRawSkin(const void* data, size_t size, RawSkinInfo* info);

// The pictures at a scale: picture width = w x scale / n and height = h x scale (truncated), the
// pixels copied (scale 1) or picked by nearest neighbour in 16.16 fixed point.
struct ScaledSkin {
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    int32_t rowWidth = 0;  // pictures x picture width
    int32_t pictures = 0;
    std::vector<uint8_t> pixels;  // rowWidth x pictureHeight x 4, top-down
};
bool ScaleRawSkin(const void* data, size_t size, float scale, ScaledSkin* out);

// Blends every picture's pixels onto a background of one picture's size (top-down rows, 4 bytes
// per pixel blue, green, red, x): channel := (b x (255 - a) + p x a) >> 8, stored blue, green, red, 0.
void BlendSkin(ScaledSkin* skin, const uint8_t* background);

// The picture for a button's owner-draw state (ODS_ flags) and hover among n pictures.
int SkinPictureForState(unsigned itemState, bool hover, int pictures);
