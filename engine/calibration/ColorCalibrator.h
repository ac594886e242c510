// The colour calibrator: measures the sensor on the paper path's calibration sheet and sets the
// front end's reference level, offsets and gains, the exposure times and the per-pixel shading
// offsets and gains of the three colour channels and the gray channel, then saves them. It
// works through the image pipeline's properties and scans, never on the controller directly.
#pragma once

#include <cstdint>
#include <vector>

#include "core/scanner/Calibrator.h"

class ImagePipeline;
class Property;
class Scanner;

class ColorCalibrator : public Calibrator {
public:
    // Null scanner: the one at the bottom of the pipeline; null pipeline: the library's own.
    explicit ColorCalibrator(Scanner* scanner = nullptr, ImagePipeline* pipeline = nullptr);

    int32_t Calibrate(uint32_t reserved, SIProgressCallback progress) override;

    // Consecutive reads that deliver no lines before a strip scan gives up (2 ms apart).
    void SetEmptyReadLimit(uint32_t reads) { emptyReadLimit_ = reads; }

    // The per-pixel arithmetic, single precision as the shading lists take it.
    static int32_t PixelOffset(float mean, float blackLevel);
    static float PixelGain(float mean);
    // The smallest mean over 16 consecutive values; 0 for fewer values.
    static float MinWindowMean(const std::vector<float>& values);

protected:
    enum class Strip { kFound, kNotFound, kFailed };

    bool Bind();
    Property* Prop(uint16_t id);
    bool SetInt(uint16_t id, int32_t value);
    bool SetFloat(uint16_t id, float value);
    int32_t GetInt(uint16_t id, int32_t fallback = 0);
    float GetFloat(uint16_t id, float fallback = 0.0f);
    void IntRange(uint16_t id, int32_t* lo, int32_t* hi);
    void FloatRange(uint16_t id, float* lo, float* hi);

    bool AdvancePaper(float inches);
    // Ejects with the feed rate capped, as the white-only calibration ends.
    void EjectCapped();
    template <typename Move>
    void WithCappedFeedRate(Move&& move);
    // Reads lines into buffer; false when the scan ended early, failed or stalled.
    bool ReadLines(uint8_t* buffer, uint32_t lines, uint32_t lineBytes, uint32_t* got);
    // Sums lines lines of mode 1 (gray) or 2 (colour) after one discarded line; means per pixel
    // and channel.
    bool AcquireAveragedStrip(int32_t mode, uint32_t lines, std::vector<float> means[3]);
    // The averaging strip's lines at optical resolution.
    uint32_t AveragingLines();
    Strip FindSheetStrip(bool white, float inches);
    // Motor held, 12 colour lines, minimum window mean per channel.
    bool Measure(float out[3]);
    bool CalibrateAfeOffsets(int32_t pass);
    bool CalibrateAfeGains();
    bool CalibratePixelOffsets(bool color, bool blackStrip);
    bool CalibratePixelGains(bool color);
    void FindWhiteEdges(const std::vector<float>& v, int32_t start, int32_t end, int32_t* left,
                        int32_t* right);

    Scanner* scanner_;
    ImagePipeline* pipeline_;
    Scanner* active_ = nullptr;
    ImagePipeline* activePipeline_ = nullptr;
    bool twoSided_ = false;
    uint32_t pixelsPerLine_ = 0;
    uint32_t emptyReadLimit_ = 2500;
};
