/*
 * Each property listens to the other, so the one just changed keeps its value and the listener
 * moves to the nearest integer on its own side. If the highlight drops to 80 while the shadow is
 * 100, ShadowProp stores 79.
 */
#include "core/property/ToneProps.h"

#include <limits>

#include "core/api/QuarnProps.h"

namespace {

// What each property follows, in subscription order.
const uint16_t kShadowSources[] = {SI_PROP_HIGHLIGHT};
const uint16_t kHighlightSources[] = {SI_PROP_SHADOW};

}  // namespace

ShadowProp::ShadowProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_SHADOW, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kShadowSources);
}

void ShadowProp::OnChanged(uint16_t id)
{
    int32_t highlight;
    // At the lowest int32_t the subtraction below would overflow, so the shadow then stays where
    // it is.
    if (Follows(id) && LookupInt(SI_PROP_HIGHLIGHT, &highlight) && current_ >= highlight &&
        highlight > std::numeric_limits<int32_t>::min()) {
        Store(highlight - 1);
    }
}

HighlightProp::HighlightProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_HIGHLIGHT, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kHighlightSources);
}

void HighlightProp::OnChanged(uint16_t id)
{
    int32_t shadow;
    if (Follows(id) && LookupInt(SI_PROP_SHADOW, &shadow) && shadow >= current_ &&
        shadow < std::numeric_limits<int32_t>::max()) {
        Store(shadow + 1);
    }
}

