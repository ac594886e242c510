// Pages through Wine's source manager: the test application drives the installed data source
// against the simulated scanner in each transfer mode, and the image it receives is compared with
// the same sheet read straight from the driver library with the settings the data source sends.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "sim/control/SimControl.h"
#include "tests/scan/CalibrationFileKeeper.h"
#include "tests/twain_ds/SourceManagerSupport.h"

namespace {

using twaintest::BinFolder;
using twaintest::RunApp;

using twaintest::Image;
using twaintest::ReadBmp;
using twaintest::ReadDirect;

// The letter frame the data source sends by default (1/100 inch: top, left, bottom, right).
constexpr int kLetterFrame[4] = {0, 0, 1100, 850};

class ThroughSourceManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(twaintest::ReadyForSourceManager());
    }
    void TearDown() override { quarnsim::SimCommand("reset"); }

    // The machine's own calibration stays as it was; this case calibrates afresh.
    scantest::CalibrationFileKeeper calibration_;
};

TEST_P(ThroughSourceManager, PageMatchesTheScannersLines)
{
    const int dpi = 200;
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    std::string bmp = BinFolder() + "\\twainapp-" + GetParam() + ".bmp";
    DeleteFileA(bmp.c_str());
    std::string output;
    int code = RunApp(GetParam(), std::string("--xfer ") + GetParam() + " --mode gray --dpi " + std::to_string(dpi) + " --out \"" +
                          bmp + "\"",
                      &output);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("source 0 \"Quarn\" by \"Mirovant Corporation\""), std::string::npos) << output;
    EXPECT_NE(output.find("event 0x0101 (transfer ready)"), std::string::npos) << output;
    EXPECT_NE(output.find("end of transfer -> SUCCESS, 0 pending"), std::string::npos) << output;
    Image got;
    ASSERT_TRUE(ReadBmp(bmp, got)) << bmp;

    Image want;
    ASSERT_TRUE(twaintest::ReadTheChartDirect(dpi, kLetterFrame, want));

    ASSERT_EQ(got.bits, 8);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.width, 1700);
    int differing = 0;
    int firstRow = -1;
    for (int y = 0; y < got.height; ++y) {
        if (std::memcmp(&got.rows[size_t(y) * got.stride], &want.rows[size_t(y) * want.stride], size_t(got.width)) != 0) {
            if (firstRow < 0) firstRow = y;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "first differing row " << firstRow;
    DeleteFileA(bmp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Transfers, ThroughSourceManager, ::testing::Values("native", "file", "memory"));

}  // namespace
