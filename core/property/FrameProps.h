// Resolution and frame: the properties that follow each other so that resolution, offsets,
// width and length stay consistent whatever order a front end sets them in.
#pragma once

#include "core/property/Property.h"

// Follows the Y resolution (and the Y resolution follows it): both always match.
class XResolutionProp : public ListInt {
public:
    XResolutionProp(const int32_t* items, int32_t count, int32_t defaultValue);
    void OnChanged(uint16_t id) override;
};

class YResolutionProp : public ListInt {
public:
    YResolutionProp(const int32_t* items, int32_t count, int32_t defaultValue);
    void OnChanged(uint16_t id) override;
};

// Left offset in pixels at the X resolution; at most one pixel short of the optical width.
class XOffsetProp : public RangeInt {
public:
    XOffsetProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};

// Top offset in lines at the Y resolution; unbounded (kUnlimited) when the frame need not
// stay within the optical length.
class YOffsetProp : public RangeInt {
public:
    static constexpr int32_t kUnlimited = 1000000;

    YOffsetProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};

// Width in pixels: what remains of the optical width right of the X offset.
class ScanWidthProp : public RangeInt {
public:
    ScanWidthProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};

// Length in lines: what remains of the optical length below the Y offset, with a default of
// a letter page.
class ScanLengthProp : public RangeInt {
public:
    static constexpr int32_t kUnlimited = 1000000;
    // In optical lines.
    static constexpr int32_t kNominalMaximum = 8400;
    static constexpr int32_t kNominalDefault = 6600;

    ScanLengthProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};
