// Light and response of the GL841: exposure registers, the per-pixel shading table in chip
// RAM, gamma memory, and the controller's block of the calibration data file.
#include "engine/gl841/GL841.h"

#include <algorithm>
#include <cmath>

#include "core/platform/CalibrationFile.h"
#include "engine/afe/AnalogFrontEnd.h"

using namespace gl841;

namespace {

// Leading entries of a shading vector that hold no pixel.
constexpr size_t kShadingLead = 3;
// Serialize stops reading at a vector whose stored count is above this; exactly 65536 entries
// still pass.
constexpr uint32_t kMaxStoredEntries = 0x10000;

struct ShadingLayout {
    uint32_t hardwareDpi;
    uint32_t stride;  // RAM address of colour channel k: k x stride
};

// ShadingStride searches these rows by hardware resolution and takes the first row for a
// resolution that is not listed.
constexpr ShadingLayout kShadingLayouts[] = {
    {600, 0x2A00},
    {1200, 0x5500},
    {2400, 0xA800},
};

// Gain factors as the chip stores them, by GAIN4.
struct GainScale {
    float cap;
    float scale;
};
// The caps sit just below 4 and 8 because the scaled gain must fit 16 bits: 4 x 0x4000 would be
// 0x10000, while 3.99999 x 0x4000 is cut to 65535. A gain of 1.0 is stored as 0x4000 here and as
// 0x2000 under kGain8.
constexpr GainScale kGain4 = {3.99999f, 0x4000};
constexpr GainScale kGain8 = {7.99999f, 0x2000};

// Gray and line art: how much of each LED's exposure lights the line, the front-end channel,
// and which colour's shading the gray table copies (-1: keep it).
struct GrayChannelRow {
    int grayChannel;
    float weight[3];
    int frontEndChannel;  // -1: the front end is not switched
    int shadingSource;
};

constexpr float kThird = 0.333333f;
constexpr GrayChannelRow kGrayChannels[] = {
    {0, {1, 0, 0}, 0, 0},
    {1, {0, 1, 0}, 1, 1},
    {2, {0, 0, 1}, 2, 2},
    {4, {kThird, kThird, kThird}, 3, -1},
};
constexpr GrayChannelRow kGrayChannelOther = {-1, {0, 0, 0}, -1, -1};

// Gamma memory addresses (GMMADDR) of the colour channels; gray shares channel 1's place.
constexpr uint32_t kGammaAddress[3] = {0x200, 0x000, 0x100};
constexpr uint32_t kGammaAddressGray = 0x000;
constexpr size_t kGammaEntries = 256;
constexpr uint8_t kGammaDirectionRegister = 0x08;
constexpr uint8_t kGammaDescending = 0x40;

// Ratios of optical to scan resolution at which the chip averages pixel groups.
constexpr uint32_t kAveragedGroups[] = {2, 3, 4, 5, 6, 8, 10, 12, 15};

// Index of the gray slot in both shading_ and gamma_; slots 0 to 2 belong to the colour channels.
constexpr int kGrayShading = 3;

// The value is bounded before the cast, because converting a float outside the target's range is
// undefined in C++. Fractions are cut, not rounded.
uint16_t Clamp16(float value)
{
    return static_cast<uint16_t>(std::min(std::max(value, 0.0f), 65535.0f));
}

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs four bytes per entry, offset before gain and low byte first: offset 0x0123 with gain
// 0x4000 gives 23 01 00 40. Uploads pass first = 0 to include the lead entries, the calibration
// file skips them. A first beyond the end gives no bytes.
std::vector<uint8_t> ShadingBytes(const std::vector<ShadingEntry>& entries, size_t first)
{
    std::vector<uint8_t> bytes;
    bytes.reserve((entries.size() - std::min(first, entries.size())) * 4);
    for (size_t i = first; i < entries.size(); ++i) {
        bytes.push_back(static_cast<uint8_t>(entries[i].offset));
        bytes.push_back(static_cast<uint8_t>(entries[i].offset >> 8));
        bytes.push_back(static_cast<uint8_t>(entries[i].gain));
        bytes.push_back(static_cast<uint8_t>(entries[i].gain >> 8));
    }
    return bytes;
}

std::vector<uint8_t> GammaBytes(const std::vector<uint16_t>& table)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(table.size() * 2);
    for (uint16_t v : table) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

}  // namespace

// The time is worked out from maxExposure_ at the moment of the call, so a later change of
// maxExposure_ does not rescale it. A refused call leaves both stored values as they were.
bool GL841::SetExposurePercent(int channel, float percent)
{
    // Written so that NaN is refused too.
    if (channel < 0 || channel > 2 || !(percent >= 0.0f && percent <= 100.0f))
        return false;
    exposurePercent_[channel] = percent;
    exposureTime_[channel] = static_cast<uint32_t>(static_cast<double>(percent) / 100 * maxExposure_);
    return true;
}

// Derived from the stored time, not from exposurePercent_, so it also reflects times that
// Serialize has read from the file. A zero maximum gives 0 instead of a division by zero.
float GL841::GetExposurePercent(int channel)
{
    if (channel < 0 || channel > 2 || maxExposure_ == 0)
        return 0.0f;
    return static_cast<float>(exposureTime_[channel]) * 100 / static_cast<float>(maxExposure_);
}

// The channel indexes the array directly and must be 0 to 2. A stored time of 15625000 at a clock
// of 48000000 gives 0.015625 x 48000000 / 15 = 50000; results above 65535 are held there to fit a
// 16-bit register.
uint32_t GL841::ExposureUnits(int channel) const
{
    const double units = static_cast<double>(exposureTime_[channel]) / 1e9 * CurrentClock() / 15;
    return static_cast<uint32_t>(std::min(units, 65535.0));
}

// Only the offset half of each entry is written, so offsets and gains can be set in either order
// as long as both lists have the same length. A different length resizes the vector: entries that
// remain keep their values and new ones start at zero.
void GL841::SetShadingOffsets(int channel, const std::vector<int32_t>& offsets)
{
    if (channel < 0 || channel > 3)
        return;
    std::vector<ShadingEntry>& vector = shading_[channel];
    if (vector.size() != offsets.size() + kShadingLead)
        vector.resize(offsets.size() + kShadingLead, ShadingEntry{0, 0});
    for (size_t i = 0; i < offsets.size(); ++i)
        vector[i + kShadingLead].offset = static_cast<uint16_t>(offsets[i]);
    shadingPresent_ = true;
}

void GL841::SetShadingGains(int channel, const std::vector<float>& gains)
{
    if (channel < 0 || channel > 3)
        return;
    std::vector<ShadingEntry>& vector = shading_[channel];
    if (vector.size() != gains.size() + kShadingLead)
        vector.resize(gains.size() + kShadingLead, ShadingEntry{0, 0});
    // The stored number means a gain only together with GAIN4, so this field has to be settled
    // before the gains are set. A gain of 1.5 becomes 0x6000 with GAIN4 on and 0x3000 with it off.
    const GainScale& scale = GetField(GL841Field::GAIN4, true) ? kGain4 : kGain8;
    for (size_t i = 0; i < gains.size(); ++i) {
        // Negative gains and NaN both fail the comparison and are stored as 0.
        const float gain = gains[i] > 0.0f ? std::min(gains[i], scale.cap) : 0.0f;
        vector[i + kShadingLead].gain = static_cast<uint16_t>(gain * scale.scale);
    }
    shadingPresent_ = true;
}

uint32_t GL841::ShadingStride() const
{
    for (const ShadingLayout& layout : kShadingLayouts) {
        if (layout.hardwareDpi == hardwareResolution_)
            return layout.stride;
    }
    return kShadingLayouts[0].stride;
}

// Rearranges a full-resolution vector into the positions the chip reads at the scan resolution.
// The result keeps the source's length, with zeros where nothing is placed. Source and result must
// be different vectors, since the result is overwritten before the source is read.
void GL841::DownsampleShading(uint32_t opticalDpi, uint32_t dpi, const std::vector<ShadingEntry>& source,
                              std::vector<ShadingEntry>& result)
{
    result.assign(source.size(), ShadingEntry{0, 0});
    if (source.empty() || dpi == 0)
        return;
    // A ratio of exactly 1 copies the table. A whole ratio in kAveragedGroups is averaged, and
    // everything else is shifted by one entry: 600 to 400 dpi gives q = 1, r = 200 and so takes
    // the shift, which leaves the last entry zero.
    const uint32_t q = opticalDpi / dpi;
    const uint32_t r = opticalDpi % dpi;
    if (q == 1 && r == 0) {
        result = source;
        return;
    }
    // From 600 to 200 dpi q is 3, so the first group is entries 3, 4 and 5. Offsets 10, 20 and 33
    // put 21 into entry 5, while 3 and 4 stay zero. An incomplete group at the end is left zero.
    if (r == 0 && std::find(std::begin(kAveragedGroups), std::end(kAveragedGroups), q) != std::end(kAveragedGroups)) {
        // The chip reads the last entry of each group it averages.
        for (size_t first = kShadingLead; first + q <= source.size(); first += q) {
            // 32 bits are enough for the sums: the largest group is 15 entries, at most 15 x 65535
            // = 983025.
            uint32_t offsets = 0;
            uint32_t gains = 0;
            for (size_t j = first; j < first + q; ++j) {
                offsets += source[j].offset;
                gains += source[j].gain;
            }
            result[first + q - 1] = ShadingEntry{static_cast<uint16_t>(offsets / q), static_cast<uint16_t>(gains / q)};
        }
        return;
    }
    // Sampling without averaging takes the entry before the pixel's.
    for (size_t i = 0; i + 1 < source.size(); ++i)
        result[i] = source[i + 1];
}

// Writes the exposure registers, sends the matching shading to chip memory and programs the front
// end last, after its mode has been chosen. Colour exposures each start from the dummy time, while
// the gray ones are chained, each building on the one before.
void GL841::SetupExposureAndShading(bool colour, uint32_t dpi)
{
    const uint32_t dummy = dummyExposure_;
    std::vector<ShadingEntry> downsampled;

    if (colour) {
        frontEnd_.SetMode(true, 0);
        const GL841Field fields[3] = {GL841Field::EXPR, GL841Field::EXPG, GL841Field::EXPB};
        for (int k = 0; k < 3; ++k) {
            const uint32_t units = exposureUnits_[k];
            // A channel without exposure still gets one unit beyond the dummy time: dummy 100 and
            // units 0 give 101. The sum is held at the 16-bit limit.
            SetField(fields[k], std::min<uint32_t>(dummy + units + (units == 0 ? 1 : 0), 0xFFFF), true);
        }
        // Colour shading goes out only when all three channels have a table; with one missing,
        // none is sent.
        if (shadingEnabled_ && !shading_[0].empty() && !shading_[1].empty() && !shading_[2].empty()) {
            for (int k = 0; k < 3; ++k) {
                DownsampleShading(opticalResolution_, dpi, shading_[k], downsampled);
                std::vector<uint8_t> bytes = ShadingBytes(downsampled, 0);
                TransferChipMemory(true, true, uint32_t(k) * ShadingStride(), bytes.data(),
                                   static_cast<uint32_t>(bytes.size()));
            }
        }
    } else {
        // A gray channel without a row keeps this fallback: no LED time is added, the front end is
        // not switched and the gray table stays as it is.
        const GrayChannelRow* row = &kGrayChannelOther;
        for (const GrayChannelRow& candidate : kGrayChannels) {
            if (candidate.grayChannel == grayChannel_)
                row = &candidate;
        }
        if (row->frontEndChannel >= 0)
            frontEnd_.SetMode(false, row->frontEndChannel);
        // This replaces gray shading set earlier through channel 3. Only rows with source -1 use
        // the table stored there.
        if (row->shadingSource >= 0)
            shading_[kGrayShading] = shading_[row->shadingSource];

        // The three LEDs light one after another within the line.
        const uint16_t expr = Clamp16(exposureUnits_[0] * row->weight[0] + static_cast<float>(dummy));
        // Each register must end up above the one before it, so an LED with no weight still moves
        // on by one. With dummy 100, units 300, 600, 900 and gray channel 1, EXPR is 101, EXPG 701
        // and EXPB 702.
        const uint16_t r = static_cast<uint16_t>(expr == dummy ? expr + 1 : expr);
        SetField(GL841Field::EXPR, r, true);
        const uint16_t expg = Clamp16(exposureUnits_[1] * row->weight[1] + static_cast<float>(r));
        const uint16_t g = static_cast<uint16_t>(expg == r ? expg + 1 : expg);
        SetField(GL841Field::EXPG, g, true);
        const uint16_t expb = Clamp16(exposureUnits_[2] * row->weight[2] + static_cast<float>(g));
        const uint16_t b = static_cast<uint16_t>(expb == g ? expb + 1 : expb);
        SetField(GL841Field::EXPB, b, true);

        if (shadingEnabled_ && !shading_[kGrayShading].empty()) {
            DownsampleShading(opticalResolution_, dpi, shading_[kGrayShading], downsampled);
            std::vector<uint8_t> bytes = ShadingBytes(downsampled, 0);
            TransferChipMemory(true, true, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    }
    frontEnd_.Program();
}

// Only stores the table; the chip sees it at the next UploadGamma. An empty table clears the
// channel, and a channel outside 0 to 3 is ignored but reported as success.
bool GL841::SetGammaTable(int channel, const std::vector<uint16_t>& table)
{
    if (channel < 0 || channel > 3)
        return true;
    // The uploads read 256 entries; any other size (but none) is refused.
    if (!table.empty() && table.size() != kGammaEntries)
        return false;
    gamma_[channel] = table;
    return true;
}

// Gamma is switched off when no table is set for the mode. In colour a single table is enough: the
// other channels are filled with straight ramps, which stay in gamma_ and count as set from then
// on.
void GL841::UploadGamma(bool colour)
{
    if (colour) {
        const std::vector<uint16_t>* decider = nullptr;
        for (int k = 0; k < 3 && !decider; ++k) {
            if (!gamma_[k].empty())
                decider = &gamma_[k];
        }
        if (!decider) {
            SetField(GL841Field::GMMENB, 0, true);
            return;
        }
        // One direction bit serves all three channels, so the ramps must run the same way as the
        // first table found. They go 0, 256 up to 65280, or 65535, 65279 down to 255.
        const bool descending = (*decider)[0] > (*decider)[kGammaEntries - 1];
        for (int k = 0; k < 3; ++k) {
            if (!gamma_[k].empty())
                continue;
            gamma_[k].resize(kGammaEntries);
            for (size_t e = 0; e < kGammaEntries; ++e)
                gamma_[k][e] = static_cast<uint16_t>(descending ? 65535 - 256 * e : 256 * e);
        }
        SetField(GL841Field::GMMENB, 1, true);
        // Channel 0 can stand for all here: it is either the table that decided the direction or a
        // ramp filled to match it.
        SetRegister(kGammaDirectionRegister,
                    gamma_[0][kGammaEntries - 1] < gamma_[0][0] ? kGammaDescending : 0x00, true);
        for (int k : {0, 2, 1}) {
            std::vector<uint8_t> bytes = GammaBytes(gamma_[k]);
            TransferChipMemory(true, false, kGammaAddress[k], bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        return;
    }

    const std::vector<uint16_t>& gray = gamma_[kGrayShading];
    if (gray.empty()) {
        SetField(GL841Field::GMMENB, 0, true);
        return;
    }
    SetField(GL841Field::GMMENB, 1, true);
    std::vector<uint8_t> bytes = GammaBytes(gray);
    TransferChipMemory(true, false, kGammaAddressGray, bytes.data(), static_cast<uint32_t>(bytes.size()));
    SetRegister(kGammaDirectionRegister, gray[kGammaEntries - 1] < gray[0] ? kGammaDescending : 0x00, true);
}

// The block is three 32-bit exposure times, then for each shading vector a 32-bit entry count and
// four bytes per entry, all low byte first. Reading must follow the same order as saving. A failed
// file call returns false; on reading, the values already taken over stay.
bool GL841::Serialize(CalibrationFile& file, bool save)
{
    shadingPresent_ = true;
    if (save) {
        uint8_t times[12];
        for (int k = 0; k < 3; ++k)
            PutLE32(times + 4 * k, exposureTime_[k]);
        if (!file.Write(times, sizeof(times)))
            return false;
        for (const std::vector<ShadingEntry>& vector : shading_) {
            // The lead entries are not stored. A vector with no pixels is written as a bare count
            // of 0.
            const size_t count = vector.size() > kShadingLead ? vector.size() - kShadingLead : 0;
            uint8_t n[4];
            PutLE32(n, static_cast<uint32_t>(count));
            if (!file.Write(n, sizeof(n)))
                return false;
            if (count == 0)
                continue;
            std::vector<uint8_t> bytes = ShadingBytes(vector, kShadingLead);
            if (!file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())))
                return false;
        }
        return true;
    }

    uint8_t times[12];
    if (!file.Read(times, sizeof(times)))
        return false;
    // A stored time may come from a setting with a longer maximum, so it is held to the present
    // one.
    for (int k = 0; k < 3; ++k)
        exposureTime_[k] = std::min(GetLE32(times + 4 * k), maxExposure_);
    for (std::vector<ShadingEntry>& vector : shading_) {
        uint8_t n[4];
        if (!file.Read(n, sizeof(n)))
            return false;
        const uint32_t count = GetLE32(n);
        // No sensor has that many pixels: the rest of the block is not trusted.
        if (count > kMaxStoredEntries)
            return true;
        // The limit above keeps this buffer to at most 65536 x 4 = 262144 bytes.
        std::vector<uint8_t> bytes(size_t(count) * 4);
        if (count > 0 && !file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
            return false;
        vector.resize(count + kShadingLead, ShadingEntry{0, 0});
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = bytes.data() + 4 * i;
            vector[i + kShadingLead] = ShadingEntry{static_cast<uint16_t>(p[0] | p[1] << 8),
                                                    static_cast<uint16_t>(p[2] | p[3] << 8)};
        }
    }
    return true;
}
