#include "core/property/ToneProps.h"

#include <limits>

#include "core/api/QuarnProps.h"

ShadowProp::ShadowProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_SHADOW, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
}

void ShadowProp::OnChanged(uint16_t id)
{
    int32_t highlight;
    if (id == SI_PROP_HIGHLIGHT && LookupInt(SI_PROP_HIGHLIGHT, &highlight) && current_ >= highlight &&
        highlight > std::numeric_limits<int32_t>::min()) {
        Store(highlight - 1);
    }
}

void ShadowProp::Attach() { AddListener(Lookup(SI_PROP_HIGHLIGHT), this); }

HighlightProp::HighlightProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_HIGHLIGHT, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
}

void HighlightProp::OnChanged(uint16_t id)
{
    int32_t shadow;
    if (id == SI_PROP_SHADOW && LookupInt(SI_PROP_SHADOW, &shadow) && shadow >= current_ &&
        shadow < std::numeric_limits<int32_t>::max()) {
        Store(shadow + 1);
    }
}

void HighlightProp::Attach() { AddListener(Lookup(SI_PROP_SHADOW), this); }
