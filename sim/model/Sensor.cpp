#include "sim/model/Sensor.h"

#include "sim/model/Hardware.h"
#include "sim/model/Random.h"

#include <algorithm>
#include <cmath>

namespace quarnsim {

Sensor::Sensor(uint32_t seed) {
    uint64_t state = 0x5EED0000ull ^ seed;
    const double pi = std::acos(-1.0);
    dark_.resize(hw::kSensorPixels);
    for (int c = 0; c < 3; ++c) {
        white_[c].resize(hw::kSensorPixels);
        lamp_[c].resize(hw::kSensorPixels);
    }
    double phase[3];
    for (double& ph : phase) ph = pi * (1.0 + SignedUnit(state));
    const double centre = (hw::kSensorPixels - 1) / 2.0;
    for (int p = 0; p < hw::kSensorPixels; ++p) {
        dark_[p] = hw::kDarkLevel * (1.0 + hw::kDarkSpread * SignedUnit(state));
        double response = 1.0 + hw::kResponseSpread * SignedUnit(state);
        // A weak pixel: its share of the light is well below its neighbours'.
        if ((SplitMix(state) % hw::kWeakPixelEvery) == 0) {
            response *= hw::kWeakPixelLeast + (hw::kWeakPixelMost - hw::kWeakPixelLeast) * (0.5 + 0.5 * SignedUnit(state));
        }
        const double u = (p - centre) / centre;
        const double inches = double(p) / hw::kOpticalDpi;
        for (int c = 0; c < 3; ++c) {
            const double fallOff = hw::kLampFallOff[c][u < 0 ? 0 : 1];
            const double ripple = hw::kLampRipple * std::sin(2 * pi * inches / hw::kLampRippleInches + phase[c]);
            lamp_[c][p] = (1.0 - fallOff * u * u) * (1.0 + ripple);
            const double own = 1.0 + hw::kColourResponseSpread * SignedUnit(state);
            white_[c][p] = hw::kLedWhite[c] * lamp_[c][p] * response * own;
        }
    }
    // The ripple may lift the middle above 1: the brightest point is the reference.
    for (auto& lamp : lamp_) {
        const double top = *std::max_element(lamp.begin(), lamp.end());
        for (double& v : lamp) v /= top;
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

double Sensor::Lamp(int colour, int pixel) const {
    if (pixel < 0 || pixel >= hw::kSensorPixels || colour < 0 || colour > 2) return 0.0;
    return lamp_[colour][pixel];
}

}  // namespace quarnsim
