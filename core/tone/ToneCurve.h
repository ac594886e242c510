// The tone curve: gamma between the shadow and highlight points, shifted by the brightness,
// tilted by the contrast, clamped to 0..255 and never falling.
#pragma once

#include <cstdint>

// Fills table[0 .. count - 1]. Shadow and highlight are on the 0..255 scale whatever the count
// (values past 255 count as 255); brightness and contrast are -100..100 (values past the
// range take its ends); a gamma that is not above 0 counts as 1. A highlight not above the
// shadow, or a table too short to hold the points apart, gives a step at the shadow point.
void BuildToneCurve(float gamma, uint32_t shadow, uint32_t highlight, int32_t brightness,
                    int32_t contrast, uint8_t* table, uint32_t count);
