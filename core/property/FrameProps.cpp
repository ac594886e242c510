/*
 * Keeps resolution, offsets and frame size consistent by recomputing limits whenever a source
 * changes. The two resolutions copy each other's value; offsets, width and length scale optical
 * sizes to the current resolution and hand the result to Rebound, which clamps the current value
 * and passes the change on. An offset change therefore goes on to shrink or widen the matching
 * size. Values are read afresh through the owner in each OnChanged, so the handlers keep no copies
 * of their sources.
 */
#include "core/property/FrameProps.h"

#include <limits>

#include "core/api/QuarnProps.h"

namespace {

// What each property follows, in subscription order.
const uint16_t kXResolutionSources[] = {SI_PROP_Y_RESOLUTION};
const uint16_t kYResolutionSources[] = {SI_PROP_X_RESOLUTION};
const uint16_t kXOffsetSources[] = {SI_PROP_OPTICAL_RESOLUTION, SI_PROP_OPT_WIDTH_IN_PIXELS, SI_PROP_X_RESOLUTION};
const uint16_t kYOffsetSources[] = {
    SI_PROP_OPTICAL_RESOLUTION, SI_PROP_OPT_LENGTH_IN_PIXELS, SI_PROP_Y_RESOLUTION, SI_PROP_LIMIT_TO_OPTICAL_LENGTH
};
const uint16_t kScanWidthSources[] = {
    SI_PROP_OPTICAL_RESOLUTION, SI_PROP_OPT_WIDTH_IN_PIXELS, SI_PROP_X_RESOLUTION, SI_PROP_X_OFFSET
};
const uint16_t kScanLengthSources[] = {
    SI_PROP_Y_RESOLUTION, SI_PROP_Y_OFFSET, SI_PROP_LIMIT_TO_OPTICAL_LENGTH, SI_PROP_OPT_LENGTH_IN_PIXELS,
    SI_PROP_OPTICAL_RESOLUTION
};

// Saturates instead of wrapping, so an oversized result ends up at the nearest int32 limit and
// still works as a bound.
int32_t Clamp32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// a x b / c in 64 bits (truncating toward zero); callers make sure c is not 0.
int32_t Scale(int32_t a, int32_t b, int32_t c) { return Clamp32(static_cast<int64_t>(a) * b / c); }

int32_t Sub(int32_t a, int32_t b) { return Clamp32(static_cast<int64_t>(a) - b); }

int32_t Add(int32_t a, int32_t b) { return Clamp32(static_cast<int64_t>(a) + b); }

}  // namespace

// ---- resolutions ----

XResolutionProp::XResolutionProp(const int32_t* items, int32_t count, int32_t defaultValue)
    : ListInt(SI_PROP_X_RESOLUTION, SI_ACCESS_READ_WRITE, items, count, defaultValue)
{
    SetSources(kXResolutionSources);
}

// The two resolutions follow each other, and the loop ends because Store stays silent on an equal
// value: setting X to 300 makes Y store 300, which calls back here, where 300 is already stored.
// The copied value is not checked against this property's own list.
void XResolutionProp::OnChanged(uint16_t id)
{
    int32_t y;
    if (Follows(id) && LookupInt(SI_PROP_Y_RESOLUTION, &y)) {
        Store(y);
    }
}

YResolutionProp::YResolutionProp(const int32_t* items, int32_t count, int32_t defaultValue)
    : ListInt(SI_PROP_Y_RESOLUTION, SI_ACCESS_READ_WRITE, items, count, defaultValue)
{
    SetSources(kYResolutionSources);
}

// Mirror of the X handler. When both are attached, the first one attached takes over the value of
// the other.
void YResolutionProp::OnChanged(uint16_t id)
{
    int32_t x;
    if (Follows(id) && LookupInt(SI_PROP_X_RESOLUTION, &x)) {
        Store(x);
    }
}

// ---- offsets ----

XOffsetProp::XOffsetProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_X_OFFSET, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kXOffsetSources);
}

void XOffsetProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    int32_t optical, width, resolution;
    // The division below needs a nonzero optical resolution; with 0 or a missing source the
    // previous limit stays in force.
    if (!LookupInt(SI_PROP_OPTICAL_RESOLUTION, &optical) || !LookupInt(SI_PROP_OPT_WIDTH_IN_PIXELS, &width) ||
        !LookupInt(SI_PROP_X_RESOLUTION, &resolution) || optical == 0) {
        return;
    }
    // Offsets count from 0, hence the 1 taken off: 5100 optical pixels at 600, scanned at 300,
    // give 5100 x 300 / 600 = 2550 pixels and a largest offset of 2549.
    Rebound(Sub(Scale(width, resolution, optical), 1));
}

YOffsetProp::YOffsetProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_Y_OFFSET, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kYOffsetSources);
}

void YOffsetProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    int32_t optical, resolution;
    if (!LookupInt(SI_PROP_OPTICAL_RESOLUTION, &optical) || !LookupInt(SI_PROP_Y_RESOLUTION, &resolution) ||
        optical == 0) {
        return;
    }
    int32_t length;
    // The optical length is optional here. Without it the handler assumes 14 times the optical
    // resolution, for example 8400 lines at 600.
    if (!LookupInt(SI_PROP_OPT_LENGTH_IN_PIXELS, &length)) {
        length = Scale(14, optical, 1);
    }
    // LookupInt leaves the variable alone when the property is absent, so the limit applies unless
    // it is explicitly switched off.
    int32_t limit = 1;
    LookupInt(SI_PROP_LIMIT_TO_OPTICAL_LENGTH, &limit);
    Rebound(limit != 0 ? Sub(Scale(resolution, length, optical), 1) : kUnlimited);
}

// ---- width and length ----

ScanWidthProp::ScanWidthProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_SCAN_WIDTH, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kScanWidthSources);
}

void ScanWidthProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    int32_t optical, width, resolution;
    if (!LookupInt(SI_PROP_OPTICAL_RESOLUTION, &optical) || !LookupInt(SI_PROP_OPT_WIDTH_IN_PIXELS, &width) ||
        !LookupInt(SI_PROP_X_RESOLUTION, &resolution) || optical == 0) {
        return;
    }
    // An absent X offset counts as 0 and leaves the full width available.
    int32_t offset = 0;
    LookupInt(SI_PROP_X_OFFSET, &offset);
    // With 2550 pixels across and an offset of 100, at most 2450 remain.
    const int32_t maximum = Sub(Scale(width, resolution, optical), offset);
    // Adding the offset back makes the default the full width, 2550 in that case. It is set before
    // Rebound because Rebound may notify, and a listener should find the new default in place.
    default_ = Add(maximum, offset);
    Rebound(maximum);
}

ScanLengthProp::ScanLengthProp(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t current)
    : RangeInt(SI_PROP_SCAN_LENGTH, SI_ACCESS_READ_WRITE, minimum, maximum, step, defaultValue, current)
{
    SetSources(kScanLengthSources);
}

void ScanLengthProp::OnChanged(uint16_t id)
{
    if (!Follows(id)) {
        return;
    }
    int32_t resolution, offset, length, optical;
    if (!LookupInt(SI_PROP_Y_RESOLUTION, &resolution) || !LookupInt(SI_PROP_Y_OFFSET, &offset) ||
        !LookupInt(SI_PROP_OPT_LENGTH_IN_PIXELS, &length) || !LookupInt(SI_PROP_OPTICAL_RESOLUTION, &optical) ||
        optical == 0) {
        return;
    }
    // As for the Y offset, a missing switch means that the limit applies.
    int32_t limit = 1;
    LookupInt(SI_PROP_LIMIT_TO_OPTICAL_LENGTH, &limit);
    // At resolution 300 and optical 600 the limited maximum is 300 x 8400 / 600 = 4200 lines less
    // the offset; unlimited, an offset of 100 leaves 999900.
    const int32_t maximum =
        limit != 0 ? Sub(Scale(resolution, kNominalMaximum, optical), offset) : Sub(kUnlimited, offset);
    // The default scales with resolution but ignores the offset: 300 x 6600 / 600 = 3300 lines. A
    // change in the default alone does not cause a notification, since Rebound looks at the
    // maximum and the current value.
    default_ = Scale(resolution, kNominalDefault, optical);
    Rebound(maximum);
}

