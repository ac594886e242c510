// A scanner for the calibrator's arithmetic: a sheet of bands moving past a sensor whose front
// end, exposure and shading act linearly on the light, with a per-pixel response that is not
// flat, so that only a calibration that works makes white lines even. Lines come planar, as the
// model delivers them; the pipeline makes colour chunky.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/pipeline/ImagePipeline.h"
#include "core/property/Property.h"
#include "core/scanner/Scanner.h"
#include "engine/calibration/ColorCalibrator.h"

namespace caltest {

constexpr int32_t kPixels = 5184;
constexpr int32_t kOptical = 600;
constexpr uint16_t RW = SI_ACCESS_READ_WRITE;
constexpr uint16_t RO = SI_ACCESS_READ_ONLY;

// Reflectance over a stretch of the sheet, in inches from where the sheet starts.
struct Band {
    float from;
    float to;
    float reflect;
};

// The calibration sheet: white lead, a black strip, white after it.
inline std::vector<Band> BlackAndWhiteSheet()
{
    return {{0.0f, 2.0f, 1.0f}, {2.0f, 4.0f, 0.04f}, {4.0f, 11.0f, 1.0f}};
}
inline std::vector<Band> WhiteSheet() { return {{0.0f, 11.0f, 1.0f}}; }
inline std::vector<Band> BlackSheet() { return {{0.0f, 11.0f, 0.04f}}; }

class CalibratorFakeScanner : public Scanner {
public:
    // Bytes per line as the current mode and width give them.
    class LineBytes : public SingleInt {
    public:
        explicit LineBytes(CalibratorFakeScanner& s) : SingleInt(SI_PROP_WIDTH_IN_BYTES, RO, 0), s_(s) {}
        int32_t GetInt() override { return s_.width.GetInt() * (s_.mode.GetInt() == SI_COLOR_MODE_COLOR ? 3 : 1); }

    private:
        CalibratorFakeScanner& s_;
    };

    CalibratorFakeScanner()
    {
        for (int c = 0; c < 4; ++c) {
            response[c].resize(kPixels);
            offsets[c].assign(kPixels, 0);
            gains[c].assign(kPixels, 1.0f);
        }
        // Uneven like a contact sensor: a slow bow and a ripple, different per channel.
        for (int32_t i = 0; i < kPixels; ++i) {
            const float x = float(i) / float(kPixels);
            for (int c = 0; c < 3; ++c)
                response[c][size_t(i)] = 0.9f + 0.1f * std::sin(3.14159f * x) * (0.7f + 0.1f * float(c)) +
                                         0.02f * std::sin(float(i) * (0.37f + 0.05f * float(c)));
            response[3][size_t(i)] = (response[0][size_t(i)] + response[1][size_t(i)] + response[2][size_t(i)]) / 3.0f;
        }
        for (Property* p : AllProperties())
            AddProperty(p);
    }
    ~CalibratorFakeScanner() override
    {
        DetachProperties();
        RemoveProperties();
    }

    std::vector<Property*> AllProperties()
    {
        std::vector<Property*> all = {&optical, &xRes, &yRes, &mode, &yOffset, &xOffset, &width, &length,
                                      &lineBytes, &chunky, &spooler, &reverse, &gamma, &highlight,
                                      &shadow, &feedRate, &reference, &sides};
        for (int c = 0; c < 3; ++c)
            all.push_back(&exposure[c]);
        for (int c = 0; c < 4; ++c) {
            all.push_back(&afeOffset[c]);
            all.push_back(&afeGain[c]);
        }
        return all;
    }

    // The dark level of channel c as the front end now leaves it, shading aside.
    float Dark(int c)
    {
        const bool kept = shadingValid;
        shadingValid = false;
        const float dark = Analog(c, 0, 0.0f);
        shadingValid = kept;
        return dark;
    }

    // The analog value of channel c (3: gray) at pixel i of the optical line before the ADC.
    float Analog(int c, int32_t i, float reflect)
    {
        const int ch = c == 3 ? 3 : c;
        const float dark = baseDark + 0.175f * float(afeOffset[ch].GetInt()) - 14.5f * float(reference.GetInt());
        float e = 0.0f;
        if (c == 3)
            e = (exposure[0].GetFloat() + exposure[1].GetFloat() + exposure[2].GetFloat()) / 3.0f;
        else
            e = exposure[c].GetFloat();
        const float w = c == 3 ? (white[0] + white[1] + white[2]) / 3.0f : white[c];
        const float light = lamp ? reflect * response[c][size_t(i)] * w * afeGain[ch].GetFloat() * e / 100.0f : 0.0f;
        float v = dark + light;
        if (shadingValid)
            v = (v - float(offsets[c][size_t(i)]) / 256.0f) * gains[c][size_t(i)];
        return v;
    }
    static uint8_t Byte(float v) { return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); }

    float Reflect(float inches) const
    {
        for (const Band& b : sheet)
            if (inches >= b.from && inches < b.to)
                return b.reflect;
        return 0.0f;
    }

    // Scanner
    bool Open(DevicePort*&) override { return true; }
    bool StartScan() override
    {
        ++starts;
        linesThisScan = 0;
        scanMotorHeld = holdMotor;
        holdMotor = false;
        return startResult;
    }
    void EndScan() override { ++ends; }
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead) override
    {
        *linesRead = 0;
        if (stallAfterStarts >= 0 && starts > stallAfterStarts)
            return SI_OK;
        if ((endAfterLines >= 0 && linesThisScan >= endAfterLines) || linesThisScan >= length.GetInt())
            return SI_END_OF_PAGE;
        lines = std::min(lines, uint32_t(length.GetInt() - linesThisScan));
        const int32_t w = width.GetInt();
        const int32_t res = xRes.GetInt();
        const bool colour = mode.GetInt() == SI_COLOR_MODE_COLOR;
        const int32_t bytes = lineBytes.GetInt();
        for (uint32_t l = 0; l < lines; ++l) {
            uint8_t* line = buffer + size_t(l) * size_t(bytes);
            const float r = Reflect(position);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t i = std::min(kPixels - 1, (xOffset.GetInt() + x) * kOptical / res);
                if (colour) {
                    for (int c = 0; c < 3; ++c)
                        line[c * w + x] = Forced() >= 0 ? uint8_t(Forced()) : Byte(Analog(c, i, r));
                } else {
                    line[x] = Forced() >= 0 ? uint8_t(Forced()) : Byte(Analog(3, i, r));
                }
            }
            if (!scanMotorHeld && !(slipsBackward && reverse.GetInt() == SI_FEED_BACKWARD))
                position += (reverse.GetInt() == SI_FEED_BACKWARD ? -1.0f : 1.0f) / float(res);
            ++linesThisScan;
            ++*linesRead;
        }
        return SI_OK;
    }
    void Feed() override
    {
        const float inches = float(yOffset.GetInt()) / float(yRes.GetInt());
        feeds.push_back({reverse.GetInt(), inches, feedRate.GetFloat()});
        if (reverse.GetInt() == SI_FEED_BACKWARD)
            position -= slipsBackward ? 0.0f : inches;
        else
            position += inches;
    }
    Calibrator* GetCalibrator() override { return nullptr; }
    bool IsCalibrated() override { return false; }
    void SetShadingValid(bool valid) override { shadingValid = valid; }
    int32_t GetSampleBits() override { return 8; }
    int32_t GetPixelsPerLine() override { return kPixels; }
    void SetLampEnabled(bool enabled) override { lamp = enabled; }
    void HoldMotorForNextScan() override { holdMotor = true; }
    void SetShadingOffsets(int32_t channel, std::vector<int32_t> values) override
    {
        offsets[channel] = values;
        ++offsetLists;
    }
    void SetShadingGains(int32_t channel, std::vector<float> values) override
    {
        gains[channel] = values;
        ++gainLists;
    }
    bool SaveCalibration() override
    {
        ++saves;
        return saveResult;
    }
    bool Reset() override
    {
        ++resets;
        return true;
    }
    int32_t Diagnostic(uint32_t, SIDiagnosticData*) override { return SI_ERR_INVALID_PARAMETER; }
    int32_t GetStatus() override { return 1; }
    int32_t GetPaperStatus(int32_t* present) override
    {
        *present = sheet.empty() ? 0 : 1;
        return SI_OK;
    }
    void FeedPaperOut() override { ejectRates.push_back(feedRate.GetFloat()); }
    int32_t GetOpticalResolution() override { return kOptical; }
    bool DecodeEvent(SIEvent*) override { return false; }

    // The value every byte of the current scan is forced to, or -1.
    int32_t Forced() const
    {
        const size_t scan = size_t(starts - 1);
        return scan < forcedScans.size() ? forcedScans[scan] : -1;
    }

    // One line of white paper at optical resolution, as a scan with the current settings and
    // shading (on or off) would read it: channel c's bytes.
    std::vector<uint8_t> WhiteLine(int c, bool shading)
    {
        const bool kept = shadingValid;
        const bool keptLamp = lamp;
        shadingValid = shading;
        lamp = true;
        std::vector<uint8_t> out(kPixels);
        for (int32_t i = 0; i < kPixels; ++i)
            out[size_t(i)] = Byte(Analog(c, i, 1.0f));
        shadingValid = kept;
        lamp = keptLamp;
        return out;
    }

    static constexpr int32_t kModes[3] = {0, 1, 2};
    static constexpr int32_t kOnOff[2] = {0, 1};
    static constexpr int32_t kResolutions[8] = {75, 100, 150, 200, 300, 400, 500, 600};

    SingleInt optical{SI_PROP_OPTICAL_RESOLUTION, RO, kOptical};
    ListInt xRes{SI_PROP_X_RESOLUTION, RW, kResolutions, 8, 300};
    ListInt yRes{SI_PROP_Y_RESOLUTION, RW, kResolutions, 8, 300};
    ListInt mode{SI_PROP_COLOR_MODE, RW, kModes, 3, 2};
    RangeInt yOffset{SI_PROP_Y_OFFSET, RW, 0, 100000, 1, 0, 0};
    RangeInt xOffset{SI_PROP_X_OFFSET, RW, 0, kPixels - 1, 1, 0, 0};
    RangeInt width{SI_PROP_SCAN_WIDTH, RW, 1, kPixels, 1, kPixels, kPixels};
    RangeInt length{SI_PROP_SCAN_LENGTH, RW, 1, 100000, 1, 100, 100};
    LineBytes lineBytes{*this};
    SingleInt chunky{SI_PROP_CHUNKY, RO, 0};
    ListInt spooler{SI_PROP_SPOOLER_ENABLE, RW, kOnOff, 2, 1};
    ListInt reverse{SI_PROP_REVERSE_FEED, RW, kOnOff, 2, 0};
    RangeFloat gamma{SI_PROP_GAMMA, RW, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f};
    RangeInt highlight{SI_PROP_HIGHLIGHT, RW, 1, 255, 1, 255, 200};
    RangeInt shadow{SI_PROP_SHADOW, RW, 0, 254, 1, 0, 30};
    RangeFloat feedRate{SI_PROP_FEED_RATE, RW, 0.25f, 2.0f, 0.01f, 1.8f, 1.8f};
    RangeFloat exposure[3] = {{SI_PROP_EXPOSURE_RED, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f},
                              {SI_PROP_EXPOSURE_GREEN, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f},
                              {SI_PROP_EXPOSURE_BLUE, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f}};
    RangeInt afeOffset[4] = {{SI_PROP_AFE_OFFSET_RED, RW, -128, 127, 1, 0, 0},
                             {SI_PROP_AFE_OFFSET_GREEN, RW, -128, 127, 1, 0, 0},
                             {SI_PROP_AFE_OFFSET_BLUE, RW, -128, 127, 1, 0, 0},
                             {SI_PROP_AFE_OFFSET_GRAY, RW, -128, 127, 1, 0, 0}};
    RangeFloat afeGain[4] = {{SI_PROP_AFE_GAIN_RED, RW, 0.7349823f, 7.428571f, 0.0f, 1.0f, 1.0f},
                             {SI_PROP_AFE_GAIN_GREEN, RW, 0.7349823f, 7.428571f, 0.0f, 1.0f, 1.0f},
                             {SI_PROP_AFE_GAIN_BLUE, RW, 0.7349823f, 7.428571f, 0.0f, 1.0f, 1.0f},
                             {SI_PROP_AFE_GAIN_GRAY, RW, 0.7349823f, 7.428571f, 0.0f, 1.0f, 1.0f}};
    RangeInt reference{SI_PROP_AFE_REFERENCE_LEVEL, RW, 0, 15, 1, 0, 0};
    SingleInt sides{SI_PROP_SENSOR_SIDES, RO, 1};

    // The optics: light per channel at full exposure and unit gain, the dark level at offset
    // and reference 0, the sheet and where it stands (inches from its start).
    float white[3] = {180.0f, 200.0f, 215.0f};
    float baseDark = 20.0f;
    std::vector<Band> sheet = BlackAndWhiteSheet();
    float position = 0.0f;
    std::vector<float> response[4];

    bool lamp = false;
    bool shadingValid = false;
    bool holdMotor = false;
    bool scanMotorHeld = false;
    std::vector<int32_t> offsets[4];
    std::vector<float> gains[4];

    // Faults: reads deliver nothing once this many scans started; every scan's page ends after
    // this many lines; scan n (from 0) reads this byte everywhere.
    int32_t stallAfterStarts = -1;
    int32_t endAfterLines = -1;
    std::vector<int32_t> forcedScans;
    bool slipsBackward = false;  // the paper does not move backward
    bool startResult = true;
    bool saveResult = true;

    struct FeedRecord {
        int32_t direction;
        float inches;
        float rate;
    };
    std::vector<FeedRecord> feeds;
    std::vector<float> ejectRates;
    int32_t starts = 0, ends = 0, resets = 0, saves = 0, offsetLists = 0, gainLists = 0;
    int32_t linesThisScan = 0;
};

// The calibrator's steps opened up for the cases that drive one of them alone.
class CalibratorProbe : public ColorCalibrator {
public:
    using ColorCalibrator::ColorCalibrator;
    bool Prepare()
    {
        if (!Bind())
            return false;
        pixelsPerLine_ = uint32_t(active_->GetPixelsPerLine());
        return true;
    }
    using ColorCalibrator::CalibrateAfeGains;
    using ColorCalibrator::CalibrateAfeOffsets;
    using ColorCalibrator::FindSheetStrip;
    using ColorCalibrator::FindWhiteEdges;
    using ColorCalibrator::Strip;
};

}  // namespace caltest
