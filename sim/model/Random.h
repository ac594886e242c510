// Small deterministic generators: the same seed gives the same sensor and the same noise.
#pragma once

#include <cstdint>

namespace quarnsim {

inline uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1).
inline double SignedUnit(uint64_t& state) { return double(SplitMix(state) >> 11) / double(1ull << 52) - 1.0; }

class NoiseSource {
public:
    explicit NoiseSource(uint32_t seed = 1) : s_(seed ? seed : 0x1234567u) {}
    void Seed(uint32_t seed) { s_ = seed ? seed : 0x1234567u; }
    // Uniform integer in [-amplitude, amplitude].
    int Next(int amplitude) { return int((uint64_t(Step()) * uint32_t(2 * amplitude + 1)) >> 32) - amplitude; }
    // Roughly normal with unit variance: the sum of two uniforms (triangular, bounded at +-2.45).
    float Normal() {
        constexpr float kScale = 1.2247449f / 2147483648.0f;  // sqrt(3/2) per half range
        return (float(int32_t(Step())) + float(int32_t(Step()))) * kScale;
    }

private:
    uint32_t Step() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t s_;
};

}  // namespace quarnsim
