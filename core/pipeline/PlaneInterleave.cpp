#include "core/pipeline/PlaneInterleave.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define QUARN_HAVE_SSSE3_KERNEL 1
#endif

namespace {

void InterleaveScalar(uint8_t* out, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t from,
                      int32_t count)
{
    for (int32_t i = from; i < count; ++i) {
        out[3 * i] = p0[i];
        out[3 * i + 1] = p1[i];
        out[3 * i + 2] = p2[i];
    }
}

#ifdef QUARN_HAVE_SSSE3_KERNEL

// Shuffle masks: for output vector v and plane c, byte j takes byte m of plane c's 16-byte block
// when output byte 16v + j belongs to plane c, else zero (0x80).
struct ShuffleMasks {
    alignas(16) uint8_t m[3][3][16];
    constexpr ShuffleMasks() : m()
    {
        for (int v = 0; v < 3; ++v)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * v + j;
                const int pixel = byte / 3;
                const int plane = byte % 3;
                for (int c = 0; c < 3; ++c)
                    m[v][c][j] = c == plane ? static_cast<uint8_t>(pixel) : 0x80;
            }
    }
};

__attribute__((target("ssse3"))) void InterleaveSsse3(uint8_t* out, const uint8_t* p0, const uint8_t* p1,
                                                      const uint8_t* p2, int32_t count)
{
    static constexpr ShuffleMasks masks;
    const __m128i* m = reinterpret_cast<const __m128i*>(masks.m);
    const __m128i m00 = _mm_load_si128(m + 0), m01 = _mm_load_si128(m + 1), m02 = _mm_load_si128(m + 2);
    const __m128i m10 = _mm_load_si128(m + 3), m11 = _mm_load_si128(m + 4), m12 = _mm_load_si128(m + 5);
    const __m128i m20 = _mm_load_si128(m + 6), m21 = _mm_load_si128(m + 7), m22 = _mm_load_si128(m + 8);

    // Plain stores: streaming the output past the caches measured slower here.
    constexpr int32_t pixelsPerBlock = 16;
    const int32_t blocks = count / pixelsPerBlock;
    for (int32_t b = 0; b < blocks; ++b) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 16 * b));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 16 * b));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + 16 * b));
        __m128i* o = reinterpret_cast<__m128i*>(out + 48 * b);
        _mm_storeu_si128(o + 0, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(g, m01)),
                                             _mm_shuffle_epi8(c, m02)));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(g, m11)),
                                             _mm_shuffle_epi8(c, m12)));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m20), _mm_shuffle_epi8(g, m21)),
                                             _mm_shuffle_epi8(c, m22)));
    }
    InterleaveScalar(out, p0, p1, p2, blocks * pixelsPerBlock, count);
}

bool HaveSsse3()
{
    // The processor is queried once, on the first call; later calls reuse the answer.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

#endif

}  // namespace

void InterleaveSamples(uint8_t* out, const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                       int32_t count)
{
    if (count <= 0)
        return;
#ifdef QUARN_HAVE_SSSE3_KERNEL
    if (HaveSsse3()) {
        InterleaveSsse3(out, plane0, plane1, plane2, count);
        return;
    }
#endif
    InterleaveScalar(out, plane0, plane1, plane2, 0, count);
}
