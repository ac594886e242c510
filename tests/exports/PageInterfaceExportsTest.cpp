// The page-level functions as a front end binds them: QUARNLLD.DLL loaded by name, all 18 bound
// by their plain names (or the fixture fails) and called through their pointer types, so a wrong calling convention
// or a missing export shows here on both architectures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/api/QuarnIO.h"
#include "tests/helpers/IOFunctions.h"

namespace {

// The bound entry points are the fixture's own members.
class PageDll : public ::testing::Test, protected testio::IOFunctions {
protected:
    void SetUp() override
    {
        ASSERT_EQ(testio::BindIOFunctions(lib_, "QUARNLLD.DLL", *this), quarn::client::BoundLibrary::Result::Bound)
            << "error " << lib_.LoadError() << ", missing " << lib_.MissingExport();
    }
    void TearDown() override { lib_.Free(); }

    quarn::client::BoundLibrary lib_;
};

TEST_F(PageDll, EveryPageFunctionIsExportedUndecorated)
{
    // The fixture bound all of them.
    EXPECT_EQ(testio::kIOCount, 18u);
    EXPECT_EQ(sizeof(ScanSettings), 86u);
}

TEST_F(PageDll, WithoutAScannerEveryCallFailsCleanly)
{
    ASSERT_NE(IO_AdjustChannelValue, nullptr);
    ScanSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.mode = IO_MODE_GRAY;
    settings.dpi = 100;
    settings.right = 100;
    settings.bottom = 100;
    int32_t width = -5, length = -5;
    uint8_t block[256];
    int16_t end = 9;
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"IO_OpenInterface", [&] { return IO_OpenInterface("NoSuchScanner"); }, SI_ERR_UNKNOWN_SCANNER},
        {"IO_HasScanner", [&] { return IO_HasScanner("NoSuchScanner"); }, 0},
        {"IO_CloseInterface", [&] { return IO_CloseInterface(); }, SI_ERR_NOT_OPEN},
        {"IO_StartScan", [&] { return IO_StartScan(); }, 0},
        {"IO_GetPageDimension", [&] { return IO_GetPageDimension(&settings, &width, &length); }, 0},
        {"IO_StartScanPage", [&] { return IO_StartScanPage(&settings, &width, &length); }, 0},
        {"IO_GetImageBlock", [&] { return int32_t(IO_GetImageBlock(block, 2, &end, 0, 0)); }, -1},
        {"IO_EndScanPage", [&] { return IO_EndScanPage(); }, SI_ERR_NOT_OPEN},
        {"IO_CalibrateScanner", [&] { return IO_CalibrateScanner(0); }, 0},
        {"IO_IsCalibrationNeeded", [&] { return IO_IsCalibrationNeeded(); }, 1},
        {"IO_IsButtonOn", [&] { return IO_IsButtonOn() & 0xFF; }, 0},
        {"IO_IsPaperOn", [&] { return IO_IsPaperOn() & 0xFF; }, 0},
        {"IO_FeedPage", [&] { return IO_FeedPage(); }, 0},
        {"IO_Clean", [&] { return IO_Clean(); }, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
    EXPECT_EQ(width, -5);
    EXPECT_EQ(length, -5);
    IO_EndScan();
}

TEST_F(PageDll, HardwareCheckAndToneTableThroughTheDll)
{
    ASSERT_NE(IO_HardwareCheck, nullptr);
    // Each buffer fits its expected text and terminator exactly: "Release" takes 8 bytes, "USB"
    // and "---" take 4, "1" and "0" take 2.
    char a[8], b[4], c[4], d[2], e[2];
    // Started at 1 so that the zero sum below cannot come from values left untouched.
    int16_t x = 1, y = 1, z = 1;
    EXPECT_EQ(IO_HardwareCheck(a, b, c, d, e, &x, &y, &z), 1);
    EXPECT_STREQ(a, "Release");
    EXPECT_STREQ(b, "USB");
    EXPECT_STREQ(c, "---");
    EXPECT_STREQ(d, "1");
    EXPECT_STREQ(e, "0");
    EXPECT_EQ(x + y + z, 0);

    // Neutral settings give the identity; a raised shadow clips the dark end.
    uint8_t table[256];
    IO_AdjustChannelValue(table, 0, 0, 2, 255, 0);
    // The tolerance of 1 leaves room for rounding in the table.
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(table[i], i, 1) << i;
    // With the shadow at 64, inputs 0 and 64 both map to 0 while 255 stays at 255, so the 191
    // steps above the shadow cover the full output range.
    IO_AdjustChannelValue(table, 0, 0, 2, 255, 64);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[64], 0);
    EXPECT_EQ(table[255], 255);
    // Starts at 1 because each entry is compared with the one before; equal neighbours are
    // allowed, as in the clipped dark end.
    for (int i = 1; i < 256; ++i)
        ASSERT_GE(table[i], table[i - 1]) << i;
}

}  // namespace
