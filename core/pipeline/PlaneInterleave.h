// Turns three colour planes of 8-bit samples into interleaved pixels: out gets plane 0, 1, 2 of
// pixel 0, then of pixel 1, and so on (as InterleavePlanes does). The colour line of a 600 dpi
// page passes through here, so the work is done sixteen pixels at a time where the processor
// allows it.
#pragma once

#include <cstdint>

// Nothing for count <= 0.
void InterleaveSamples(uint8_t* out, const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                       int32_t count);
