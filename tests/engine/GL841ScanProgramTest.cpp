// The register program of a scan start as it reaches the simulated chip, for settings across
// modes, resolutions, sample widths and the edges of the scan area.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/engine/GL841TestBench.h"

using namespace gl841test;

namespace {

enum Mode { kLineArt = 0, kGray = 1, kColour = 2 };

struct ScanCase {
    const char* name;
    int mode;
    uint32_t dpi;
    uint32_t bits;
    uint32_t startPixel;
    uint32_t pixels;
    uint32_t lines;
    float speed;
    int threshold;
    // What the chip must hold afterwards.
    uint32_t clock;
    uint32_t expdmy;
    uint32_t strpixel;
    uint32_t endpixel;
    uint32_t lincnt;
    uint32_t dpiset;
    uint32_t aveenb;
    uint32_t lperiod;
    uint32_t slopeEntries;  // slope table 1, from STEPNO
    uint32_t slopeTarget;   // its last entry
    uint32_t expr, expg, expb;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

// Arithmetic of the rows, the scanner's 600-dpi 5184-pixel sensor, 27 dummy pixels, a line of
// 5231 pixels and the motor's 1476.9231 steps per inch:
// - gray 300: 300 lines/s x 5231 x 15 = 23539500 < 30 MHz. EXPDMY = 30e6 x 25 us / 15 = 50.
//   STRPIXEL 27 + 0, ENDPIXEL 27 + 2550 x 2 = 5127, LINCNT 3300 + 2. 2e6 units per inch at
//   1 in/s: LPERIOD 2e6 / 300 = 6666, made odd 6667; slope target 2e6 / 1476.9231 = 1354,
//   ramp from 1 in/s by 0.025 to 2.4618 in/s: 60 entries (STEPNO 30).
// - colour 300: 900 lines/s x 5231 x 15 = 70618500, above 30 MHz: 40 MHz, EXPDMY 66, LINCNT
//   (100 + 2) x 3, LPERIOD 2666666.75 / 300 / 3 = 2962 -> 2963, target 1806.
// - line art 150 from pixel 75: start 75 x 4 = 300, STRPIXEL 327; 1200 wide x 4 = 4800,
//   ENDPIXEL 5127; LINCNT 20 + 10.
// - gray 400: ratio 1.5 does not average (AVEENB 0); 400 x 5231 x 15 = 31386000: 40 MHz.
// - gray 300 at 0 in/s: the slowest speed the 16-bit line period allows, 30e6 / 300 / 983025
//   = 0.10173 in/s: LPERIOD 65535, target 13312, above the start period: a 2-entry table.
// - gray 300, 2600 wide: 5200 sensor pixels exceed 5184, the line counts twice: 300 x 10415
//   x 15 = 46867500: 40 MHz.
// Exposure at 100 %: 1e9 / 366.6667 - 30000 = 2697272 ns, 5394 units at 30 MHz and 7192 at
// 40 MHz. Colour: EXPDMY + units. Gray (all three LEDs, a third each, one after another):
// 50 + 1797.998 = 1847, + 1797.998 = 3644, + 1797.998 = 5441 at 30 MHz; 2463, 4860, 7257 at 40.
const ScanCase kScans[] = {
    {"gray 300 dpi letter", kGray, 300, 8, 0, 2550, 3300, 1.0f, 128,
     30000000, 50, 27, 5127, 3302, 300, 1, 6667, 60, 1354, 1847, 3644, 5441},
    {"colour 300 dpi", kColour, 300, 24, 0, 2550, 100, 1.0f, 128,
     40000000, 66, 27, 5127, 306, 300, 1, 2963, 60, 1806, 7258, 7258, 7258},
    {"colour 600 dpi full width", kColour, 600, 24, 0, 5184, 10, 1.0f, 128,
     40000000, 66, 27, 5211, 36, 600, 1, 1481, 60, 1806, 7258, 7258, 7258},
    {"colour 75 dpi at the right edge", kColour, 75, 24, 600, 48, 5, 1.0f, 128,
     30000000, 50, 4827, 5211, 21, 75, 1, 8889, 60, 1354, 5444, 5444, 5444},
    {"line art 600 dpi threshold 255", kLineArt, 600, 1, 0, 5184, 50, 1.0f, 255,
     40000000, 66, 27, 5211, 60, 600, 1, 4445, 60, 1806, 2463, 4860, 7257},
    {"line art 150 dpi threshold 1", kLineArt, 150, 1, 75, 1200, 20, 1.0f, 1,
     30000000, 50, 327, 5127, 30, 150, 1, 13333, 60, 1354, 1847, 3644, 5441},
    {"gray 400 dpi 16 bits", kGray, 400, 16, 0, 3400, 10, 1.0f, 128,
     40000000, 66, 27, 5127, 12, 400, 0, 6667, 60, 1806, 2463, 4860, 7257},
    {"gray 75 dpi full width one line", kGray, 75, 8, 0, 648, 1, 1.0f, 128,
     30000000, 50, 27, 5211, 3, 75, 1, 26667, 60, 1354, 1847, 3644, 5441},
    {"gray 300 dpi at speed 0", kGray, 300, 8, 0, 2550, 100, 0.0f, 128,
     30000000, 50, 27, 5127, 102, 300, 1, 65535, 2, 13312, 1847, 3644, 5441},
    {"gray 300 dpi wider than the sensor", kGray, 300, 8, 0, 2600, 100, 1.0f, 128,
     40000000, 66, 27, 5227, 102, 300, 1, 8889, 60, 1806, 2463, 4860, 7257},
};

class GL841ScanProgram : public ::testing::TestWithParam<ScanCase> {};

void Program(Bench& b, const ScanCase& c)
{
    b.chip.SetXResolution(c.dpi);
    b.chip.SetColorMode(c.mode);
    b.chip.SetStartPixel(c.startPixel);
    b.chip.SetFeedLength(0);
    b.chip.SetBitsPerPixel(c.bits);
    b.chip.SetDirection(true);
    b.chip.SetThreshold(c.threshold);
    b.chip.SetFeedSpeed(0.7f);
    b.chip.SetScanSpeed(c.speed);
    b.chip.SetStartSpeed(1.0f);
    b.chip.SetLineCount(c.lines);
    b.chip.SetPixelsPerLine(c.pixels);
}

}  // namespace

TEST_P(GL841ScanProgram, ChipHoldsTheProgramOfTheSettings)
{
    const ScanCase& c = GetParam();
    Bench b;
    b.Up();
    Program(b, c);
    ASSERT_TRUE(b.chip.StartScan());

    EXPECT_EQ(b.sim.ClockHz(), c.clock);
    EXPECT_EQ(b.Field(hw::field::EXPDMY), c.expdmy);
    EXPECT_EQ(b.Field(hw::field::STRPIXEL), c.strpixel);
    EXPECT_EQ(b.Field(hw::field::ENDPIXEL), c.endpixel);
    EXPECT_EQ(b.Field(hw::field::LINCNT), c.lincnt);
    EXPECT_EQ(b.Field(hw::field::DPISET), c.dpiset);
    EXPECT_EQ(b.Field(hw::field::AVEENB), c.aveenb);
    EXPECT_EQ(b.Field(hw::field::LINEART), c.mode == kLineArt ? 1u : 0u);
    EXPECT_EQ(b.Field(hw::field::LEDADD), c.mode == kColour ? 0u : 1u);
    EXPECT_EQ(b.Field(hw::field::LPERIOD), c.lperiod);
    EXPECT_EQ(b.Field(hw::field::EXPR), c.expr);
    EXPECT_EQ(b.Field(hw::field::EXPG), c.expg);
    EXPECT_EQ(b.Field(hw::field::EXPB), c.expb);
    // FILTER (0x04 bits 2-3) and REG87_B4 follow colour.
    EXPECT_EQ((b.sim.PeekRegister(0x04) >> 2) & 3, c.mode == kColour ? 0 : 1);
    EXPECT_EQ((b.sim.PeekRegister(0x87) >> 4) & 1, c.mode == kColour ? 1 : 0);
    if (c.mode == kLineArt) {
        EXPECT_EQ(b.Field(hw::field::BWHI), uint32_t(std::min(c.threshold + 1, 255)));
        EXPECT_EQ(b.Field(hw::field::BWLOW), uint32_t(std::max(c.threshold - 1, 0)));
    }

    // The three scan tables are the same ramp; the count is even and ends at the target.
    for (const hw::Field& stepField : {hw::field::STEPNO, hw::field::FASTNO, hw::field::FSHDEC}) {
        EXPECT_EQ(b.Field(stepField) * 2, c.slopeEntries);
    }
    for (int table = 1; table <= 3; ++table) {
        const std::vector<uint16_t> ramp = b.SlopeTable(table, c.slopeEntries);
        EXPECT_EQ(ramp.back(), c.slopeTarget) << "table " << table;
        EXPECT_GE(ramp.front(), ramp.back()) << "table " << table;
    }

    // Started: motor power, scan and motor start at once after the program.
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 1u);
    EXPECT_EQ(b.Field(hw::field::SCAN), 1u);
    EXPECT_EQ(b.Field(hw::field::BACKSCAN), 0u);
    EXPECT_EQ(b.Field(hw::field::LAMPPWR), 1u);
    EXPECT_EQ(b.Field(hw::field::DVDSET), 0u) << "no shading stored yet";
    EXPECT_EQ(b.Field(hw::field::FEEDL), 0u);
    EXPECT_EQ(b.Field(hw::field::FASTFED), 0u);
    const quarnsim::MotorProgram program = b.sim.LastProgram();
    EXPECT_TRUE(program.valid);
    EXPECT_TRUE(program.scan);
}

INSTANTIATE_TEST_SUITE_P(Settings, GL841ScanProgram, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(GL841ScanStart, TheStoredLineCountGrowsAtEveryStart)
{
    Bench b;
    b.Up();
    Program(b, kScans[0]);
    ASSERT_TRUE(b.chip.StartScan());
    b.chip.StopScan();
    // The scanner sets the count before every scan; without that the extra lines add up.
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::LINCNT), 3304u);
}

TEST(GL841ScanStart, DirectionLampAndMotorPowerFollowTheSwitches)
{
    Bench b;
    b.Up();
    Program(b, kScans[0]);
    b.chip.SetDirection(false);
    b.chip.SetMotorPower(false);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::BACKSCAN), 1u);
    EXPECT_EQ(b.Field(hw::field::MTRREV), 0u);
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    b.chip.StopScan();

    // All three exposures at 0 keep the lamp off, as does the lamp switch.
    for (int ch = 0; ch < 3; ++ch)
        ASSERT_TRUE(b.chip.SetExposurePercent(ch, 0));
    b.chip.SetLineCount(10);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::LAMPPWR), 0u);
    b.chip.StopScan();

    ASSERT_TRUE(b.chip.SetExposurePercent(1, 50));
    b.chip.SetLampEnabled(false);
    b.chip.SetLineCount(10);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::LAMPPWR), 0u);
}

TEST(GL841ScanStart, NothingIsStartedWithoutResolutionOrMotor)
{
    Bench b;
    b.chip.Initialize();
    b.sim.ResetLog();
    Program(b, kScans[0]);
    EXPECT_FALSE(b.chip.StartScan()) << "no motor attached";
    b.chip.SetMotor(&b.motor);
    b.chip.SetXResolution(0);
    EXPECT_FALSE(b.chip.StartScan());
    b.chip.SetXResolution(65536);
    EXPECT_FALSE(b.chip.StartScan());
    EXPECT_EQ(b.sim.GetLog().registerWrites, 0u);
}

TEST(GL841ScanStart, AFlushThatCannotTakeTheLockStartsNothing)
{
    Bench b;
    b.Up();
    Program(b, kScans[0]);
    b.port.refuseLock = true;
    EXPECT_FALSE(b.chip.StartScan());
    b.port.refuseLock = false;
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    // The marks stay for the next start, which sends the whole program.
    b.chip.SetLineCount(3300);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::LINCNT), 3302u);
    EXPECT_EQ(b.Field(hw::field::STRPIXEL), 27u);
}

TEST(GL841ScanStart, FrontEndIsSwitchedAndProgrammedAtEveryStart)
{
    struct Case {
        int mode;
        int grayChannel;
        bool colour;
        int frontEndChannel;  // -1: not switched
    };
    const Case cases[] = {
        {kColour, 4, true, 0}, {kGray, 0, false, 0}, {kGray, 1, false, 1},
        {kGray, 2, false, 2}, {kGray, 4, false, 3}, {kGray, 3, false, -1},
    };
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        Program(b, kScans[0]);
        b.chip.SetColorMode(c.mode);
        b.chip.SetGrayChannel(c.grayChannel);
        ASSERT_TRUE(b.chip.StartScan());
        EXPECT_EQ(b.frontEnd.modes, c.frontEndChannel < 0 ? 0 : 1) << c.grayChannel;
        if (c.frontEndChannel >= 0) {
            EXPECT_EQ(b.frontEnd.colour, c.colour);
            EXPECT_EQ(b.frontEnd.channel, c.frontEndChannel);
        }
        EXPECT_EQ(b.frontEnd.programs, 1);
        // The test front end's one register went through the controller.
        EXPECT_EQ(b.sim.PeekAfeRegister(0x06), c.colour ? 7 : 5);
    }
}

TEST(GL841ScanStart, GrayChannelsLightTheirLedsOneAfterAnother)
{
    // 100 % of 2697272 ns at 30 MHz is 5394 units; EXPDMY 50. One LED: it lights 50 to 5444,
    // the others a single unit each. Other channels light nothing but that unit.
    struct Case {
        int grayChannel;
        uint32_t expr, expg, expb;
    };
    const Case cases[] = {
        {0, 5444, 5445, 5446}, {1, 51, 5445, 5446}, {2, 51, 52, 5446}, {4, 1847, 3644, 5441}, {7, 51, 52, 53},
    };
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        Program(b, kScans[0]);
        b.chip.SetGrayChannel(c.grayChannel);
        ASSERT_TRUE(b.chip.StartScan());
        EXPECT_EQ(b.Field(hw::field::EXPR), c.expr) << c.grayChannel;
        EXPECT_EQ(b.Field(hw::field::EXPG), c.expg) << c.grayChannel;
        EXPECT_EQ(b.Field(hw::field::EXPB), c.expb) << c.grayChannel;
    }
}
