/*
 * Fills per-pixel tables of dark level and white response once from the seed, then answers
 * range-checked lookups from them.
 */
#include "sim/model/Sensor.h"

#include "sim/model/Hardware.h"
#include "sim/model/Random.h"

namespace quarnsim {

Sensor::Sensor(uint32_t seed) {
    // One state feeds the draws in turn, dark level first and then three colours per pixel, so
    // reordering them changes the sensor a seed yields.
    uint64_t state = 0x5EED0000ull ^ seed;
    dark_.resize(hw::kSensorPixels);
    for (int c = 0; c < 3; ++c) white_[c].resize(hw::kSensorPixels);
    const double centre = (hw::kSensorPixels - 1) / 2.0;
    for (int p = 0; p < hw::kSensorPixels; ++p) {
        dark_[p] = hw::kDarkLevel * (1.0 + hw::kDarkSpread * SignedUnit(state));
        // u runs from -1 to 1 across the line.
        double u = (p - centre) / centre;
        double lamp = 1.0 - hw::kLampFallOff * u * u;
        for (int c = 0; c < 3; ++c) {
            white_[c][p] = hw::kLedWhite[c] * lamp * (1.0 + hw::kResponseSpread * SignedUnit(state));
        }
    }
}

double Sensor::Dark(int pixel) const {
    if (pixel < 0 || pixel >= hw::kSensorPixels) return hw::kDarkLevel;
    return dark_[pixel];
}

double Sensor::White(int colour, int pixel) const {
    if (pixel < 0 || pixel >= hw::kSensorPixels || colour < 0 || colour > 2) return 0.0;
    return white_[colour][pixel];
}

}  // namespace quarnsim
