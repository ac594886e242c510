#include "sim/model/ImageChain.h"

#include "sim/model/Hardware.h"

#include <algorithm>
#include <cmath>

namespace quarnsim {

namespace {
using namespace hw;

uint32_t HardwareDpi(const RegisterFile& r) {
    switch (r.Field(field::DPIHW)) {
    case 0: return 600;
    case 1: return 1200;
    default: return 2400;
    }
}

// A resolution without a layout of its own falls back to the first layout's stride.
uint32_t ShadingStride(uint32_t hardwareDpi) {
    for (const auto& l : kShadingLayouts) {
        if (l.hardwareDpi == hardwareDpi) return l.stride;
    }
    return kShadingLayouts[0].stride;
}

// Gamma table for each line type: red, green, blue, gray.
constexpr uint32_t kGammaTable[4] = {kGammaTableRed, kGammaTableGreen, kGammaTableBlue, kGammaTableGray};
}  // namespace

// The counters stand in for comparing contents, so a register change is noticed only if the caller
// also raises registerGeneration. The sensor is not among the keys; ForceRebuild covers what they
// can't show.
void ImageChain::Configure(const ChainInputs& in) {
    if (built_ && in.registerGeneration == regGen_ && in.frontEnd->Generation() == afeGen_ &&
        in.ram->Generation() == ramGen_ && in.gamma->Generation() == gammaGen_ && in.clockHz == clock_) {
        return;
    }
    Rebuild(in);
}

void ImageChain::Rebuild(const ChainInputs& in) {
    const RegisterFile& r = *in.registers;
    const FrontEnd& fe = *in.frontEnd;
    regGen_ = in.registerGeneration;
    afeGen_ = fe.Generation();
    ramGen_ = in.ram->Generation();
    gammaGen_ = in.gamma->Generation();
    clock_ = in.clockHz;
    built_ = true;
    layoutPage_ = nullptr;
    rowPage_ = nullptr;

    // Geometry: pixels STRPIXEL..ENDPIXEL of the line, the first DUMMY of them being dummies.
    const uint32_t hwDpi = HardwareDpi(r);
    const int dummy = int(r.Field(field::DUMMY));
    start_ = int(r.Field(field::STRPIXEL)) - dummy;
    covered_ = std::clamp(int(r.Field(field::ENDPIXEL)) - dummy - start_, 0, 65535);
    const uint32_t dpiset = std::max<uint32_t>(1, r.Field(field::DPISET));
    outPixels_ = uint32_t(std::min<uint64_t>(kMaxOutputPixels, uint64_t(covered_) * dpiset / hwDpi));
    const double ratio = double(hwDpi) / dpiset;
    groupStart_.resize(outPixels_);
    groupLength_.resize(outPixels_);
    for (uint32_t m = 0; m < outPixels_; ++m) {
        int a = std::min(int(std::floor(m * ratio)), covered_ - 1);
        int b = std::clamp(int(std::floor((m + 1) * ratio)), a + 1, covered_);
        groupStart_[m] = a;
        groupLength_[m] = b - a;
    }
    average_ = r.Bit(field::AVEENB);
    identity_ = true;
    for (uint32_t m = 0; m < outPixels_ && identity_; ++m) identity_ = groupStart_[m] == int(m) && groupLength_[m] == 1;
    colourLines_ = !r.Bit(field::LEDADD);
    lineArt_ = r.Bit(field::LINEART);
    sixteen_ = r.Bit(field::BITSET) && !lineArt_;
    bytesPerLine_ = lineArt_ ? (outPixels_ + 7) / 8 : outPixels_ * (sixteen_ ? 2 : 1);
    bwHigh_ = uint8_t(r.Field(field::BWHI));
    bwLow_ = uint8_t(r.Field(field::BWLOW));

    // Exposure: LED c lights from the end of the dummy exposure to EXPc in a colour line; in a
    // gray line the three light one after another, each up to its own EXP.
    const double unit = 15.0 / std::max<uint32_t>(1, in.clockHz);
    const double period = std::max<uint32_t>(1, r.Field(field::LPERIOD)) * unit;
    const double dmy = r.Field(field::EXPDMY);
    const double ex[3] = {double(r.Field(field::EXPR)), double(r.Field(field::EXPG)), double(r.Field(field::EXPB))};
    const bool lamp = r.Bit(field::LAMPPWR);
    double weight[4][3] = {};
    for (int c = 0; c < 3; ++c) weight[c][c] = std::min(std::max(0.0, ex[c] - dmy) * unit, period);
    double t[3] = {std::max(0.0, ex[0] - dmy), std::max(0.0, ex[1] - ex[0]), std::max(0.0, ex[2] - ex[1])};
    double total = (t[0] + t[1] + t[2]) * unit;
    double squeeze = total > period ? period / total : 1.0;
    for (int c = 0; c < 3; ++c) weight[3][c] = t[c] * unit * squeeze;
    for (auto& w : weight) {
        for (double& x : w) x = lamp ? x / kFullExposureSeconds : 0.0;
    }

    const double reference = fe.ReferenceLevel() * kReferenceStep;
    for (int type = 0; type < 4; ++type) {
        int channel = (type < 3 && fe.ColourMode()) ? FrontEnd::ChipChannel(type) : 0;
        double gain = FrontEnd::GainOf(fe.GainCode(channel));
        double offset = (int(fe.OffsetCode(channel)) - 128) * kOffsetStep;
        base_[type].resize(covered_);
        for (int c = 0; c < 3; ++c) light_[type][c].assign(weight[type][c] > 0 ? covered_ : 0, 0.0f);
        for (int i = 0; i < covered_; ++i) {
            int p = start_ + i;
            base_[type][i] = float((sensor_.Dark(p) + offset) * gain - reference);
            for (int c = 0; c < 3; ++c) {
                if (weight[type][c] > 0) light_[type][c][i] = float(weight[type][c] * sensor_.White(c, p) * gain);
            }
        }
    }

    // A gray line of a neutral row needs one pass: the three LEDs' light summed.
    lightSum_.assign(covered_, 0.0f);
    for (int c = 0; c < 3; ++c) {
        if (light_[3][c].empty()) continue;
        for (int i = 0; i < covered_; ++i) lightSum_[i] += light_[3][c][i];
    }

    // Shading: entry p + 3 of a channel's table belongs to sensor pixel p; averaging reads the
    // entry of a group's last pixel, sampling without averaging the entry before the pixel's.
    shading_ = r.Bit(field::DVDSET);
    shadeShift_ = r.Bit(field::GAIN4) ? 14 : 13;
    const uint32_t stride = ShadingStride(hwDpi);
    for (int type = 0; type < 4; ++type) {
        shadeOffset_[type].assign(shading_ ? outPixels_ : 0, 0);
        shadeGain_[type].assign(shading_ ? outPixels_ : 0, 0);
        if (!shading_) continue;
        uint32_t baseWord = colourLines_ && type < 3 ? uint32_t(type) * stride : 0;
        for (uint32_t m = 0; m < outPixels_; ++m) {
            int pixel = start_ + (average_ ? groupStart_[m] + groupLength_[m] - 1 : groupStart_[m]);
            int entry = pixel + (average_ ? 3 : 2);
            if (entry < 0) continue;
            shadeOffset_[type][m] = in.ram->Word(baseWord + 2 * uint32_t(entry));
            shadeGain_[type][m] = in.ram->Word(baseWord + 2 * uint32_t(entry) + 1);
        }
    }

    gammaOn_ = r.Bit(field::GMMENB);
    if (gammaOn_) BuildGamma(*in.gamma, r.Bit(field::GAMMA_DESCENDING));

    raw_.resize(covered_);
    sample_.resize(outPixels_);
    noiseScale_.resize(outPixels_);
    for (uint32_t m = 0; m < outPixels_; ++m) noiseScale_[m] = average_ ? float(1.0 / std::sqrt(groupLength_[m])) : 1.0f;
    if (noiseSigma_.empty()) {
        // Read noise, and shot noise growing with the signal: kWhiteNoise at kNoiseWhite.
        noiseSigma_.resize(kNoiseLevels);
        for (int v = 0; v < kNoiseLevels; ++v) {
            const double shot = (kWhiteNoise * kWhiteNoise - kReadNoise * kReadNoise) * (v * 256.0 + 128) / kNoiseWhite;
            noiseSigma_[v] = float(std::sqrt(kReadNoise * kReadNoise + std::max(0.0, shot)));
        }
    }
}

// Entry v of a table is the input at which the output reaches v (ascending), or below which it
// does (descending tables, register 0x08 bit 6).
void ImageChain::BuildGamma(const MemoryPort& gamma, bool descending) {
    for (int type = 0; type < 4; ++type) {
        std::vector<int> best(65536, -1);
        for (int v = 0; v < 256; ++v) {
            uint16_t at = gamma.Word(kGammaTable[type] + v);
            // Several outputs may share one input value; the highest of them wins.
            best[at] = std::max(best[at], v);
        }
        auto& lut = gammaLut_[type];
        lut.assign(65536, 0);
        int run = 0;
        if (!descending) {
            // The running maximum fills the inputs between entries. If entries 1 and 2 hold 100
            // and entry 3 holds 300, inputs 100 to 299 give 2 and 300 gives 3.
            for (int in = 0; in < 65536; ++in) lut[in] = uint8_t(run = std::max(run, best[in]));
        } else {
            // Walking down from the top makes an entry apply to its own input and all lower ones,
            // so the output falls as the input rises.
            for (int in = 65535; in >= 0; --in) lut[in] = uint8_t(run = std::max(run, best[in]));
        }
    }
}

// Row bytes of the sheet under the scan line and the page column of every covered pixel; false
// when the scan line sees the backing plate. The line sees the rows [from, to) it sweeps while its
// LED is lit, each by its share (past the sheet's edges, the backing plate's).
bool ImageChain::PrepareRow(const Page* page, double from, double to) {
    if (page == nullptr) return false;
    if (!(to > from)) to = from + 1e-6;
    if (to <= 0 || from >= page->Height()) return false;
    if (layoutPage_ != page) {
        layoutPage_ = page;
        column_.resize(covered_);
        double left = (kSensorWidthInches - page->WidthInches()) / 2 * kOpticalDpi;
        double scale = page->Dpi() / kOpticalDpi;
        for (int i = 0; i < covered_; ++i) {
            double x = std::floor((start_ + i + 0.5 - left) * scale);
            column_[i] = (x >= 0 && x < page->Width()) ? int(3 * x) : -1;
        }
        // One extra pixel of backing plate at the end of the row stands for "no sheet here".
        backingIndex_ = 3 * page->Width();
        for (int& c : column_) {
            if (c < 0) c = backingIndex_;
        }
    }
    const int first = int(std::floor(from)), last = int(std::ceil(to)) - 1;
    if (rowPage_ != page || rowFrom_ != from || rowTo_ != to) {
        const size_t bytes = size_t(page->Width()) * 3;
        rowBytes_.resize(bytes + 3);
        if (first == last && first >= 0 && first < page->Height()) {
            page->Row(first, rowBytes_.data());
        } else {
            // Weighted mean of the rows swept.
            rowSum_.assign(bytes, 0.0f);
            rowOne_.resize(bytes);
            for (int y = first; y <= last; ++y) {
                const float weight = float((std::min(to, y + 1.0) - std::max(from, double(y))) / (to - from));
                if (y >= 0 && y < page->Height()) {
                    page->Row(y, rowOne_.data());
                    for (size_t k = 0; k < bytes; ++k) rowSum_[k] += weight * rowOne_[k];
                } else {
                    for (size_t k = 0; k < bytes; ++k) rowSum_[k] += weight * kBackingByte;
                }
            }
            for (size_t k = 0; k < bytes; ++k) rowBytes_[k] = uint8_t(std::min(255.0f, rowSum_[k] + 0.5f));
        }
        rowBytes_[backingIndex_] = rowBytes_[backingIndex_ + 1] = rowBytes_[backingIndex_ + 2] = kBackingByte;
        rowPage_ = page;
        rowFrom_ = from;
        rowTo_ = to;
        for (bool& v : reflectValid_) v = false;
        neutralKnown_ = false;
    }
    return true;
}

// Whether the row under the scan line is gray throughout (one pass serves a gray line then).
bool ImageChain::RowNeutral() {
    if (!neutralKnown_) {
        rowNeutral_ = true;
        const uint8_t* b = rowBytes_.data();
        // The extra backing pixel is checked too, but its three bytes are equal and can't change
        // the answer.
        for (size_t i = 0; i + 2 < rowBytes_.size() && rowNeutral_; i += 3) rowNeutral_ = b[i] == b[i + 1] && b[i] == b[i + 2];
        neutralKnown_ = true;
    }
    return rowNeutral_;
}

// A colour scan may look at a row three times: each colour's reflectances are made once.
const float* ImageChain::Reflectance(int c) {
    // Valid only after PrepareRow returned true for the line, since it reads that call's row bytes
    // and column map.
    if (!reflectValid_[c]) {
        reflect_[c].resize(covered_);
        float* dst = reflect_[c].data();
        const uint8_t* row = rowBytes_.data() + c;
        const int* column = column_.data();
        for (int i = 0; i < covered_; ++i) dst[i] = row[column[i]] * (1.0f / 255);
        reflectValid_[c] = true;
    }
    return reflect_[c].data();
}

void ImageChain::MakeLine(int colour, const Page* page, double rowFrom, double rowTo, uint8_t* out) {
    if (outPixels_ == 0) return;
    const int type = colour < 0 || colour > 2 ? 3 : colour;
    static const auto kReflect = [] {
        std::vector<float> t(256);
        for (int v = 0; v < 256; ++v) t[v] = v / 255.0f;
        return t;
    }();
    const float* reflect = kReflect.data();
    float* raw = raw_.data();
    const float* base = base_[type].data();
    const int covered = covered_;
    const bool sheet = PrepareRow(page, rowFrom, rowTo);
    bool started = false;
    const bool combined = type == 3 && (!sheet || RowNeutral());
    if (combined) {
        const float* l = lightSum_.data();
        if (!sheet) {
            const float r = reflect[kBackingByte];
            for (int i = 0; i < covered; ++i) raw[i] = base[i] + l[i] * r;
        } else {
            const float* refl = Reflectance(0);
            for (int i = 0; i < covered; ++i) raw[i] = base[i] + l[i] * refl[i];
        }
        started = true;
    }
    for (int c = 0; c < 3 && !combined; ++c) {
        const auto& light = light_[type][c];
        if (light.empty()) continue;
        const float* l = light.data();
        const float* in = started ? raw : base;
        started = true;
        if (!sheet) {
            const float r = reflect[kBackingByte];
            for (int i = 0; i < covered; ++i) raw[i] = in[i] + l[i] * r;
        } else {
            const float* refl = Reflectance(c);
            for (int i = 0; i < covered; ++i) raw[i] = in[i] + l[i] * refl[i];
        }
    }
    if (!started) std::copy(base, base + covered, raw);

    // Sample per output pixel: the pixel or its group's mean, with the sensor's noise (a group's
    // mean carries less of it).
    NoiseSource noise = noise_;
    const float* sigma = noiseSigma_.data();
    const float* scale = noiseScale_.data();
    const uint32_t n = outPixels_;
    int* sample = sample_.data();
    const int* groupStart = groupStart_.data();
    const int* groupLength = groupLength_.data();
    auto noisy = [&](float v, uint32_t m) {
        const int level = std::clamp(int(v) >> 8, 0, kNoiseLevels - 1);
        return int(v + noise.Normal() * sigma[level] * scale[m]);
    };
    if (identity_) {
        for (uint32_t m = 0; m < n; ++m) sample[m] = noisy(raw[m], m);
    } else if (average_) {
        for (uint32_t m = 0; m < n; ++m) {
            const float* g = raw + groupStart[m];
            const int len = groupLength[m];
            float sum = 0;
            for (int k = 0; k < len; ++k) sum += g[k];
            sample[m] = noisy(sum / len, m);
        }
    } else {
        for (uint32_t m = 0; m < n; ++m) sample[m] = noisy(raw[groupStart[m]], m);
    }
    noise_ = noise;
    for (uint32_t m = 0; m < n; ++m) sample[m] = std::clamp(sample[m], 0, 65535);

    if (shading_) {
        const uint16_t* off = shadeOffset_[type].data();
        const uint16_t* gain = shadeGain_[type].data();
        const int shift = shadeShift_;
        for (uint32_t m = 0; m < n; ++m) {
            int64_t x = int64_t(std::max(0, sample[m] - int(off[m]))) * gain[m];
            sample[m] = int(std::min<int64_t>(65535, x >> shift));
        }
    }

    const uint8_t* lut = gammaOn_ ? gammaLut_[type].data() : nullptr;
    if (lineArt_) {
        bool black = false;  // the state holds between the two thresholds
        uint8_t bits = 0;
        for (uint32_t m = 0; m < n; ++m) {
            uint8_t g = lut ? lut[sample[m]] : uint8_t(sample[m] >> 8);
            if (g > bwHigh_) black = false;
            else if (g < bwLow_) black = true;
            bits = uint8_t((bits << 1) | (black ? 1 : 0));
            if ((m & 7) == 7) out[m >> 3] = bits;
        }
        if (n & 7) out[n >> 3] = uint8_t(bits << (8 - (n & 7)));
    } else if (sixteen_) {
        for (uint32_t m = 0; m < n; ++m) {
            uint16_t w = lut ? uint16_t(lut[sample[m]] * 257) : uint16_t(sample[m]);
            out[2 * m] = uint8_t(w);
            out[2 * m + 1] = uint8_t(w >> 8);
        }
    } else if (lut) {
        for (uint32_t m = 0; m < n; ++m) out[m] = lut[sample[m]];
    } else {
        for (uint32_t m = 0; m < n; ++m) out[m] = uint8_t(sample[m] >> 8);
    }
}

}  // namespace quarnsim
