// The whole calibration on the shipped model against the in-process simulated scanner and its
// built-in calibration sheet, through the library's pipeline as the exported function runs it:
// both sheet kinds, cancel, no sheet, and that a calibrated scan of white paper is even where
// an uncalibrated one shows the sensor's unevenness.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/pipeline/ImagePipeline.h"
#include "core/port/DeviceIOException.h"
#include "core/property/Property.h"
#include "core/scanner/Calibrator.h"
#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

// The model with its data folder in the temporary folder, so a save touches nothing else.
class CalibrationFolderQuarn : public Quarn {
public:
    void GetDataDirectory(std::string& folder) override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "QuarnCalibratorTest" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
    }
};

std::vector<int32_t> gSeen;
int32_t gStopAt = -1;

int32_t SIAPI Progress(int32_t percent)
{
    gSeen.push_back(percent);
    return percent == gStopAt ? 0 : 1;
}

class CalibratorSim : public ModelBench {
protected:
    void SetUp() override
    {
        gSeen.clear();
        gStopAt = -1;
        quarn_ = OpenModel<CalibrationFolderQuarn>();
        ASSERT_TRUE(quarn_);
        path_ = quarn_->GetCalibrationPath();
        DeleteFileA(path_.c_str());
        ASSERT_TRUE(GetImagePipeline().Open(quarn_.get()));
    }
    void TearDown() override
    {
        GetImagePipeline().Close();
        quarn_.reset();
        if (!path_.empty()) {
            DeleteFileA(path_.c_str());
            RemoveDirectoryA(path_.substr(0, path_.find_last_of('\\')).c_str());
        }
    }

    // As the exported function runs it: the pipeline's properties back to their defaults after.
    int32_t Calibrate(SIProgressCallback progress = &Progress)
    {
        const int32_t r = quarn_->GetCalibrator()->Calibrate(0, progress);
        GetImagePipeline().Reset();
        return r;
    }

    bool FileWritten() { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // Largest minus smallest band mean per channel across the middle of white paper at 300 dpi.
    std::vector<int32_t> WhiteSpread()
    {
        sim_.RemovePage();
        sim_.InsertBuiltinPage(quarnsim::BuiltinPage::White);
        ImagePipeline& pipeline = GetImagePipeline();
        pipeline.FindProperty(SI_PROP_X_RESOLUTION)->SetInt(300);
        pipeline.FindProperty(SI_PROP_COLOR_MODE)->SetInt(SI_COLOR_MODE_COLOR);
        const int32_t width = 2400;
        pipeline.FindProperty(SI_PROP_SCAN_WIDTH)->SetInt(width);
        pipeline.FindProperty(SI_PROP_SCAN_LENGTH)->SetInt(200);
        const uint32_t stride = uint32_t(pipeline.FindProperty(SI_PROP_WIDTH_IN_BYTES)->GetInt());
        std::vector<uint8_t> page(size_t(stride) * 200);
        EXPECT_TRUE(pipeline.Start());
        uint32_t total = 0;
        for (int idle = 0; total < 200 && idle < 20000;) {
            int32_t got = 0;
            const int32_t rc = pipeline.Read(page.data() + size_t(total) * stride, 200 - total, 0, &got);
            if (rc != SI_OK && rc != SI_END_OF_PAGE)
                break;
            total += uint32_t(got);
            if (rc == SI_END_OF_PAGE)
                break;
            idle = got == 0 ? idle + 1 : 0;
            if (got == 0)
                Sleep(1);
        }
        pipeline.End();
        EXPECT_EQ(total, 200u);
        std::vector<int32_t> spread(3, 0);
        if (total < 200)
            return spread;
        // Column means over 40 lines on the sheet (it starts 0.42 in into the scan) in bands of 50
        // columns: the sensor's noise and a weak pixel's column average out, the lamp's fall-off
        // and a missing shading do not.
        for (int c = 0; c < 3; ++c) {
            double lo = 255, hi = 0;
            for (int32_t x0 = 200; x0 + 50 <= width - 200; x0 += 50) {
                double sum = 0;
                for (uint32_t y = 160; y < 200; ++y)
                    for (int32_t x = x0; x < x0 + 50; ++x)
                        sum += page[size_t(y) * stride + size_t(x) * 3 + size_t(c)];
                const double mean = sum / (40 * 50);
                lo = std::min(lo, mean);
                hi = std::max(hi, mean);
            }
            spread[size_t(c)] = int32_t(hi - lo + 0.5);
        }
        pipeline.Reset();
        return spread;
    }

    std::unique_ptr<CalibrationFolderQuarn> quarn_;
    std::string path_;
};

TEST_F(CalibratorSim, CalibrationSheetEvensOutTheSensor)
{
    const std::vector<int32_t> before = WhiteSpread();
    sim_.RemovePage();
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Calibration);
    ASSERT_EQ(Calibrate(), Calibrator::kCalibrated);
    EXPECT_EQ(gSeen, (std::vector<int32_t>{6, 9, 16, 19, 22, 25, 28, 45, 60, 67, 84, 100}));
    EXPECT_TRUE(FileWritten());
    EXPECT_TRUE(quarn_->IsCalibrated());
    const std::vector<int32_t> after = WhiteSpread();
    // Uncalibrated, a channel may clip at white; the others show the pixels' own responses.
    EXPECT_GE(*std::max_element(before.begin(), before.end()), 8) << "uneven without calibration";
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(after[size_t(c)], 3) << "channel " << c << " after calibration";
}

TEST_F(CalibratorSim, WhiteSheetCalibratesWhiteOnly)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    EXPECT_EQ(Calibrate(), Calibrator::kCalibratedWhiteOnly);
    EXPECT_EQ(gSeen, (std::vector<int32_t>{6, 9, 28, 45, 67, 84, 100}));
    EXPECT_TRUE(FileWritten());
}

TEST_F(CalibratorSim, CancelLeavesNoFile)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Calibration);
    gStopAt = 100;
    EXPECT_EQ(Calibrate(), Calibrator::kCancelled);
    EXPECT_EQ(gSeen.back(), 100);
    EXPECT_FALSE(FileWritten());
}

TEST_F(CalibratorSim, NoSheetOrADarkOneFails)
{
    // No sheet: the backing plate must not pass for white paper.
    EXPECT_EQ(Calibrate(), Calibrator::kFailed);
    EXPECT_FALSE(FileWritten());

    // A dark sheet offers no white to set the gains on.
    std::string pnm = "P5\n850 600\n255\n";
    pnm.append(size_t(850) * 600, char(2));
    std::string error;
    ASSERT_TRUE(sim_.InsertPageFile(std::vector<uint8_t>(pnm.begin(), pnm.end()), 100.0, &error)) << error;
    try {
        EXPECT_EQ(Calibrate(), Calibrator::kFailed);
    } catch (const DeviceIOException& e) {
        ADD_FAILURE() << "device error " << e.GetCode() << " " << e.GetMessage();
    }
    EXPECT_FALSE(FileWritten());
}

}  // namespace
}  // namespace modeltest
