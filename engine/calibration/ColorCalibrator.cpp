/*
 * Calibrates the scanner from a sheet: coarse analogue settings first, then an offset and a gain
 * for each pixel. Calibrate fixes the order; each measuring step sets properties, scans a strip
 * through the pipeline, averages its lines and derives new values, the analogue ones from straight
 * lines through two measurements. Bind must have chosen pipeline and scanner, and Calibrate must
 * have set pixelsPerLine_ and twoSided_, before the steps run. The pixel values are measured
 * through the analogue settings, so they come after them. If the sheet has a black strip, the
 * final dark values come from it with the lamp on; otherwise they come from scans with the lamp
 * off.
 */
#include "engine/calibration/ColorCalibrator.h"

#include <algorithm>
#include <cmath>

#include "core/api/QuarnProps.h"
#include "core/os/OSTime.h"
#include "core/pipeline/ImagePipeline.h"
#include "core/property/Property.h"
#include "core/scanner/Scanner.h"

namespace {

// The advances, searches and the averaging strip are lengths in inches. Multiplied by a resolution
// they become lines: a search of 2.5 at 150 dots per inch covers 375 lines.
constexpr float kInitialAdvance = 1.2f;
constexpr float kBlackSearch = 2.5f;
constexpr float kStripSearch = 1.5f;
constexpr float kFinalAdvance = 1.6f;
constexpr float kFeedRateCap = 1.4f;
constexpr uint32_t kMeasurementLines = 12;
constexpr float kAveragingStrip = 0.5f;
constexpr int32_t kBlackTest = 58;
constexpr int32_t kWhiteTest = 120;
constexpr float kDarkTarget = 1.8f;
constexpr float kOffsetRecheck = 3.6f;
// Expected change of the mean level per step: one reference step lowers it by 14.5, one offset
// step raises it by 0.175. These slopes place the second measuring point; the slope measured
// between the two points normally takes over from there.
constexpr float kReferenceSlope = -14.5f;
constexpr float kOffsetSlope = 0.175f;
constexpr float kGainWindowLow = 222.0f;
constexpr float kGainWindowHigh = 228.0f;
constexpr float kFirstGainAim = 180.0f;
constexpr float kGainSlope = 123.0f;
constexpr float kExposureSlope = 1.16f;
constexpr float kFinalGainAim = 225.0f;
constexpr float kLowExposure = 0.128f;
constexpr float kGainTolerance = 1.1f;
constexpr float kPixelBlackLevel = 0.8f;
constexpr float kPixelGainAim = 247.0f;
constexpr int32_t kEdgeWindow = 14;
constexpr int32_t kEdgeHead = 3;
constexpr float kEdgeStep = 0.5f;
constexpr uint32_t kChunkBytes = 0x20000;
constexpr uint32_t kEmptyReadPauseMs = 2;
constexpr int32_t kSearchResolution = 150;
constexpr int32_t kModeGray = 1;
constexpr int32_t kModeColor = 2;
constexpr int32_t kGrayChannel = 3;

template <typename T>
T Clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A float estimate into an integer range; NaN and infinities land on an end.
int32_t ClampTrunc(float v, int32_t lo, int32_t hi)
{
    // Written as a negation so that NaN, which fails every comparison, takes this branch. Both
    // ends are tested before the cast because converting an out-of-range float to an integer is
    // undefined.
    if (!(v >= float(lo)))
        return lo;
    if (v >= float(hi))
        return hi;
    return int32_t(v);
}

// Ends the pipeline's scan on every way out, exceptions included.
class ScanGuard {
public:
    explicit ScanGuard(ImagePipeline& pipeline) : pipeline_(pipeline) {}
    ~ScanGuard() { pipeline_.End(); }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;

private:
    ImagePipeline& pipeline_;
};

}  // namespace

ColorCalibrator::ColorCalibrator(Scanner* scanner, ImagePipeline* pipeline)
    : scanner_(scanner), pipeline_(pipeline)
{
}

// The offset is in 1/256 of a level: a mean of 2.5 with black level 0 gives 640. A pixel at or
// below the black level gets 0, never a negative offset.
int32_t ColorCalibrator::PixelOffset(float mean, float blackLevel)
{
    const float v = (mean - blackLevel) * 256.0f;
    return v > 0.0f ? int32_t(v) : 0;
}

// Gain that brings a pixel to 247: a mean of 190 gives 1.3. Means below 1 count as 1, which avoids
// a division by zero and limits the gain to 247.
float ColorCalibrator::PixelGain(float mean)
{
    return kPixelGainAim / (mean > 1.0f ? mean : 1.0f);
}

// Mean of the darkest 16 neighbouring values. The sum slides along the line, adding the value that
// enters and taking off the one that leaves, so a single odd pixel counts for only a sixteenth.
// Fewer than 16 values give 0.
float ColorCalibrator::MinWindowMean(const std::vector<float>& values)
{
    constexpr size_t kWindow = 16;
    if (values.size() < kWindow)
        return 0.0f;
    double sum = 0.0;
    for (size_t i = 0; i < kWindow; ++i)
        sum += values[i];
    double least = sum;
    for (size_t i = kWindow; i < values.size(); ++i) {
        sum += values[i] - values[i - kWindow];
        least = std::min(least, sum);
    }
    return float(least / kWindow);
}

// A scanner given to the constructor wins. Otherwise the walk starts at the pipeline's output
// stage and follows each processor to its source until something that is no processor is left,
// which must be the scanner. The optical resolution is required because the distances and line
// counts are worked out from it.
bool ColorCalibrator::Bind()
{
    activePipeline_ = pipeline_ != nullptr ? pipeline_ : &GetImagePipeline();
    active_ = scanner_;
    if (active_ == nullptr) {
        ImageSource* source = activePipeline_->GetOutputStage();
        while (ImageProcessor* stage = dynamic_cast<ImageProcessor*>(source))
            source = stage->GetSource();
        active_ = dynamic_cast<Scanner*>(source);
    }
    return active_ != nullptr && activePipeline_->FindProperty(SI_PROP_OPTICAL_RESOLUTION) != nullptr;
}

Property* ColorCalibrator::Prop(uint16_t id)
{
    return activePipeline_->FindProperty(id);
}

// A property the pipeline lacks gives false here, which the calibration steps do not test; the
// getters return their fallback instead. This lets one sequence run on devices with different sets
// of properties.
bool ColorCalibrator::SetInt(uint16_t id, int32_t value)
{
    Property* p = Prop(id);
    return p != nullptr && p->SetInt(value);
}

bool ColorCalibrator::SetFloat(uint16_t id, float value)
{
    Property* p = Prop(id);
    return p != nullptr && p->SetFloat(value);
}

int32_t ColorCalibrator::GetInt(uint16_t id, int32_t fallback)
{
    Property* p = Prop(id);
    return p != nullptr ? p->GetInt() : fallback;
}

float ColorCalibrator::GetFloat(uint16_t id, float fallback)
{
    Property* p = Prop(id);
    return p != nullptr ? p->GetFloat() : fallback;
}

// Leaves both values alone when the property is missing or not a range, so callers must fill in
// usable defaults first. FloatRange works the same way.
void ColorCalibrator::IntRange(uint16_t id, int32_t* lo, int32_t* hi)
{
    if (RangeInt* r = dynamic_cast<RangeInt*>(Prop(id))) {
        *lo = r->GetMin();
        *hi = r->GetMax();
    }
}

void ColorCalibrator::FloatRange(uint16_t id, float* lo, float* hi)
{
    if (RangeFloat* r = dynamic_cast<RangeFloat*>(Prop(id))) {
        *lo = r->GetMin();
        *hi = r->GetMax();
    }
}

// Paper moves of the calibration run at most at the capped feed rate; the caller's rate comes
// back afterwards, also when the move fails.
template <typename Move>
void ColorCalibrator::WithCappedFeedRate(Move&& move)
{
    Property* rate = Prop(SI_PROP_FEED_RATE);
    const float kept = rate != nullptr ? rate->GetFloat() : 0.0f;
    float lo = 0.0f, hi = kFeedRateCap;
    FloatRange(SI_PROP_FEED_RATE, &lo, &hi);
    // The rate becomes the smaller of 1.4 and the property's maximum, whatever it was before the
    // move.
    if (rate != nullptr)
        rate->SetFloat(std::min(kFeedRateCap, hi));
    try {
        move();
    } catch (...) {
        if (rate != nullptr)
            rate->SetFloat(kept);
        throw;
    }
    if (rate != nullptr)
        rate->SetFloat(kept);
}

bool ColorCalibrator::AdvancePaper(float inches)
{
    const int32_t r = GetInt(SI_PROP_OPTICAL_RESOLUTION, 600);
    SetInt(SI_PROP_Y_RESOLUTION, r);
    // The distance is given as a vertical offset in lines at optical resolution, rounded to the
    // nearest: 1.2 inches at 600 is 720 lines.
    SetInt(SI_PROP_Y_OFFSET, int32_t(float(r) * inches + 0.5f));
    WithCappedFeedRate([this] { active_->Feed(); });
    return true;
}

void ColorCalibrator::EjectCapped()
{
    WithCappedFeedRate([this] { active_->FeedPaperOut(); });
}

// A read that delivers nothing is tried again after a pause, but not forever: a page that
// never comes (or a stage that ended it early) fails the strip instead of hanging the caller.
bool ColorCalibrator::ReadLines(uint8_t* buffer, uint32_t lines, uint32_t lineBytes, uint32_t* got)
{
    (void)lineBytes;
    *got = 0;
    uint32_t empty = 0;
    for (;;) {
        int32_t n = 0;
        const int32_t rc = activePipeline_->Read(buffer, lines, 0, &n);
        // Lines that arrive together with the end of the page still count. An end of page without
        // lines, or any other code, fails at once; only SI_OK without lines is tried again.
        if ((rc == SI_OK || rc == SI_END_OF_PAGE) && n > 0) {
            *got = std::min(uint32_t(n), lines);
            return true;
        }
        if (rc != SI_OK)
            return false;
        if (++empty > emptyReadLimit_)
            return false;
        OSSleep(kEmptyReadPauseMs);
    }
}

// Scans n + 1 lines at full width and optical resolution and leaves one mean per pixel in means,
// one vector per channel; gray fills only means[0]. It returns false when the scan does not start
// or the lines stop coming, and means is then not filled.
bool ColorCalibrator::AcquireAveragedStrip(int32_t mode, uint32_t n, std::vector<float> means[3])
{
    const int32_t r = GetInt(SI_PROP_OPTICAL_RESOLUTION, 600);
    SetInt(SI_PROP_COLOR_MODE, mode);
    SetInt(SI_PROP_X_RESOLUTION, r);
    SetInt(SI_PROP_X_OFFSET, 0);
    SetInt(SI_PROP_Y_OFFSET, 0);
    SetInt(SI_PROP_SCAN_WIDTH, int32_t(pixelsPerLine_));
    SetInt(SI_PROP_SCAN_LENGTH, int32_t(n + 1));
    SetInt(SI_PROP_SPOOLER_ENABLE, 1);

    const int32_t b = GetInt(SI_PROP_WIDTH_IN_BYTES);
    const uint32_t channels = mode == kModeColor ? 3 : 1;
    if (b <= 0 || n == 0)
        return false;
    const uint32_t lineBytes = uint32_t(b);
    // Limits the pixels to what a delivered line really holds, so the sums never read past its
    // end.
    const uint32_t pixels = std::min(pixelsPerLine_, lineBytes / channels);
    if (!activePipeline_->Start()) {
        activePipeline_->End();
        return false;
    }
    // From here on each return ends the scan through the guard; a failed Start is ended by hand
    // above.
    ScanGuard guard(*activePipeline_);
    // As many lines as fit into 0x20000 bytes, but at least one. A colour line of 5100 pixels has
    // 15300 bytes, which allows 8 lines per read.
    const uint32_t chunk = std::max(1u, std::min(kChunkBytes / lineBytes, n + 1));
    std::vector<uint8_t> buffer(size_t(chunk) * lineBytes);
    // 32 bits are enough: 255 per line overflows only after more than 16 million lines.
    std::vector<uint32_t> sums(size_t(pixels) * channels, 0);

    uint32_t got = 0;
    // The first line is read and dropped, which is why the scan length is n + 1 while the divisor
    // below is n.
    if (!ReadLines(buffer.data(), 1, lineBytes, &got))
        return false;
    uint32_t remaining = n;
    while (remaining > 0) {
        if (!ReadLines(buffer.data(), std::min(remaining, chunk), lineBytes, &got))
            return false;
        for (uint32_t l = 0; l < got; ++l) {
            const uint8_t* line = buffer.data() + size_t(l) * lineBytes;
            for (uint32_t i = 0; i < pixels * channels; ++i)
                sums[i] += line[i];
        }
        // ReadLines never reports more lines than it was asked for, so this cannot wrap below
        // zero, and the loop ends with exactly n lines summed.
        remaining -= got;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        means[c].assign(pixels, 0.0f);
        for (uint32_t i = 0; i < pixels; ++i)
            means[c][i] = float(sums[size_t(i) * channels + c]) / float(n);
    }
    return true;
}

// Scans gray at low resolution until all test windows are dark, or all bright, in the same line.
// kNotFound means that the whole length passed without a match; kFailed means that the scan could
// not start or its lines ran out, for instance because the page ended.
ColorCalibrator::Strip ColorCalibrator::FindSheetStrip(bool white, float inches)
{
    active_->SetShadingValid(false);
    active_->SetLampEnabled(true);
    const int32_t optical = GetInt(SI_PROP_OPTICAL_RESOLUTION, 600);
    // Width of the sensor in inches: 5100 pixels at 600 give 8.5, which is 1275 pixels at 150.
    const float ratio = float(pixelsPerLine_) / float(optical);

    SetInt(SI_PROP_COLOR_MODE, kModeGray);
    // The listed resolution nearest the search resolution, walking the list until it turns away.
    if (ListInt* list = dynamic_cast<ListInt*>(Prop(SI_PROP_X_RESOLUTION))) {
        int32_t current = list->GetInt();
        int32_t before = -1;
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            const int32_t distance = std::abs(list->GetItems()[i] - kSearchResolution);
            // Relies on the list being sorted. With 75, 150, 300 and 600 the distances run 75, 0,
            // 150, so the walk stops at 300 with 150 chosen.
            if (before >= 0 && distance > before)
                break;
            before = distance;
            if (distance < std::abs(current - kSearchResolution)) {
                current = list->GetItems()[i];
                list->SetInt(current);
            }
        }
    }
    // Read back because the list may offer nothing at 150; width, line count and windows follow
    // the resolution in force.
    const int32_t d = GetInt(SI_PROP_X_RESOLUTION, kSearchResolution);
    const int32_t width = int32_t(float(d) * ratio);
    const uint32_t lines = uint32_t(float(d) * inches);
    SetInt(SI_PROP_X_OFFSET, 0);
    SetInt(SI_PROP_Y_OFFSET, 0);
    SetInt(SI_PROP_SCAN_WIDTH, width);
    SetInt(SI_PROP_SCAN_LENGTH, int32_t(lines));
    SetInt(SI_PROP_SPOOLER_ENABLE, 0);

    const int32_t b = GetInt(SI_PROP_WIDTH_IN_BYTES);
    if (b <= 0 || lines == 0)
        return Strip::kFailed;
    const uint32_t lineBytes = uint32_t(b);
    if (!activePipeline_->Start()) {
        activePipeline_->End();
        return Strip::kFailed;
    }
    ScanGuard guard(*activePipeline_);
    const uint32_t chunk = std::max(1u, std::min(kChunkBytes / lineBytes, lines));
    std::vector<uint8_t> buffer(size_t(chunk) * lineBytes);

    // Windows of 1.333 inches, set 0.333 inches in from each edge. At 150 and a width of 1275, w
    // is 200 and a is 50, so they start at 50 and 1025. When the line holds both sides, two more
    // lie around the middle, at 387 and 687.
    const int32_t w = int32_t(float(d) * 1.333f + 0.5f);
    const int32_t a = int32_t(float(d) * 0.333f + 0.5f);
    std::vector<int32_t> windows = {a, width - w - a};
    if (twoSided_) {
        windows.push_back(width / 2 - w - a);
        windows.push_back(width / 2 + a);
    }

    bool found = false;
    uint32_t remaining = lines;
    uint32_t got = 0;
    while (remaining > 0 && !found) {
        if (!ReadLines(buffer.data(), std::min(remaining, chunk), lineBytes, &got))
            return Strip::kFailed;
        // Only the last line of each block is judged, so a strip must still be in view when a
        // block ends.
        const uint8_t* last = buffer.data() + size_t(got - 1) * lineBytes;
        found = true;
        for (int32_t start : windows) {
            // Gray has one byte per pixel, so positions compare directly with the line's bytes. A
            // window that does not fit rules out a match instead of reading outside the line.
            if (start < 0 || start + w > b) {
                found = false;
                break;
            }
            int64_t sum = 0;
            for (int32_t i = 0; i < w; ++i)
                sum += last[start + i];
            // Comparing sums saves the division: with 200 pixels, white needs more than 24000 and
            // black less than 11600.
            const bool hit = white ? sum > int64_t(w) * kWhiteTest : sum < int64_t(w) * kBlackTest;
            if (!hit) {
                found = false;
                break;
            }
        }
        remaining -= got;
    }
    if (found) {
        // Goes another tenth of an inch into the strip, 15 lines at 150, so the next scan does not
        // start on its edge. The limit keeps it within the lines this scan still has to deliver.
        uint32_t skip = std::min(uint32_t(float(d) * 0.1f), remaining);
        while (skip > 0) {
            if (!ReadLines(buffer.data(), std::min(skip, chunk), lineBytes, &got))
                return Strip::kFailed;
            skip -= got;
        }
    }
    return found ? Strip::kFound : Strip::kNotFound;
}

uint32_t ColorCalibrator::AveragingLines()
{
    return uint32_t(std::ceil(float(GetInt(SI_PROP_OPTICAL_RESOLUTION, 600)) * kAveragingStrip));
}

bool ColorCalibrator::Measure(float out[3])
{
    active_->HoldMotorForNextScan();
    std::vector<float> means[3];
    if (!AcquireAveragedStrip(kModeColor, kMeasurementLines, means))
        return false;
    for (int c = 0; c < 3; ++c)
        out[c] = MinWindowMean(means[c]);
    return true;
}

// Pass 0 runs with the lamp off and also sets the reference level; pass 1 runs with the lamp on
// over the black strip, at full exposure, and keeps that level. Both then fit each colour's offset
// so that the dark level comes out near 1.8.
bool ColorCalibrator::CalibrateAfeOffsets(int32_t pass)
{
    int32_t lo = -128, hi = 127, rlo = 0, rhi = 15;
    IntRange(SI_PROP_AFE_OFFSET_RED, &lo, &hi);
    IntRange(SI_PROP_AFE_REFERENCE_LEVEL, &rlo, &rhi);

    active_->SetShadingValid(false);
    active_->SetLampEnabled(pass == 1);
    if (pass == 1) {
        float elo = 0.0f, ehi = 100.0f;
        FloatRange(SI_PROP_EXPOSURE_RED, &elo, &ehi);
        for (int c = 0; c < 3; ++c)
            SetFloat(uint16_t(SI_PROP_EXPOSURE_RED + c), ehi);
    }
    // The slopes assume a gain of 1, so the gains are set aside here and put back once the offsets
    // are fixed.
    float kept[3];
    for (int c = 0; c < 3; ++c) {
        kept[c] = GetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), 1.0f);
        SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), 1.0f);
    }

    float m[3];
    if (pass == 0) {
        // Middle of the range: -128 to 127 gives 0.
        for (int c = 0; c < 3; ++c)
            SetInt(uint16_t(SI_PROP_AFE_OFFSET_RED + c), lo + (hi - lo + 1) / 2);
        const int32_t l0 = rlo;
        SetInt(SI_PROP_AFE_REFERENCE_LEVEL, l0);
        if (!Measure(m))
            return false;
        const float d0 = m[1];
        // Picks the level expected to halve the first reading; the formula comes down to l0 + d0 /
        // 29. From level 0 with a reading of 145 this gives 5. The reference level is shared, so
        // channel 1 alone decides it.
        const int32_t l1 = Clamp(
            ClampTrunc((0.5f * d0 - (d0 - float(l0) * kReferenceSlope)) / kReferenceSlope + 0.5f, rlo, rhi),
            rlo, rhi);
        SetInt(SI_PROP_AFE_REFERENCE_LEVEL, l1);
        if (!Measure(m))
            return false;
        const float d1 = m[1];
        int32_t l2;
        // A first reading too small to move the level leaves one point and no slope, so level 0 is
        // taken, or the nearest allowed.
        if (l1 == l0) {
            l2 = Clamp(0, rlo, rhi);
        } else {
            // Line through both points, solved for 1.8. With 145 at level 0 and 72.5 at level 5
            // the slope is -14.5 and the result 10. A slope of zero gives an infinity or NaN,
            // which ClampTrunc turns into an end of the range.
            const float s = (d0 - d1) / float(l0 - l1);
            l2 = ClampTrunc((kDarkTarget - (d0 - float(l0) * s)) / s + 0.5f, rlo, rhi);
        }
        SetInt(SI_PROP_AFE_REFERENCE_LEVEL, l2);
    }

    for (int c = 0; c < 3; ++c)
        SetInt(uint16_t(SI_PROP_AFE_OFFSET_RED + c), hi);
    if (!Measure(m))
        return false;
    int32_t o[3];
    for (int c = 0; c < 3; ++c) {
        // Offset expected to bring the reading at hi down to 40 percent. With hi 127 and a reading
        // of 21, the drop of 12.6 takes 72 steps of 0.175, so the second point lies at 55.
        o[c] = ClampTrunc((0.4f * m[c] - (m[c] - kOffsetSlope * float(hi))) / kOffsetSlope + 0.5f, lo, hi);
        SetInt(uint16_t(SI_PROP_AFE_OFFSET_RED + c), o[c]);
    }
    float m2[3];
    if (!Measure(m2))
        return false;
    int32_t f[3];
    for (int c = 0; c < 3; ++c) {
        if (m2[c] <= kOffsetRecheck) {
            f[c] = hi;
            continue;
        }
        const float s = o[c] == hi ? 0.0f : (m[c] - m2[c]) / float(hi - o[c]);
        if (s > 0.0f) {
            // Same line fit per colour. With 21 at 127 and 8.4 at 55 the slope is 0.175 and the
            // exact offset 17.3; rounding up to 18 keeps the predicted level at or just above the
            // target instead of below it.
            f[c] = ClampTrunc(std::ceil((kDarkTarget - (m[c] - float(hi) * s)) / s), lo, hi);
        } else {
            // Two measurements that show no slope (the same offset twice, or a level that did
            // not fall): the nominal slope from the second one instead of an unbounded estimate.
            f[c] = ClampTrunc(std::ceil((kDarkTarget - (m2[c] - float(o[c]) * kOffsetSlope)) / kOffsetSlope),
                              lo, hi);
        }
    }
    for (int c = 0; c < 3; ++c)
        SetInt(uint16_t(SI_PROP_AFE_OFFSET_RED + c), f[c]);
    SetInt(SI_PROP_AFE_OFFSET_GRAY, (f[0] + f[1] + f[2]) / 3);
    for (int c = 0; c < 3; ++c)
        SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), kept[c]);
    return true;
}

// Brings each colour to about 225 on white. Starting at gain 1 and full exposure, a colour below
// 222 is corrected by its gain, one above 228 by its exposure, and one in between stays as it is.
// The first reading only sorts the colours; the two that follow give the points of the line.
bool ColorCalibrator::CalibrateAfeGains()
{
    float glo = 0.7349823f, ghi = 7.428571f, elo = 0.0f, ehi = 100.0f;
    FloatRange(SI_PROP_AFE_GAIN_RED, &glo, &ghi);
    FloatRange(SI_PROP_EXPOSURE_RED, &elo, &ehi);

    active_->SetShadingValid(false);
    active_->SetLampEnabled(true);
    float e[3], g[3];
    for (int c = 0; c < 3; ++c) {
        e[c] = ehi;
        g[c] = 1.0f;
        SetFloat(uint16_t(SI_PROP_EXPOSURE_RED + c), ehi);
        SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), 1.0f);
    }
    float a[3];
    if (!Measure(a))
        return false;
    enum { kSettled, kDark, kBright } kind[3];
    for (int c = 0; c < 3; ++c) {
        kind[c] = a[c] < kGainWindowLow ? kDark : (a[c] > kGainWindowHigh ? kBright : kSettled);
        if (kind[c] == kDark) {
            g[c] = glo;
            SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), glo);
        } else if (kind[c] == kBright) {
            // First point for a bright colour at 12.8 percent of the exposure range, so 12.8 for a
            // range of 0 to 100.
            e[c] = elo + (ehi - elo) * kLowExposure;
            SetFloat(uint16_t(SI_PROP_EXPOSURE_RED + c), e[c]);
        }
    }
    float b[3];
    if (!Measure(b))
        return false;
    float g1[3] = {g[0], g[1], g[2]}, e1[3] = {e[0], e[1], e[2]};
    for (int c = 0; c < 3; ++c) {
        if (kind[c] == kDark) {
            // Second point, aimed at 180 with the expected slope. A reading of 90 at gain 0.735
            // asks for 90 / 123 more, giving 1.467.
            g1[c] = Clamp((kFirstGainAim - (b[c] - kGainSlope * g[c])) / kGainSlope, glo, ghi);
            SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), g1[c]);
        } else if (kind[c] == kBright) {
            e1[c] = Clamp((kFirstGainAim - (b[c] - kExposureSlope * e[c])) / kExposureSlope, elo, ehi);
            SetFloat(uint16_t(SI_PROP_EXPOSURE_RED + c), e1[c]);
        }
    }
    float d[3];
    if (!Measure(d))
        return false;
    float finalGain[3] = {1.0f, 1.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        if (kind[c] == kDark) {
            // Clamping can put both points on the same gain; without a distance between them there
            // is no slope, so the calibration fails.
            if (g[c] == g1[c])
                return false;
            // Continuing the example, 180 at gain 1.467 gives a slope of about 123, and 225 is
            // reached at 1.833.
            const float s = (b[c] - d[c]) / (g[c] - g1[c]);
            float g2 = (kFinalGainAim - (b[c] - s * g[c])) / s;
            // The negated tests also reject NaN. A gain up to 10 percent over the maximum is
            // accepted and cut to the maximum; exposures get no such margin.
            if (!(g2 >= glo) || !(g2 <= kGainTolerance * ghi))
                return false;
            g2 = std::min(g2, ghi);
            SetFloat(uint16_t(SI_PROP_AFE_GAIN_RED + c), g2);
            finalGain[c] = g2;
        } else if (kind[c] == kBright) {
            if (e[c] == e1[c])
                return false;
            const float s = (b[c] - d[c]) / (e[c] - e1[c]);
            const float e2 = (kFinalGainAim - (b[c] - s * e[c])) / s;
            if (!(e2 >= elo) || !(e2 <= ehi))
                return false;
            SetFloat(uint16_t(SI_PROP_EXPOSURE_RED + c), e2);
        }
    }
    // Colours corrected by exposure or left alone enter this average with gain 1.
    SetFloat(SI_PROP_AFE_GAIN_GRAY, (finalGain[0] + finalGain[1] + finalGain[2]) / 3.0f);
    return true;
}

bool ColorCalibrator::CalibratePixelOffsets(bool color, bool blackStrip)
{
    active_->SetShadingValid(false);
    active_->SetLampEnabled(blackStrip);
    std::vector<float> means[3];
    if (!AcquireAveragedStrip(color ? kModeColor : kModeGray, AveragingLines(), means))
        return false;
    // A lit black strip still reflects a little, so 0.8 of a level is left in; with the lamp off
    // the whole reading is offset.
    const float e = blackStrip ? kPixelBlackLevel : 0.0f;
    const int channels = color ? 3 : 1;
    for (int c = 0; c < channels; ++c) {
        std::vector<int32_t> offsets(pixelsPerLine_, 0);
        for (size_t i = 0; i < offsets.size() && i < means[c].size(); ++i)
            offsets[i] = PixelOffset(means[c][i], e);
        active_->SetShadingOffsets(color ? c : kGrayChannel, offsets);
    }
    return true;
}

bool ColorCalibrator::CalibratePixelGains(bool color)
{
    // Shading is on with all gains at 1, so the pixel offsets stored before take part in this scan
    // and only the gain remains to be measured. This is why the offsets must be calibrated first.
    active_->SetShadingValid(true);
    active_->SetLampEnabled(true);
    const int channels = color ? 3 : 1;
    for (int c = 0; c < channels; ++c)
        active_->SetShadingGains(color ? c : kGrayChannel, std::vector<float>(pixelsPerLine_, 1.0f));
    std::vector<float> means[3];
    if (!AcquireAveragedStrip(color ? kModeColor : kModeGray, AveragingLines(), means))
        return false;
    std::vector<float> gains[3];
    for (int c = 0; c < channels; ++c) {
        // Pixels without a mean keep 247, the same gain PixelGain gives to a black one.
        gains[c].assign(pixelsPerLine_, kPixelGainAim);
        for (size_t i = 0; i < gains[c].size() && i < means[c].size(); ++i)
            gains[c][i] = PixelGain(means[c][i]);
    }
    const int32_t p = int32_t(pixelsPerLine_);
    std::vector<std::pair<int32_t, int32_t>> sides;
    if (twoSided_)
        sides = {{0, p / 2 - 1}, {p / 2, p - 1}};
    else
        sides = {{0, p - 1}};
    // Each side keeps the stretch that is white in all its channels, the largest left and smallest
    // right edge found. Pixels outside get gain 0 in every channel, so the colours end at the same
    // place.
    for (const auto& side : sides) {
        int32_t left = side.first, right = side.second;
        for (int c = 0; c < channels; ++c) {
            int32_t l = side.first, r = side.second;
            FindWhiteEdges(gains[c], side.first, side.second, &l, &r);
            left = std::max(left, l);
            right = std::min(right, r);
        }
        for (int c = 0; c < channels; ++c) {
            for (int32_t i = side.first; i < left && i <= side.second; ++i)
                gains[c][size_t(i)] = 0.0f;
            for (int32_t i = std::max(right + 1, side.first); i <= side.second; ++i)
                gains[c][size_t(i)] = 0.0f;
        }
    }
    for (int c = 0; c < channels; ++c)
        active_->SetShadingGains(color ? c : kGrayChannel, gains[c]);
    return true;
}

// Finds the ends of the white area between start and end from the gains, which rise sharply where
// the paper stops. A window of 14 moves outwards from about a third of an inch inside, and its
// outer 3 values are compared with the whole window.
void ColorCalibrator::FindWhiteEdges(const std::vector<float>& v, int32_t start, int32_t end,
                                     int32_t* left, int32_t* right)
{
    const int32_t m = int32_t(float(GetInt(SI_PROP_OPTICAL_RESOLUTION, 600)) * 0.333f);
    const int32_t size = int32_t(v.size());
    auto mean = [&](int32_t from, int32_t count) {
        float sum = 0.0f;
        for (int32_t i = from; i < from + count; ++i)
            sum += v[size_t(i)];
        return sum / float(count);
    };

    // The window starts inside the white area and walks out until its head no longer matches it.
    int32_t first = std::min(start + m, size - kEdgeWindow);
    *left = start;
    bool hit = false;
    while (first - 1 > start && first >= 0) {
        // With gains of 1.2 on paper and 3.0 beyond it, one outer pixel in the window gives a
        // difference of 0.47 and passes, two give 0.94 and stop the walk. The edge is then set
        // behind the three outer pixels.
        if (std::fabs(mean(first, kEdgeWindow) - mean(first, kEdgeHead)) >= kEdgeStep) {
            *left = first + kEdgeHead;
            hit = true;
            break;
        }
        --first;
    }
    // No step found: the white area reaches the end of the side.
    if (!hit)
        *left = std::max(start, first - 1);

    // Mirror image for the right edge; last is the window's final pixel, and the limits keep the
    // window inside the vector.
    int32_t last = std::max(end - m + 2 * kEdgeWindow - 1, kEdgeWindow - 1);
    last = std::min(last, size - 1);
    *right = end;
    hit = false;
    while (last + 1 < end && last - kEdgeWindow + 1 >= 0) {
        if (std::fabs(mean(last - kEdgeWindow + 1, kEdgeWindow) - mean(last - kEdgeHead + 1, kEdgeHead)) >=
            kEdgeStep) {
            *right = last - kEdgeHead;
            hit = true;
            break;
        }
        ++last;
    }
    if (!hit)
        *right = std::min(end, last + 1);
}

int32_t ColorCalibrator::Calibrate(uint32_t, SIProgressCallback progress)
{
    if (!Bind())
        return kFailed;
    // Reports the percentage and asks in the same call whether to go on: a return of 0 cancels,
    // and without a callback nothing does.
    auto cancelled = [progress](int32_t percent) { return progress != nullptr && progress(percent) == 0; };

    active_->Reset();
    // Without a sheet the sensor sees the backing plate, which would pass for white paper and
    // leave a calibration that is wrong for every page after.
    int32_t present = 1;
    // Only a status that was read and says there is no paper stops the run; one that cannot be
    // read does not.
    if (active_->GetPaperStatus(&present) == SI_OK && present == 0)
        return kFailed;
    // Neutral gamma, shadow and highlight, so that the line fits work on levels that follow the
    // light.
    SetFloat(SI_PROP_GAMMA, 1.0f);
    SetInt(SI_PROP_SHADOW, 0);
    SetInt(SI_PROP_HIGHLIGHT, 255);
    twoSided_ = false;
    // The property's presence, not its value, marks a device whose line holds both sides, split in
    // the middle.
    if (Prop(SI_PROP_DUPLEX_ENABLED) != nullptr) {
        SetInt(SI_PROP_DUPLEX_ENABLED, 0);
        SetInt(1003, 1);
        twoSided_ = true;
    }
    const int32_t ppl = active_->GetPixelsPerLine();
    if (ppl <= 0)
        return kFailed;
    pixelsPerLine_ = uint32_t(ppl);

    SetInt(SI_PROP_REVERSE_FEED, SI_FEED_FORWARD);
    AdvancePaper(kInitialAdvance);

    if (!CalibrateAfeOffsets(0))
        return kFailed;
    if (cancelled(6))
        return kCancelled;
    if (!CalibrateAfeGains())
        return kFailed;
    if (cancelled(9))
        return kCancelled;

    // Looks ahead for the black strip. A sheet without one is fine, but a failed scan is not.
    const Strip black = FindSheetStrip(false, kBlackSearch);
    if (black == Strip::kFailed)
        return kFailed;
    const bool blackStrip = black == Strip::kFound;
    // With a black strip the analogue values are refined: offsets on black, back to white for the
    // gains, which depend on the new offsets, then forward to black again for the pixel offsets.
    // Once the strip has been seen, not finding it or the white again is a failure.
    if (blackStrip) {
        if (cancelled(16))
            return kCancelled;
        if (!CalibrateAfeOffsets(1))
            return kFailed;
        if (cancelled(19))
            return kCancelled;
        SetInt(SI_PROP_REVERSE_FEED, SI_FEED_BACKWARD);
        if (FindSheetStrip(true, kStripSearch) != Strip::kFound)
            return kFailed;
        if (cancelled(22))
            return kCancelled;
        if (!CalibrateAfeGains())
            return kFailed;
        if (cancelled(25))
            return kCancelled;
        SetInt(SI_PROP_REVERSE_FEED, SI_FEED_FORWARD);
        if (FindSheetStrip(false, kStripSearch) != Strip::kFound)
            return kFailed;
    }
    if (cancelled(28))
        return kCancelled;
    if (!CalibratePixelOffsets(true, blackStrip))
        return kFailed;
    if (cancelled(45))
        return kCancelled;
    // Gray has its own shading channel, so it is measured by a scan of its own.
    if (!CalibratePixelOffsets(false, blackStrip))
        return kFailed;
    // Gains need white paper, so the sheet returns from the black strip. Without a strip the
    // offsets were taken in the dark and no search is needed.
    if (blackStrip) {
        if (cancelled(60))
            return kCancelled;
        SetInt(SI_PROP_REVERSE_FEED, SI_FEED_BACKWARD);
        if (FindSheetStrip(true, kBlackSearch) != Strip::kFound)
            return kFailed;
    }
    if (cancelled(67))
        return kCancelled;
    if (!CalibratePixelGains(true))
        return kFailed;
    if (cancelled(84))
        return kCancelled;
    if (!CalibratePixelGains(false))
        return kFailed;
    // The last chance to cancel comes before the save, so a cancelled run does not reach
    // SaveCalibration.
    if (cancelled(100))
        return kCancelled;
    if (!active_->SaveCalibration())
        return kFailed;

    // The return value tells the caller whether the dark values came from a black strip or from
    // the lamp being off.
    if (blackStrip) {
        AdvancePaper(kFinalAdvance);
        return kCalibrated;
    }
    EjectCapped();
    return kCalibratedWhiteOnly;
}
