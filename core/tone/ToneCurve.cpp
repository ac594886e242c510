/*
 * Fills the table in three runs: 0 below the shadow point, a computed curve between the points,
 * 255 past the highlight point. The curve is a polynomial through five samples of the gamma
 * function, with the contrast tilt and the brightness offset added per entry. ClampToByte then
 * bounds each value, and a running maximum keeps the result from falling.
 */
#include "core/tone/ToneCurve.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPoints = 5;
constexpr float kDegreesToRadians = 0.017453292f;

// The Lagrange polynomial through the points, at x.
float Interpolate(const float (&xs)[kPoints], const float (&ys)[kPoints], float x)
{
    float sum = 0.0f;
    for (int i = 0; i < kPoints; ++i) {
        float term = ys[i];
        for (int j = 0; j < kPoints; ++j)
            if (j != i)
                term *= (x - xs[j]) / (xs[i] - xs[j]);
        sum += term;
    }
    return sum;
}

uint8_t ClampToByte(float v)
{
    if (!(v > 0.0f))  // also a value that is not a number
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

void BuildToneCurve(float gamma, uint32_t shadow, uint32_t highlight, int32_t brightness,
                    int32_t contrast, uint8_t* table, uint32_t count)
{
    if (!table || count == 0)
        return;
    shadow = std::min<uint32_t>(shadow, 255);
    highlight = std::min<uint32_t>(highlight, 255);
    brightness = std::clamp<int32_t>(brightness, -100, 100);
    contrast = std::clamp<int32_t>(contrast, -100, 100);
    if (!(gamma > 0.0f) || !std::isfinite(gamma))
        gamma = 1.0f;

    // Shadow and highlight scaled onto the table; with 256 entries they are themselves.
    const int64_t start = (int64_t(shadow) * count) >> 8;
    // Scaling the highlight's upper edge lets 255 reach the last entry: with 1024 entries, 256 *
    // 1024 / 256 - 1 = 1023.
    const int64_t end = ((int64_t(highlight) + 1) * count >> 8) - 1;
    const int64_t span = end - start;
    if (span < 1) {
        // No room between the points for a curve: everything from the shadow point on is white.
        for (uint32_t k = 0; k < count; ++k)
            table[k] = int64_t(k) < start ? 0 : 255;
        return;
    }

    // Stopping at 89.9 degrees keeps the tangent finite; -44 degrees gives a slope near -0.97, not
    // quite enough to flatten a straight full-range ramp.
    const float degrees = contrast >= 0 ? contrast * 89.9f / 100.0f : contrast * 44.0f / 100.0f;
    const float slope = std::tan(degrees * kDegreesToRadians);

    float xs[kPoints], ys[kPoints];
    xs[0] = float(start);
    ys[0] = 0.0f;
    for (int j = 1; j < kPoints - 1; ++j) {
        xs[j] = float(start) + float(j) * float(span) * 0.25f;
        // At gamma 2 the first quarter point becomes 255 * 0.25^0.5 = 127.5.
        ys[j] = 255.0f * std::pow((xs[j] - float(start)) / float(span), 1.0f / gamma);
    }
    xs[kPoints - 1] = float(end);
    ys[kPoints - 1] = 255.0f;

    const float brightnessOffset = float(brightness) * 128.0f / 100.0f;
    const float contrastGain = 255.0f / float(count) * slope;
    const float pivot = float(span) * 0.5f;

    for (int64_t k = 0; k < start; ++k)
        table[k] = 0;
    uint8_t highest = 0;
    for (int64_t k = start; k <= end; ++k) {
        const float x = float(k);
        const float u = Interpolate(xs, ys, x);
        const float v = (x - pivot) * contrastGain + brightnessOffset + u;
        // A dip in the polynomial or a negative tilt could lower a later entry, so the highest
        // value so far is stored.
        highest = std::max(highest, ClampToByte(v));
        table[k] = highest;
    }
    for (int64_t k = end + 1; k < int64_t(count); ++k)
        table[k] = 255;
}
