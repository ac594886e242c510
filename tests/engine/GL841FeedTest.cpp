// Motor timing: speed limits, slope tables, the fast-feed program, and paper feeds with the
// bound on their wait.
#include <gtest/gtest.h>

#include "core/api/QuarnLLD.h"
#include "tests/engine/GL841TestBench.h"

using namespace gl841test;

namespace {

struct FeedCase {
    const char* name;
    uint32_t dpi;
    uint32_t lines;
    float feedSpeed;
    uint32_t feedl;
    uint32_t entries;  // slope tables 4 and 5; 0: none uploaded
    uint16_t first;
    uint16_t target;   // last entry
};

// Steps = 1476.9231 steps per inch x lines / dpi, truncated. Under 9 steps a fixed ramp of g
// = (steps - 1) / 2 pairs: FEEDL = steps - 2g, period 12288 - 2668 g; fewer than 5 steps count
// as 5. From 9 steps FEEDL = steps - 8 and the period is the speed's, 2e6 units per second at
// 30 MHz / steps per inch / speed: 1354 at 1 in/s, 1934 at 0.7 in/s. Each ramp starts at the
// 1 in/s start speed (3333 units per 600th inch) and climbs by 0.025 in/s.
const FeedCase kFeeds[] = {
    {"no feed", 300, 0, 0.7f, 0, 0, 0, 0},
    // 2 steps, raised to 5: g = 2, FEEDL 1, period 6952, slower than the start: two entries.
    {"2 steps raised to 5", 600, 1, 0.7f, 1, 2, 6952, 6952},
    // 7 steps: g = 3, FEEDL 1, period 4284.
    {"7 steps", 600, 3, 0.7f, 1, 2, 4284, 4284},
    // 8 steps: g = 3, FEEDL 2.
    {"8 steps", 1200, 7, 0.7f, 2, 2, 4284, 4284},
    // 9 steps: FEEDL 1, period 1934; 29 ramp entries to 1.7 in/s, then the target: 30.
    {"9 steps", 600, 4, 0.7f, 1, 30, 3333, 1934},
    // The eject: 1400 lines at 100 dpi = 20676 steps, FEEDL 20668.
    {"eject at 1 in/s", 100, 1400, 1.0f, 20668, 60, 3333, 1354},
    // Speed 0 runs at the feed-rate minimum (0.02066 in/s), period 65535, no ramp.
    {"eject at speed 0", 100, 1400, 0.0f, 20668, 2, 65535, 65535},
    // 100 in/s would need a ramp of 10000 entries; the table holds 256 and ends at the target.
    {"eject at 100 in/s", 100, 1400, 100.0f, 20668, 256, 3333, 13},
};

class GL841Feed : public ::testing::TestWithParam<FeedCase> {};

void PrintTo(const FeedCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

TEST_P(GL841Feed, FastFeedProgramAndTables)
{
    const FeedCase& c = GetParam();
    Bench b;
    b.Up();
    b.chip.SetXResolution(c.dpi);
    b.chip.SetFeedLength(c.lines);
    b.chip.SetFeedSpeed(c.feedSpeed);
    b.chip.SetScanSpeed(1.0f);
    b.chip.SetStartSpeed(1.0f);
    b.chip.SetDirection(true);
    b.chip.StartFeed();

    EXPECT_EQ(b.Field(hw::field::FEEDL), c.feedl);
    EXPECT_EQ(b.Field(hw::field::FASTFED), 1u) << "a feed always runs fast";
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 1u);
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
    EXPECT_EQ(b.Field(hw::field::MTRREV), 0u);
    EXPECT_EQ(b.Field(hw::field::FMOVNO) * 2, c.entries);
    EXPECT_EQ(b.Field(hw::field::FMOVDEC) * 2, c.entries);
    if (c.entries > 0) {
        for (int table = 4; table <= 5; ++table) {
            const std::vector<uint16_t> ramp = b.SlopeTable(table, c.entries);
            EXPECT_EQ(ramp.front(), c.first) << "table " << table;
            EXPECT_EQ(ramp.back(), c.target) << "table " << table;
            for (size_t i = 1; i < ramp.size(); ++i)
                EXPECT_LE(ramp[i], ramp[i - 1]) << "table " << table << " entry " << i;
        }
    }
    // Nothing past a table's 256 entries: table 5 is the last, its room beyond stays empty.
    const uint32_t table5 = 0x8000 + 4 * hw::kSlopeTableWords;
    for (uint32_t w = 256; w < hw::kSlopeTableWords; ++w)
        ASSERT_EQ(b.sim.RamWord(table5 + w), 0u) << "word " << w;

    b.chip.FinishFeed();
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    EXPECT_EQ(b.Field(hw::field::MTRREV), 0u);
    EXPECT_EQ(b.Field(hw::field::FEEDL), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, GL841Feed, ::testing::ValuesIn(kFeeds),
                         [](const ::testing::TestParamInfo<FeedCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(GL841FeedMove, AFeedMovesTheSheetItsStepsAndBackwards)
{
    Bench b;
    b.Up();
    b.sim.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    b.chip.SetXResolution(100);
    b.chip.SetFeedLength(100);  // one inch: 1476 steps, FEEDL 1468 + the 8 ramp steps
    b.chip.SetFeedSpeed(1.0f);
    b.chip.SetScanSpeed(1.0f);
    b.chip.SetStartSpeed(1.0f);
    b.chip.SetDirection(true);
    const int64_t before = b.sim.MotorSteps();
    b.chip.StartFeed();
    while (b.chip.IsMotorBusy()) {
    }
    b.chip.FinishFeed();
    EXPECT_EQ(b.sim.MotorSteps() - before, 1476);

    b.chip.SetDirection(false);
    b.chip.StartFeed();
    EXPECT_EQ(b.Field(hw::field::MTRREV), 1u);
    while (b.chip.IsMotorBusy()) {
    }
    b.chip.FinishFeed();
    EXPECT_EQ(b.sim.MotorSteps(), before);
    EXPECT_EQ(b.Field(hw::field::MTRREV), 0u);
}

TEST(GL841FeedMove, AMotorThatNeverStopsEndsTheWaitWithADeviceError)
{
    Bench b;
    b.Up();
    b.chip.SetFeedWaitLimit(200);
    b.chip.SetXResolution(100);
    b.chip.SetFeedLength(1400);
    b.chip.SetFeedSpeed(1.0f);
    b.chip.SetDirection(true);
    b.chip.StartFeed();
    b.port.motorStuck = true;
    try {
        b.chip.FinishFeed();
        ADD_FAILURE() << "the wait did not end with an error";
    } catch (const DeviceIOException& e) {
        EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
    }
    EXPECT_GE(b.port.statusReads, 2);
    // The motor is switched off before the error is reported.
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    EXPECT_EQ((b.sim.PeekRegister(0x01) >> 6) & 1, 0);  // DOGENB
}

TEST(GL841FeedMove, TheWaitBoundCoversTheLongestSheetAtTheSlowestSpeed)
{
    Bench b;
    b.Up();
    // 14 inches at 0.02066 in/s take 677.5 s; the bound allows twice that, and is finite.
    const uint32_t limit = b.chip.ComputedFeedWaitLimit();
    EXPECT_GE(limit, 677500u);
    EXPECT_LE(limit, 3600000u);

    Bench noMotor;
    noMotor.chip.Initialize();
    const uint32_t without = noMotor.chip.ComputedFeedWaitLimit();
    EXPECT_GT(without, 0u);
    EXPECT_LE(without, 3600000u);
}

TEST(GL841FastFeed, FastModeOnlyForLongFeedsFasterThanTheScan)
{
    struct Case {
        uint32_t lines;
        float feedSpeed;
        float scanSpeed;
        uint32_t fastfed;
    };
    const Case cases[] = {{100, 2.0f, 1.0f, 0}, {101, 2.0f, 1.0f, 1}, {101, 1.0f, 1.0f, 0}, {101, 0.5f, 1.0f, 0}};
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        b.chip.SetXResolution(300);
        b.chip.SetColorMode(1);
        b.chip.SetBitsPerPixel(8);
        b.chip.SetPixelsPerLine(2550);
        b.chip.SetLineCount(10);
        b.chip.SetStartPixel(0);
        b.chip.SetDirection(true);
        b.chip.SetStartSpeed(1.0f);
        b.chip.SetFeedLength(c.lines);
        b.chip.SetFeedSpeed(c.feedSpeed);
        b.chip.SetScanSpeed(c.scanSpeed);
        ASSERT_TRUE(b.chip.StartScan());
        EXPECT_EQ(b.Field(hw::field::FASTFED), c.fastfed) << c.lines << " lines at " << c.feedSpeed;
        // 101 lines at 300 dpi: 497 steps, FEEDL 489; 100 lines: 492, FEEDL 484.
        EXPECT_EQ(b.Field(hw::field::FEEDL), c.lines == 100 ? 484u : 489u);
    }
}

TEST(GL841Speeds, LimitsFromClockMotorAndLinePeriod)
{
    Bench b;
    b.Up();
    // 30 MHz / 1476.9231 / 983025 = 0.02066; 30 MHz / dpi / 983025 for the dpi term.
    EXPECT_NEAR(b.chip.GetMinSpeed(75), 0.40691f, 1e-4f);
    EXPECT_NEAR(b.chip.GetMinSpeed(300), 0.10173f, 1e-4f);
    EXPECT_NEAR(b.chip.GetMinSpeed(1800), 0.020663f, 1e-5f);
    EXPECT_NEAR(b.chip.GetMinSpeed(0), 0.020663f, 1e-5f) << "no division by a resolution of 0";
    // 30 MHz / 1476.9231 / (5231 x 15) = 0.25888.
    EXPECT_NEAR(b.chip.GetMaxSpeed(), 0.25888f, 1e-4f);

    Bench noMotor;
    EXPECT_EQ(noMotor.chip.GetMaxSpeed(), 0.0f);
    EXPECT_NEAR(noMotor.chip.GetMinSpeed(300), 0.10173f, 1e-4f);
}

TEST(GL841Speeds, LinePeriodIsOddAndInRangeForEverySpeedAndResolution)
{
    Bench b;
    b.Up();
    b.chip.SetFeedLength(0);
    b.chip.SetStartSpeed(1.0f);
    for (uint16_t dpi : {75, 100, 150, 200, 300, 400, 500, 600}) {
        for (float speed : {-1.0f, 0.0f, 0.05f, 0.3f, 1.0f, 2.75f, 50.0f}) {
            for (uint8_t bits : {8, 24}) {
                b.chip.SetScanSpeed(speed);
                b.chip.SetXResolution(dpi);
                b.chip.SetupLinePeriodAndSlopes(dpi, bits);
                const uint32_t period = b.Field(hw::field::LPERIOD);
                EXPECT_EQ(period % 2, 1u) << dpi << " dpi " << speed << " in/s";
                EXPECT_LE(b.Field(hw::field::STEPNO), 128u) << dpi << " dpi " << speed << " in/s";
            }
        }
    }
}

TEST(GL841Speeds, SlopeTableNumbersOutsideOneToFiveSendNothing)
{
    Bench b;
    b.Up();
    b.port.writes.clear();
    EXPECT_FALSE(b.chip.UploadSlopeTable(0, 1354));
    EXPECT_FALSE(b.chip.UploadSlopeTable(6, 1354));
    EXPECT_TRUE(b.port.writes.empty());
    // A target period of 0 is taken as the shortest period, not divided by.
    EXPECT_TRUE(b.chip.UploadSlopeTable(1, 0));
    EXPECT_EQ(b.Field(hw::field::STEPNO), 128u);
    EXPECT_EQ(b.SlopeTable(1, 256).back(), 1u);
}
