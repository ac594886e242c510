/*
 * Derives bits per channel, bits per pixel and the byte length of a line from the colour mode and
 * the scan width. Each constructor registers a source list; Attach subscribes to those sources and
 * triggers OnChanged, which later runs again through a source's NotifyListeners. A mode change
 * reaches the byte width by way of bits per pixel, because the byte width does not listen to the
 * mode itself.
 */
#include "core/property/FormatProps.h"

#include "core/api/QuarnProps.h"

namespace {

// What each property follows, in subscription order.
const uint16_t kBitsPerChannelSources[] = {SI_PROP_COLOR_MODE};
const uint16_t kBitsPerPixelSources[] = {SI_PROP_COLOR_MODE};
const uint16_t kWidthInBytesSources[] = {SI_PROP_SCAN_WIDTH, SI_PROP_BITS_PER_PIXEL};

struct ModeBits {
    int32_t mode;
    int32_t bitsPerChannel;
    int32_t bitsPerPixel;
};

const ModeBits kModeBits[] = {
    {SI_COLOR_MODE_LINEART, 1, 1},
    {SI_COLOR_MODE_GRAY, 8, 8},
    {SI_COLOR_MODE_COLOR, 8, 24},
};

// Any other mode has no format: 0.
const ModeBits* FindMode(int32_t mode)
{
    for (const ModeBits& row : kModeBits) {
        if (row.mode == mode) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

BitsPerChannelProp::BitsPerChannelProp(int32_t value)
    : SingleInt(SI_PROP_BITS_PER_CHANNEL, SI_ACCESS_READ_ONLY, value)
{
    SetSources(kBitsPerChannelSources);
}

void BitsPerChannelProp::OnChanged(uint16_t id)
{
    int32_t mode;
    if (Follows(id) && LookupInt(SI_PROP_COLOR_MODE, &mode)) {
        // An unlisted mode leaves row null and stores 0, so the depth of an earlier mode does not
        // linger.
        const ModeBits* row = FindMode(mode);
        Store(row != nullptr ? row->bitsPerChannel : 0);
    }
}

BitsPerPixelProp::BitsPerPixelProp(int32_t value) : SingleInt(SI_PROP_BITS_PER_PIXEL, SI_ACCESS_READ_ONLY, value) {
    SetSources(kBitsPerPixelSources);
}

void BitsPerPixelProp::OnChanged(uint16_t id)
{
    int32_t mode;
    if (Follows(id) && LookupInt(SI_PROP_COLOR_MODE, &mode)) {
        const ModeBits* row = FindMode(mode);
        Store(row != nullptr ? row->bitsPerPixel : 0);
    }
}

WidthInBytesProp::WidthInBytesProp(int32_t value) : SingleInt(SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, value) {
    SetSources(kWidthInBytesSources);
}

void WidthInBytesProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    int32_t width, bits;
    // If either source is missing the old value stays. A line of 2550 pixels at 1 bit needs (2550
    // + 7) / 8 = 319 bytes; 0 bits per pixel gives 0.
    if (LookupInt(SI_PROP_SCAN_WIDTH, &width) && LookupInt(SI_PROP_BITS_PER_PIXEL, &bits)) {
        // Unsigned, as the line length is; 64 bits so that a wide frame cannot wrap.
        const uint64_t bytes = (static_cast<uint64_t>(static_cast<uint32_t>(width)) * static_cast<uint32_t>(bits) + 7) / 8;
        Store(static_cast<int32_t>(static_cast<uint32_t>(bytes)));
    }
}

