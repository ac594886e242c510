// The contact image sensor and its lamp: every pixel has its own dark level and response (a few
// of them weak), and the light guide loses light towards both ends of the line, differently for
// each LED. Fixed at construction from the seed.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnsim {

class Sensor {
public:
    explicit Sensor(uint32_t seed);

    // 16-bit counts at front-end gain 1.0. Pixels outside the line (the dummy pixels before it
    // and anything past its end) see no light and give the mean dark level.
    double Dark(int pixel) const;
    // Counts for a white sheet at full exposure through LED `colour`, this pixel's share.
    double White(int colour, int pixel) const;
    // The lamp's illumination of LED `colour` at `pixel`, 1 at its brightest.
    double Lamp(int colour, int pixel) const;

private:
    std::vector<double> dark_;
    std::vector<double> white_[3];
    std::vector<double> lamp_[3];
};

}  // namespace quarnsim
