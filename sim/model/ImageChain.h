// What the controller makes of one sensor line: light from the sheet through the sensor model,
// the front end's offset and gain, pixel averaging, shading correction from chip RAM, gamma from
// gamma memory, then packing at the programmed width. All settings are taken from the registers
// and memories as they stand; nonsense settings give nonsense lines, never a fault.
#pragma once

#include "sim/model/ChipMemory.h"
#include "sim/model/FrontEnd.h"
#include "sim/model/Page.h"
#include "sim/model/Random.h"
#include "sim/model/RegisterFile.h"
#include "sim/model/Sensor.h"

#include <cstdint>
#include <vector>

namespace quarnsim {

// Everything the line depends on, with change counters so a rebuild happens only when needed.
struct ChainInputs {
    const RegisterFile* registers;
    uint64_t registerGeneration;
    const FrontEnd* frontEnd;
    const MemoryPort* ram;
    const MemoryPort* gamma;
    uint32_t clockHz;
};

class ImageChain {
public:
    static constexpr uint32_t kMaxOutputPixels = 65536;

    ImageChain(const Sensor& sensor, uint32_t noiseSeed) : sensor_(sensor), noise_(noiseSeed) {}

    void Configure(const ChainInputs& in);
    void ForceRebuild() { built_ = false; }

    uint32_t BytesPerLine() const { return bytesPerLine_; }
    uint32_t OutputPixels() const { return outPixels_; }
    uint32_t CoveredPixels() const { return uint32_t(covered_); }
    bool ColourLines() const { return colourLines_; }

    // One chip line of colour 0..2 (colour scans: red, green, blue in turn) or -1 (gray),
    // looking at the rows [rowFrom, rowTo) of `page` the line sweeps while lit (the sensor
    // integrates them as the sheet moves), or at the backing plate when page is null.
    void MakeLine(int colour, const Page* page, double rowFrom, double rowTo, uint8_t* out);

    // Each line's noise comes from a seed of its own, so no two lines are alike.
    void SeedNoise(uint32_t seed) { noise_.Seed(seed); }

private:
    void Rebuild(const ChainInputs& in);
    void BuildGamma(const MemoryPort& gamma, bool descending);
    bool PrepareRow(const Page* page, double from, double to);
    const float* Reflectance(int colour);
    bool RowNeutral();

    const Sensor& sensor_;
    NoiseSource noise_;

    bool built_ = false;
    uint64_t regGen_ = 0, afeGen_ = 0, ramGen_ = 0, gammaGen_ = 0;
    uint32_t clock_ = 0;
    const Page* layoutPage_ = nullptr;  // page the column map was made for

    // Geometry.
    int start_ = 0;                 // first optical pixel covered (may lie before the sensor)
    int covered_ = 0;               // optical pixels covered
    uint32_t outPixels_ = 0;
    uint32_t bytesPerLine_ = 0;
    std::vector<int> groupStart_, groupLength_;  // per output pixel, index into covered pixels
    bool average_ = false;
    bool identity_ = false;  // one covered pixel per output pixel, in order
    bool colourLines_ = false, lineArt_ = false, sixteen_ = false;
    uint8_t bwHigh_ = 0x82, bwLow_ = 0x7E;

    // Per line type (0..2 colour, 3 gray): light per unit reflectance and base level per
    // covered pixel, after the front end.
    std::vector<float> light_[4][3];
    std::vector<float> base_[4];

    // Shading per line type and output pixel.
    bool shading_ = false;
    std::vector<uint16_t> shadeOffset_[4], shadeGain_[4];
    int shadeShift_ = 14;

    // Gamma per line type: 16-bit input to 8-bit output.
    bool gammaOn_ = false;
    std::vector<uint8_t> gammaLut_[4];

    // Byte offset in the row of each covered pixel's page column (the backing plate past the end).
    std::vector<int> column_;
    int backingIndex_ = 0;
    std::vector<float> reflect_[3];
    bool reflectValid_[3] = {};
    bool rowNeutral_ = false;
    bool neutralKnown_ = false;
    std::vector<float> lightSum_;
    std::vector<uint8_t> rowBytes_;
    const Page* rowPage_ = nullptr;
    double rowFrom_ = -1, rowTo_ = -1;
    std::vector<float> rowSum_;
    std::vector<uint8_t> rowOne_;
    std::vector<float> raw_;
    std::vector<int> sample_;
    // Noise: rms counts by signal level (16-bit >> 8), and the share an output pixel keeps.
    static constexpr int kNoiseLevels = 256;
    std::vector<float> noiseSigma_;
    std::vector<float> noiseScale_;
};

}  // namespace quarnsim
