// The colour calibrator over a pipeline of its own on a scanner whose optics are simple enough
// to predict: sheet kinds, progress and cancel, failures, the bounded strip reads, the offset
// and gain arithmetic, and whether the result actually evens out the sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/engine/CalibratorFake.h"

namespace caltest {
namespace {

std::vector<int32_t> gReported;
int32_t gCancelAt = -1;

int32_t SIAPI Record(int32_t percent)
{
    gReported.push_back(percent);
    return percent == gCancelAt ? 0 : 1;
}

class CalibratorBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        gReported.clear();
        gCancelAt = -1;
        ASSERT_TRUE(pipeline_.Open(&fake_));
    }
    void TearDown() override { pipeline_.Close(); }

    int32_t Run(SIProgressCallback progress = &Record)
    {
        ColorCalibrator calibrator(nullptr, &pipeline_);
        calibrator.SetEmptyReadLimit(20);
        return calibrator.Calibrate(0, progress);
    }

    // Largest minus smallest byte of a white line inside the sheet's white area.
    int32_t Spread(int c, bool shading)
    {
        const std::vector<uint8_t> line = fake_.WhiteLine(c, shading);
        const auto mm = std::minmax_element(line.begin() + 400, line.end() - 400);
        return int32_t(*mm.second) - int32_t(*mm.first);
    }

    CalibratorFakeScanner fake_;
    ImagePipeline pipeline_;
};

TEST_F(CalibratorBench, BlackAndWhiteSheetCalibratesAndMovesBackTheFinalAdvance)
{
    EXPECT_EQ(Run(), Calibrator::kCalibrated);
    EXPECT_EQ(gReported, (std::vector<int32_t>{6, 9, 16, 19, 22, 25, 28, 45, 60, 67, 84, 100}));
    EXPECT_EQ(fake_.saves, 1);
    EXPECT_EQ(fake_.resets, 1);
    EXPECT_EQ(fake_.starts, fake_.ends) << "every strip scan ended";
    ASSERT_EQ(fake_.feeds.size(), 2u);
    EXPECT_EQ(fake_.feeds[0].direction, SI_FEED_FORWARD);
    EXPECT_NEAR(fake_.feeds[0].inches, 1.2f, 1e-3f);
    EXPECT_EQ(fake_.feeds[1].direction, SI_FEED_BACKWARD);
    EXPECT_NEAR(fake_.feeds[1].inches, 1.6f, 1e-3f);
    for (const auto& f : fake_.feeds)
        EXPECT_NEAR(f.rate, 1.4f, 1e-3f);
    EXPECT_NEAR(fake_.feedRate.GetFloat(), 1.8f, 1e-3f) << "the feed rate is put back";
    EXPECT_TRUE(fake_.ejectRates.empty());
    EXPECT_EQ(fake_.offsetLists, 4);
    EXPECT_EQ(fake_.gainLists, 8) << "unit gains, then the measured ones, for four channels";
    EXPECT_NEAR(fake_.gamma.GetFloat(), 1.0f, 1e-3f);
    EXPECT_EQ(fake_.shadow.GetInt(), 0);
    EXPECT_EQ(fake_.highlight.GetInt(), 255);
}

TEST_F(CalibratorBench, WhiteSheetCalibratesWhiteOnlyWithTheLampOffForOffsetsAndEjects)
{
    fake_.sheet = WhiteSheet();
    EXPECT_EQ(Run(), Calibrator::kCalibratedWhiteOnly);
    EXPECT_EQ(gReported, (std::vector<int32_t>{6, 9, 28, 45, 67, 84, 100}));
    EXPECT_EQ(fake_.saves, 1);
    ASSERT_EQ(fake_.ejectRates.size(), 1u);
    EXPECT_NEAR(fake_.ejectRates[0], 1.4f, 1e-3f);
    EXPECT_NEAR(fake_.feedRate.GetFloat(), 1.8f, 1e-3f);
    ASSERT_EQ(fake_.feeds.size(), 1u) << "only the initial advance";
    // Lamp off: the pixel offsets are the plain dark level, with nothing taken off it.
    EXPECT_NEAR(fake_.offsets[0][2000] / 256.0f, std::lround(fake_.Dark(0)), 0.01f);
}

TEST_F(CalibratorBench, NullProgressCalibratesWithoutReports)
{
    EXPECT_EQ(Run(nullptr), Calibrator::kCalibrated);
    EXPECT_EQ(fake_.saves, 1);
}

TEST_F(CalibratorBench, CalibrationEvensOutTheSensor)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(Spread(c, false), 15) << "channel " << c << " uneven before";
    ASSERT_EQ(Run(), Calibrator::kCalibrated);
    for (int c = 0; c < 4; ++c) {
        EXPECT_LE(Spread(c, true), 3) << "channel " << c;
        EXPECT_NEAR(fake_.WhiteLine(c, true)[2592], 247, 3) << "channel " << c;
        // The front end alone brings white near its aim and black near the dark target.
        if (c < 3) {
            EXPECT_LT(fake_.Dark(c), 3.6f) << "channel " << c;
        }
    }
}

TEST_F(CalibratorBench, CancelAtEachReportEndsAtOnceWithoutSaving)
{
    for (int32_t at : {6, 9, 16, 19, 22, 25, 28, 45, 60, 67, 84, 100}) {
        SCOPED_TRACE(at);
        gReported.clear();
        gCancelAt = at;
        fake_.position = 0.0f;
        EXPECT_EQ(Run(), Calibrator::kCancelled);
        EXPECT_EQ(gReported.back(), at) << "no report after the cancel";
        EXPECT_EQ(fake_.saves, 0);
        EXPECT_TRUE(fake_.ejectRates.empty());
        EXPECT_EQ(fake_.starts, fake_.ends);
    }
}

struct FailureCase {
    const char* name;
    std::function<void(CalibratorFakeScanner&)> setup;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibratorFailure : public CalibratorBench, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CalibratorFailure, EndsWithFailedAndNothingSaved)
{
    GetParam().setup(fake_);
    EXPECT_EQ(Run(), Calibrator::kFailed);
    EXPECT_EQ(fake_.starts, fake_.ends) << "every started strip scan ended";
    if (std::string(GetParam().name) != "save refused") {
        EXPECT_EQ(fake_.saves, 0);
    }
    EXPECT_TRUE(fake_.ejectRates.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibratorFailure,
    ::testing::Values(
        FailureCase{"no sheet", [](CalibratorFakeScanner& f) { f.sheet.clear(); }},
        FailureCase{"sheet too short for the first measurement", [](CalibratorFakeScanner& f) { f.sheet = {{0.0f, 1.0f, 1.0f}}; }},
        FailureCase{"black sheet", [](CalibratorFakeScanner& f) { f.sheet = BlackSheet(); }},
        FailureCase{"sheet slips going back", [](CalibratorFakeScanner& f) { f.slipsBackward = true; }},
        FailureCase{"save refused", [](CalibratorFakeScanner& f) { f.saveResult = false; }},
        FailureCase{"scan refused", [](CalibratorFakeScanner& f) { f.startResult = false; }},
        FailureCase{"reads stall in the first measurement", [](CalibratorFakeScanner& f) { f.stallAfterStarts = 0; }},
        FailureCase{"reads stall in the strip search", [](CalibratorFakeScanner& f) { f.stallAfterStarts = 8; }},
        FailureCase{"reads stall in the pixel scans", [](CalibratorFakeScanner& f) { f.stallAfterStarts = 16; }},
        FailureCase{"page ends before the strip", [](CalibratorFakeScanner& f) { f.endAfterLines = 5; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST_F(CalibratorBench, StalledReadsGiveUpAfterTheirLimit)
{
    fake_.stallAfterStarts = 0;
    ColorCalibrator calibrator(nullptr, &pipeline_);
    calibrator.SetEmptyReadLimit(5);
    EXPECT_EQ(calibrator.Calibrate(0, nullptr), Calibrator::kFailed);
    EXPECT_EQ(fake_.starts, 1);
    EXPECT_EQ(fake_.ends, 1);
}

TEST(CalibratorArithmetic, PixelOffsetsAndGains)
{
    struct {
        float mean;
        int32_t offset;
    } offsets[] = {{0.8f, 0}, {1.0f, 51}, {2.0f, 307}, {0.5f, 0}};
    for (const auto& c : offsets)
        EXPECT_EQ(ColorCalibrator::PixelOffset(c.mean, 0.8f), c.offset) << c.mean;
    EXPECT_EQ(ColorCalibrator::PixelOffset(2.0f, 0.0f), 512);
    struct {
        float mean;
        float gain;
    } gains[] = {{247.0f, 1.0f}, {123.5f, 2.0f}, {0.2f, 247.0f}, {1.0f, 247.0f}};
    for (const auto& c : gains)
        EXPECT_FLOAT_EQ(ColorCalibrator::PixelGain(c.mean), c.gain) << c.mean;
}

TEST(CalibratorArithmetic, MinWindowMeanIsTheDarkestSixteen)
{
    std::vector<float> v(100, 50.0f);
    for (int i = 40; i < 56; ++i)
        v[size_t(i)] = 10.0f;
    v[70] = 0.0f;  // one dark pixel alone weighs a sixteenth
    EXPECT_FLOAT_EQ(ColorCalibrator::MinWindowMean(v), 10.0f);
    EXPECT_FLOAT_EQ(ColorCalibrator::MinWindowMean(std::vector<float>(16, 3.0f)), 3.0f);
    EXPECT_FLOAT_EQ(ColorCalibrator::MinWindowMean(std::vector<float>(15, 3.0f)), 0.0f);
}

class CalibratorSteps : public CalibratorBench {
protected:
    void SetUp() override
    {
        CalibratorBench::SetUp();
        probe_ = std::make_unique<CalibratorProbe>(nullptr, &pipeline_);
        probe_->SetEmptyReadLimit(20);
        ASSERT_TRUE(probe_->Prepare());
        fake_.position = 1.0f;  // on white
    }
    std::unique_ptr<CalibratorProbe> probe_;
};

TEST_F(CalibratorSteps, OffsetsBringTheDarkLevelToItsTarget)
{
    ASSERT_TRUE(probe_->CalibrateAfeOffsets(0));
    EXPECT_FALSE(fake_.lamp);
    for (int c = 0; c < 3; ++c) {
        const float dark = fake_.Dark(c);
        EXPECT_GT(dark, 1.0f) << c;
        EXPECT_LT(dark, 3.0f) << c;
    }
    EXPECT_EQ(fake_.afeOffset[3].GetInt(),
              (fake_.afeOffset[0].GetInt() + fake_.afeOffset[1].GetInt() + fake_.afeOffset[2].GetInt()) / 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(fake_.afeGain[c].GetFloat(), 1.0f) << "gains put back";
    EXPECT_EQ(fake_.starts, 4) << "two reference-level and two offset measurements";
}

TEST_F(CalibratorSteps, OffsetRefinementCases)
{
    // Forced bytes of the four measurements: reference level twice, offsets at the maximum,
    // offsets at the first estimate.
    struct Case {
        const char* name;
        std::vector<int32_t> scans;
        int32_t expected;
    } cases[] = {
        // Already dark at the maximum (first estimate is the maximum) yet above 3.6 after:
        // no slope to refine with, the nominal one from the second reading is used.
        {"zero slope", {20, 6, 0, 10}, 81},
        // Dark enough after the first estimate: the maximum.
        {"low dark level", {20, 6, 30, 3}, 127},
        // A level that rose as the offset fell cannot be inverted either.
        {"rising level", {20, 6, 10, 12}, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.starts = 0;
        fake_.ends = 0;
        fake_.forcedScans = c.scans;
        ASSERT_TRUE(probe_->CalibrateAfeOffsets(0));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(fake_.afeOffset[ch].GetInt(), c.expected) << ch;
    }
}

TEST_F(CalibratorSteps, GainCases)
{
    // Light per channel at full exposure and unit gain against what the front end ends with.
    struct Case {
        const char* name;
        float white[3];
        bool ok;
    } cases[] = {
        {"dark, settled, bright", {200.0f, 223.2f, 240.0f}, true},
        {"needs a gain between the maximum and its tolerance", {28.5f, 28.5f, 28.5f}, true},
        {"needs more than the tolerance", {20.0f, 223.2f, 223.2f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int ch = 0; ch < 3; ++ch) {
            fake_.white[ch] = c.white[ch];
            fake_.exposure[ch].SetFloat(50.0f);
            fake_.afeGain[ch].SetFloat(3.0f);
        }
        for (auto& r : fake_.response)
            std::fill(r.begin(), r.end(), 1.0f);
        fake_.reference.SetInt(1);
        fake_.baseDark = 14.5f + 1.8f;
        EXPECT_EQ(probe_->CalibrateAfeGains(), c.ok);
        if (!c.ok)
            continue;
        float sum = 0.0f;
        for (int ch = 0; ch < 3; ++ch) {
            const float gain = fake_.afeGain[ch].GetFloat();
            if (c.white[ch] * 7.428571f < 223.2f) {
                EXPECT_NEAR(gain, 7.428571f, 1e-3f) << "capped at the maximum, channel " << ch;
            } else {
                EXPECT_NEAR(fake_.Analog(ch, 100, 1.0f), 225.0f, 3.0f) << "channel " << ch;
            }
            sum += gain;
        }
        if (c.white[1] == 223.2f) {
            EXPECT_FLOAT_EQ(fake_.afeGain[1].GetFloat(), 1.0f) << "settled channel left alone";
            EXPECT_FLOAT_EQ(fake_.exposure[1].GetFloat(), 100.0f);
            EXPECT_LT(fake_.exposure[2].GetFloat(), 100.0f) << "bright channel exposed less";
            EXPECT_FLOAT_EQ(fake_.afeGain[2].GetFloat(), 1.0f);
        }
        EXPECT_NEAR(fake_.afeGain[3].GetFloat(), sum / 3.0f, 1e-3f);
    }
}

TEST_F(CalibratorSteps, StripSearchScansAt150DpiAndStopsPastTheStrip)
{
    fake_.position = 1.2f;
    EXPECT_EQ(probe_->FindSheetStrip(false, 2.5f), CalibratorProbe::Strip::kFound);
    EXPECT_EQ(fake_.xRes.GetInt(), 150);
    EXPECT_EQ(fake_.width.GetInt(), 1296);
    EXPECT_EQ(fake_.length.GetInt(), 375);
    EXPECT_EQ(pipeline_.FindProperty(SI_PROP_SPOOLER_ENABLE)->GetInt(), 0);
    EXPECT_EQ(fake_.mode.GetInt(), SI_COLOR_MODE_GRAY);
    // The strip begins at 2.0 in; the hit shows in the last line of a chunk of 101 lines, and a
    // tenth of an inch is read past it.
    EXPECT_GE(fake_.position, 2.1f);
    EXPECT_LE(fake_.position, 2.1f + 101.0f / 150.0f);

    fake_.sheet = WhiteSheet();
    fake_.position = 1.2f;
    EXPECT_EQ(probe_->FindSheetStrip(false, 2.5f), CalibratorProbe::Strip::kNotFound);
    EXPECT_NEAR(fake_.position, 1.2f + 2.5f, 0.01f) << "the whole distance searched";
    EXPECT_EQ(fake_.starts, fake_.ends);
}

TEST_F(CalibratorSteps, WhiteEdgesWhereTheGainsJump)
{
    // Gains of a line whose outermost pixels saw almost nothing: they are far above the rest. The
    // edge is where the window's outer three values first take in a dark pixel, so two white
    // pixels next to the dark ones go as well.
    struct Case {
        const char* name;
        int32_t darkLeft;   // pixels below this are dark
        int32_t darkRight;  // pixels from this on are dark
        int32_t left;
        int32_t right;
    } cases[] = {
        {"even line", 0, kPixels, 0, kPixels - 1},
        {"dark ends", 60, kPixels - 80, 62, kPixels - 83},
        {"dark left only", 150, kPixels, 152, kPixels - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> gains(kPixels);
        for (int32_t i = 0; i < kPixels; ++i)
            gains[size_t(i)] = (i < c.darkLeft || i >= c.darkRight) ? 60.0f : 1.1f + 0.01f * float(i % 7);
        int32_t left = -1, right = -1;
        probe_->FindWhiteEdges(gains, 0, kPixels - 1, &left, &right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

}  // namespace
}  // namespace caltest
