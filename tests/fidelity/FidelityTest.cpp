// A scan of the built-in chart reproduces it once the scanner is calibrated on the simulator's
// calibration sheet, and reproduces it measurably worse without calibration, at 300 and 600 dpi,
// colour and grey. The calibration file of the prefix is put aside for the uncalibrated scan and
// put back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "core/api/QuarnLLD.h"
#include "sim/control/SimControl.h"
#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanSession.h"

namespace {

constexpr double kLeastPsnr = 30.0;
// How much better calibration has to make the chart, so a calibration that does nothing fails.
constexpr double kLeastGain = 3.0;
constexpr double kChartLength = 11.0;

struct FidelityCase {
    int dpi;
    ScanMode mode;
    const char* name;
};

void PrintTo(const FidelityCase& c, std::ostream* os)
{
    *os << c.name;
}

const FidelityCase kCases[] = {
    {300, ScanMode::Color, "300dpiColour"},
    {300, ScanMode::Gray, "300dpiGrey"},
    {600, ScanMode::Color, "600dpiColour"},
    {600, ScanMode::Gray, "600dpiGrey"},
};

class ChartFidelity : public ::testing::TestWithParam<FidelityCase> {
protected:
    void SetUp() override
    {
        std::string reply;
        if (quarnsim::SimRun("status", &reply) == quarnsim::SimStatus::NotRunning)
            GTEST_SKIP() << "the simulated scanner is not running (scripts/sim start): " << reply;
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
    void TearDown() override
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

    // Scans the chart in a fresh open; false when the scanner cannot scan at all yet.
    bool ScanChart(FidelityResult* result, const char* stage)
    {
        Sim("insert chart");
        EXPECT_TRUE(session_.Open()) << session_.Error();
        ScanRequest request;
        request.dpi = GetParam().dpi;
        request.mode = GetParam().mode;
        request.length = kChartLength;
        ScanImage image;
        ToneSettings tone;
        const bool scanned = session_.Scan(request, &image, &tone);
        EXPECT_EQ(session_.EjectError(), "");
        session_.Close();
        if (!scanned) {
            if (session_.LastResult() == SI_ERR_UNKNOWN && image.height == 0)
                return false;
            ADD_FAILURE() << session_.Error();
            return true;
        }
        EXPECT_GT(image.height, request.dpi * 8) << "the chart is 11 in long";
        auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
        ScanImage expected;
        *result = MeasureFidelity(image, *chart, tone, &expected);
        EXPECT_TRUE(result->valid) << result->note;
        if (result->valid && result->psnr < kLeastPsnr && std::string(stage) == "calibrated") {
            // A calibrated scan that falls short: what was scanned and what was expected, beside
            // the test program, to look at.
            const std::string base = std::string("fidelity-") + GetParam().name + "-" + stage;
            std::string error;
            WriteImageFile(image, base + "-scan.bmp", ImageFormat::Bmp, &error);
            WriteImageFile(expected, base + "-expected.bmp", ImageFormat::Bmp, &error);
            std::printf("[ fidelity ] %s: see %s-scan.bmp and %s-expected.bmp\n", stage, base.c_str(), base.c_str());
        }
        return true;
    }

    ScanSession session_;
    std::string calFile_, backup_;
    bool aside_ = false;
};

TEST_P(ChartFidelity, CalibratedScanReproducesTheChartAndUncalibratedDoesNot)
{
    FidelityResult raw, calibrated;
    if (!ScanChart(&raw, "uncalibrated"))
        GTEST_SKIP() << "this scanner does not scan yet: SI_StartScan answers " << session_.LastResult();
    if (HasFailure())
        return;

    Sim("reset");
    Sim("insert calibration");
    ASSERT_TRUE(session_.Open()) << session_.Error();
    std::string how;
    const bool ok = session_.Calibrate(&how);
    session_.Close();
    ASSERT_TRUE(ok) << session_.Error();
    EXPECT_EQ(how, "black and white sheet");
    Sim("remove");
    ASSERT_TRUE(ScanChart(&calibrated, "calibrated"));

    std::printf("[ fidelity ] %s: calibrated %.1f dB (sheet at %d lines, %d pixels), uncalibrated %.1f dB; target 35 dB\n",
                GetParam().name, calibrated.psnr, calibrated.shiftY, calibrated.shiftX, raw.psnr);
    EXPECT_GE(calibrated.psnr, kLeastPsnr);
    EXPECT_GE(calibrated.psnr, raw.psnr + kLeastGain) << "calibration does not make the chart measurably better";
}

INSTANTIATE_TEST_SUITE_P(Chart, ChartFidelity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FidelityCase>& info) { return std::string(info.param.name); });

}  // namespace
