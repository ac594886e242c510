// Shadow and highlight points push each other so that the shadow stays below the highlight.
#pragma once

#include "core/property/Property.h"

class ShadowProp : public RangeInt {
public:
    ShadowProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};

class HighlightProp : public RangeInt {
public:
    HighlightProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current);
    void OnChanged(uint16_t id) override;
};
