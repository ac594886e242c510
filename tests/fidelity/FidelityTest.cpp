// A scan of the built-in chart reproduces it once the scanner is calibrated on the simulator's
// calibration sheet, and reproduces it measurably worse without calibration, at every resolution
// the scanner offers, colour and grey: plainly and with one tone mapping per channel fitted to the
// page, which only per-pixel calibration can satisfy. A white sheet shows the sensor's unevenness
// without calibration and none with it. The calibration file of the prefix is put aside for the
// uncalibrated scan and put back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "core/api/PropertyRecord.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"
#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanSession.h"

namespace {

constexpr double kLeastPsnr = 30.0;
// With the tone fitted: what a calibrated scan reaches, and what an uncalibrated one must not.
constexpr double kLeastFittedPsnr = 35.0;
constexpr double kMostUncalibratedFittedPsnr = 32.0;
// How much better calibration has to make the chart, so a calibration that does nothing fails.
constexpr double kLeastGain = 3.0;
constexpr double kChartLength = 11.0;
// A white sheet's column means, the ends against the middle: uneven without calibration, even with.
constexpr double kLeastRawSpread = 0.15, kMostCalibratedSpread = 0.01;

struct FidelityCase {
    int dpi;
    ScanMode mode;
    const char* name;
};

void PrintTo(const FidelityCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every resolution the scanner offers, colour and grey.
const FidelityCase kCases[] = {
    {75, ScanMode::Color, "75dpiColour"},   {75, ScanMode::Gray, "75dpiGrey"},
    {100, ScanMode::Color, "100dpiColour"}, {100, ScanMode::Gray, "100dpiGrey"},
    {150, ScanMode::Color, "150dpiColour"}, {150, ScanMode::Gray, "150dpiGrey"},
    {200, ScanMode::Color, "200dpiColour"}, {200, ScanMode::Gray, "200dpiGrey"},
    {300, ScanMode::Color, "300dpiColour"}, {300, ScanMode::Gray, "300dpiGrey"},
    {400, ScanMode::Color, "400dpiColour"}, {400, ScanMode::Gray, "400dpiGrey"},
    {500, ScanMode::Color, "500dpiColour"}, {500, ScanMode::Gray, "500dpiGrey"},
    {600, ScanMode::Color, "600dpiColour"}, {600, ScanMode::Gray, "600dpiGrey"},
};

class CalibrationState {
protected:
    void SetUp()
    {
        std::string reply;
        ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        Sim("reset");
        ASSERT_TRUE(session_.Load()) << session_.Error();
        ASSERT_TRUE(session_.Open()) << session_.Error();
        const std::string folder = session_.DataDirectory();
        session_.Close();
        ASSERT_FALSE(folder.empty());
        calFile_ = folder + (folder.back() == '\\' ? "" : "\\") + "Calibration.dat";
        backup_ = calFile_ + ".fidelity-aside";
        DeleteFileA(backup_.c_str());
        aside_ = MoveFileA(calFile_.c_str(), backup_.c_str()) != 0;
    }
    void TearDown()
    {
        session_.Close();
        if (!calFile_.empty()) {
            if (aside_)
                MoveFileExA(backup_.c_str(), calFile_.c_str(), MOVEFILE_REPLACE_EXISTING);
            else
                DeleteFileA(calFile_.c_str());  // none was there before this test
        }
        if (!calFile_.empty())
            Sim("reset");
    }

    void Sim(const std::string& line)
    {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
    }

    // Calibrates on the simulator's calibration sheet in a fresh open.
    void CalibrateOnTheSheet()
    {
        Sim("reset");
        Sim("insert calibration");
        ASSERT_TRUE(session_.Open()) << session_.Error();
        std::string how;
        const bool ok = session_.Calibrate(&how);
        session_.Close();
        ASSERT_TRUE(ok) << session_.Error();
        EXPECT_EQ(how, "black and white sheet");
        Sim("remove");
    }

    // Scans a sheet in a fresh open; gamma 0 leaves the library's tone curve.
    bool ScanSheet(const char* sheet, const FidelityCase& c, double length, ScanImage* image, ToneSettings* tone,
                   float gamma = 0.0f)
    {
        Sim(std::string("insert ") + sheet);
        EXPECT_TRUE(session_.Open()) << session_.Error();
        if (gamma > 0.0f) {
            SIProperty p = sirecord::Single(SI_PROP_GAMMA, SI_TYPE_FLOAT, gamma);
            EXPECT_EQ(session_.SI_SetProperty(&p), SI_OK);
        }
        ScanRequest request;
        request.dpi = c.dpi;
        request.mode = c.mode;
        request.length = length;
        const bool scanned = session_.Scan(request, image, tone);
        EXPECT_EQ(session_.EjectError(), "");
        session_.Close();
        // The library scans: a start or a read that fails is a fault, whatever its code.
        EXPECT_TRUE(scanned) << session_.Error();
        return scanned;
    }

    ScanSession session_;
    std::string calFile_, backup_;
    bool aside_ = false;
};

class ChartFidelity : public CalibrationState, public ::testing::TestWithParam<FidelityCase> {
protected:
    void SetUp() override { CalibrationState::SetUp(); }
    void TearDown() override { CalibrationState::TearDown(); }

    // Scans the chart in a fresh open and measures it.
    void ScanChart(FidelityResult* result, const char* stage)
    {
        ScanImage image;
        ToneSettings tone;
        if (!ScanSheet("chart", GetParam(), kChartLength, &image, &tone))
            return;
        EXPECT_GT(image.height, GetParam().dpi * 8) << "the chart is 11 in long";
        auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
        ScanImage expected;
        *result = MeasureFidelity(image, *chart, tone, &expected);
        EXPECT_TRUE(result->valid) << result->note;
        if (result->valid && std::string(stage) == "calibrated" &&
            (result->psnr < kLeastPsnr || result->toneFittedPsnr < kLeastFittedPsnr)) {
            // A calibrated scan that falls short: what was scanned and what was expected, beside
            // the test program, to look at.
            const std::string base = std::string("fidelity-") + GetParam().name + "-" + stage;
            std::string error;
            WriteImageFile(image, base + "-scan.bmp", ImageFormat::Bmp, &error);
            WriteImageFile(expected, base + "-expected.bmp", ImageFormat::Bmp, &error);
            std::printf("[ fidelity ] %s: see %s-scan.bmp and %s-expected.bmp\n", stage, base.c_str(), base.c_str());
        }
    }
};

TEST_P(ChartFidelity, CalibratedScanReproducesTheChartAndUncalibratedDoesNot)
{
    FidelityResult raw, calibrated;
    ScanChart(&raw, "uncalibrated");
    if (HasFailure())
        return;
    CalibrateOnTheSheet();
    if (HasFailure())
        return;
    ScanChart(&calibrated, "calibrated");
    if (HasFailure())
        return;

    std::printf("[ fidelity ] %s: calibrated %.1f dB, %.1f dB tone-fitted (sheet at %d lines, %d pixels, %.1f %% left "
                "out as finer than the resolution holds); uncalibrated %.1f dB, %.1f dB tone-fitted; target 35 dB\n",
                GetParam().name, calibrated.psnr, calibrated.toneFittedPsnr, calibrated.shiftY, calibrated.shiftX,
                calibrated.leftOut * 100, raw.psnr, raw.toneFittedPsnr);
    EXPECT_GE(calibrated.psnr, kLeastPsnr);
    EXPECT_GE(calibrated.toneFittedPsnr, kLeastFittedPsnr) << "per-pixel errors left after calibration";
    EXPECT_LE(raw.toneFittedPsnr, kMostUncalibratedFittedPsnr) << "the sensor is too even to show what calibration mends";
    EXPECT_GE(calibrated.psnr, raw.psnr + kLeastGain) << "calibration does not make the chart measurably better";
}

INSTANTIATE_TEST_SUITE_P(Chart, ChartFidelity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FidelityCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Each channel's column means over the white sheet's rows, the outer quarter inch of each end of
// the sheet against its middle inch: the largest shortfall of an end, relative to the middle.
double WhiteSpread(const ScanImage& image)
{
    const int channels = image.mode == ScanMode::Color ? 3 : 1;
    const double left = (8.64 - 8.5) / 2;  // the sheet's edge on the sensor line, inches
    const int dpi = image.dpi;
    const int inset = dpi / 20;             // clear of the sheet's edge
    const int band = dpi / 4;
    const int l0 = int((left - image.xOffset / double(dpi)) * dpi) + inset;
    const int r1 = int((left + 8.5 - image.xOffset / double(dpi)) * dpi) - inset;
    const int m0 = (l0 + r1) / 2 - dpi / 2;
    // Rows well on the sheet: it starts about 0.42 in into the scan.
    const int y0 = dpi * 7 / 10, y1 = std::min(image.height, dpi * 17 / 10);
    auto mean = [&](int x0, int x1, int c) {
        double sum = 0.0;
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
                sum += image.Sample8(x, y, c);
        return n ? sum / double(n) : 0.0;
    };
    double worst = 0.0;
    for (int c = 0; c < channels; ++c) {
        const double middle = mean(m0, m0 + dpi, c);
        for (double end : {mean(l0, l0 + band, c), mean(r1 - band, r1, c)})
            worst = std::max(worst, std::abs(middle - end) / middle);
    }
    return worst;
}

class WhiteSheet : public CalibrationState, public ::testing::Test {
protected:
    void SetUp() override { CalibrationState::SetUp(); }
    void TearDown() override { CalibrationState::TearDown(); }
};

// With gamma 1, so the figures are the sensor's own.
TEST_F(WhiteSheet, ColumnsFallOffTowardTheEndsUntilCalibrated)
{
    const FidelityCase c{300, ScanMode::Color, "300dpiColour"};
    ScanImage image;
    ASSERT_TRUE(ScanSheet("white", c, 2.0, &image, nullptr, 1.0f));
    const double raw = WhiteSpread(image);
    CalibrateOnTheSheet();
    if (HasFailure())
        return;
    Sim("reset");
    ASSERT_TRUE(ScanSheet("white", c, 2.0, &image, nullptr, 1.0f));
    const double calibrated = WhiteSpread(image);
    std::printf("[ fidelity ] white sheet, ends against the middle: uncalibrated %.1f %%, calibrated %.2f %%\n",
                raw * 100, calibrated * 100);
    EXPECT_GE(raw, kLeastRawSpread);
    EXPECT_LE(calibrated, kMostCalibratedSpread);
}

}  // namespace
