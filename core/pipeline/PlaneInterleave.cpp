#include "core/pipeline/PlaneInterleave.h"

#include <cstring>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define QUARN_HAVE_SSSE3_KERNEL 1
#endif

namespace {

template <typename Sample>
void InterleaveScalar(uint8_t* out, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int32_t from,
                      int32_t count)
{
    for (int32_t i = from; i < count; ++i) {
        Sample s[3];
        std::memcpy(&s[0], p0 + i * sizeof(Sample), sizeof(Sample));
        std::memcpy(&s[1], p1 + i * sizeof(Sample), sizeof(Sample));
        std::memcpy(&s[2], p2 + i * sizeof(Sample), sizeof(Sample));
        std::memcpy(out + 3 * i * sizeof(Sample), s, sizeof(s));
    }
}

#ifdef QUARN_HAVE_SSSE3_KERNEL

// Three shuffles and a few masks per 16 pixels. Output sample k of a block of three vectors is
// channel k % 3 of pixel k / 3. Because 3 is invertible modulo the samples per vector (N), one
// rotation per channel puts each of its samples at the position it takes in whichever output
// vector holds it: channel c's pixel p sits at (3p + c) mod N. The outputs are then plain
// selections of the three rotated vectors. S is the sample width in bytes.
template <int S>
struct InterleaveTables {
    static constexpr int N = 16 / S;
    static constexpr int kInverse3 = S == 1 ? 11 : 3;  // 3 x 11 = 1 mod 16, 3 x 3 = 1 mod 8
    alignas(16) uint8_t rotate[3][16];
    alignas(16) uint8_t select[3][3][16];  // [output vector][channel]
    constexpr InterleaveTables() : rotate(), select()
    {
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < N; ++j) {
                const int p = (kInverse3 * (j - c + 3 * N)) % N;
                for (int b = 0; b < S; ++b)
                    rotate[c][j * S + b] = static_cast<uint8_t>(p * S + b);
            }
        for (int v = 0; v < 3; ++v)
            for (int j = 0; j < N; ++j)
                for (int c = 0; c < 3; ++c)
                    for (int b = 0; b < S; ++b)
                        select[v][c][j * S + b] = (N * v + j) % 3 == c ? 0xFF : 0x00;
    }
};

template <int S>
__attribute__((target("ssse3"))) void InterleaveSsse3(uint8_t* out, const uint8_t* p0, const uint8_t* p1,
                                                      const uint8_t* p2, int32_t count)
{
    using Sample = typename std::conditional<S == 1, uint8_t, uint16_t>::type;
    static constexpr InterleaveTables<S> t;
    const __m128i* rotate = reinterpret_cast<const __m128i*>(t.rotate);
    const __m128i rot0 = _mm_load_si128(rotate), rot1 = _mm_load_si128(rotate + 1), rot2 = _mm_load_si128(rotate + 2);
    const __m128i* select = reinterpret_cast<const __m128i*>(t.select);
    __m128i sel[3][3];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            sel[v][c] = _mm_load_si128(select + 3 * v + c);

    // Plain stores: streaming the output past the caches measured slower here.
    constexpr int32_t pixelsPerBlock = 16 / S;
    const int32_t blocks = count / pixelsPerBlock;
    for (int32_t b = 0; b < blocks; ++b) {
        const __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 16 * b)), rot0);
        const __m128i g = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 16 * b)), rot1);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + 16 * b)), rot2);
        __m128i* o = reinterpret_cast<__m128i*>(out + 48 * b);
        for (int v = 0; v < 3; ++v)
            _mm_storeu_si128(o + v, _mm_or_si128(_mm_or_si128(_mm_and_si128(r, sel[v][0]), _mm_and_si128(g, sel[v][1])),
                                                 _mm_and_si128(c, sel[v][2])));
    }
    InterleaveScalar<Sample>(out, p0, p1, p2, blocks * pixelsPerBlock, count);
}

bool HaveSsse3()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

#endif

}  // namespace

void InterleaveSamples(uint8_t* out, const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                       int32_t count, int32_t sampleBytes)
{
    if (count <= 0)
        return;
#ifdef QUARN_HAVE_SSSE3_KERNEL
    if (HaveSsse3()) {
        if (sampleBytes == 2)
            InterleaveSsse3<2>(out, plane0, plane1, plane2, count);
        else
            InterleaveSsse3<1>(out, plane0, plane1, plane2, count);
        return;
    }
#endif
    if (sampleBytes == 2)
        InterleaveScalar<uint16_t>(out, plane0, plane1, plane2, 0, count);
    else
        InterleaveScalar<uint8_t>(out, plane0, plane1, plane2, 0, count);
}
