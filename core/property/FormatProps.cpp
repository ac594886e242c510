#include "core/property/FormatProps.h"

#include "core/api/QuarnProps.h"

namespace {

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
}

void BitsPerChannelProp::OnChanged(uint16_t id)
{
    int32_t mode;
    if (id == SI_PROP_COLOR_MODE && LookupInt(SI_PROP_COLOR_MODE, &mode)) {
        const ModeBits* row = FindMode(mode);
        Store(row != nullptr ? row->bitsPerChannel : 0);
    }
}

void BitsPerChannelProp::Attach() { AddListener(Lookup(SI_PROP_COLOR_MODE), this); }

BitsPerPixelProp::BitsPerPixelProp(int32_t value) : SingleInt(SI_PROP_BITS_PER_PIXEL, SI_ACCESS_READ_ONLY, value) {}

void BitsPerPixelProp::OnChanged(uint16_t id)
{
    int32_t mode;
    if (id == SI_PROP_COLOR_MODE && LookupInt(SI_PROP_COLOR_MODE, &mode)) {
        const ModeBits* row = FindMode(mode);
        Store(row != nullptr ? row->bitsPerPixel : 0);
    }
}

void BitsPerPixelProp::Attach() { AddListener(Lookup(SI_PROP_COLOR_MODE), this); }

WidthInBytesProp::WidthInBytesProp(int32_t value) : SingleInt(SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, value) {}

void WidthInBytesProp::OnChanged(uint16_t id)
{
    if (id != SI_PROP_SCAN_WIDTH && id != SI_PROP_BITS_PER_PIXEL) {
        return;
    }
    int32_t width, bits;
    if (LookupInt(SI_PROP_SCAN_WIDTH, &width) && LookupInt(SI_PROP_BITS_PER_PIXEL, &bits)) {
        // Unsigned, as the line length is; 64 bits so that a wide frame cannot wrap.
        const uint64_t bytes = (static_cast<uint64_t>(static_cast<uint32_t>(width)) * static_cast<uint32_t>(bits) + 7) / 8;
        Store(static_cast<int32_t>(static_cast<uint32_t>(bytes)));
    }
}

void WidthInBytesProp::Attach()
{
    AddListener(Lookup(SI_PROP_SCAN_WIDTH), this);
    AddListener(Lookup(SI_PROP_BITS_PER_PIXEL), this);
}
