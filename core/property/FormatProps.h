// The image format that follows the colour mode and the width.
#pragma once

#include "core/property/Property.h"

// 1 for line art, 8 for gray and colour.
class BitsPerChannelProp : public SingleInt {
public:
    explicit BitsPerChannelProp(int32_t value);
    void OnChanged(uint16_t id) override;
};

// 1 for line art, 8 for gray, 24 for colour.
class BitsPerPixelProp : public SingleInt {
public:
    explicit BitsPerPixelProp(int32_t value);
    void OnChanged(uint16_t id) override;
};

// Bytes of one image line: width x bits per pixel, rounded up to whole bytes.
class WidthInBytesProp : public SingleInt {
public:
    explicit WidthInBytesProp(int32_t value);
    void OnChanged(uint16_t id) override;
};
