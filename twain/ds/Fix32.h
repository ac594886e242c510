// TWAIN's fixed-point numbers: a signed whole part and an unsigned 1/65536 fraction.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/twain/Twain.h"

namespace quarn::twain {

// Rounds half away from zero to the nearest 1/65536 (1.8 is Whole 1, Frac 52429).
inline TW_FIX32 FloatToFix32(double x)
{
    int32_t n = static_cast<int32_t>(x * 65536.0 + (x < 0 ? -0.5 : 0.5));
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(static_cast<uint32_t>(n) >> 16);
    f.Frac = static_cast<TW_UINT16>(static_cast<uint32_t>(n) & 0xFFFF);
    return f;
}

inline double Fix32ToFloat(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

// A FIX32 as the 32-bit item of a container, and back (Whole in the first two bytes).
inline uint32_t Fix32Bits(TW_FIX32 f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline TW_FIX32 Fix32FromBits(uint32_t bits)
{
    TW_FIX32 f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline bool Fix32Equal(TW_FIX32 a, TW_FIX32 b) { return Fix32Bits(a) == Fix32Bits(b); }

}  // namespace quarn::twain
