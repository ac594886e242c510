// Scans as register programs: what the programmed registers make the model produce, how the
// paper moves past the sensor and the scan line, and what the image chain does to the light.
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarnsim {
namespace {

using test::Bus;
using test::ScanSpec;
using test::StartScan;

// The caller guarantees n readable bytes at p and n above zero: the division is in floating point,
// so an empty run gives NaN rather than a crash.
double Mean(const uint8_t* p, size_t n) { return std::accumulate(p, p + n, 0.0) / double(n); }

// Builds a binary PGM in memory, one value for every pixel. The dpi comment in the header gives
// the sheet its physical size: 850 x 200 at 100 dpi is 8.5 x 2 inches.
std::vector<uint8_t> Pgm(int w, int h, uint8_t value, int dpi) {
    std::string head = "P5\n# dpi " + std::to_string(dpi) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> f(head.begin(), head.end());
    f.insert(f.end(), size_t(w) * h, value);
    return f;
}

// One scan with the output it must give. The chip counts single-channel lines, so a colour image
// line is three chip lines, while gray and line art are one each.
struct Program {
    const char* what;
    ScanSpec spec;
    uint32_t chipLinesPerLine;
    // Follows from pixels and depth: 2552 line art pixels pack into 319 bytes, and 850 pixels of
    // 16 bits take 1700.
    uint32_t bytesPerChipLine;
};

class ScanProgram : public ::testing::TestWithParam<Program> {};

TEST_P(ScanProgram, ProducesTheProgrammedLinesAndFinishes) {
    const Program& p = GetParam();
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    StartScan(bus, p.spec);
    // Colour 150 dpi, for example: 40 image lines make 120 chip lines of 1275 bytes, 153000 bytes
    // in all.
    const uint32_t lines = p.spec.lines * p.chipLinesPerLine;
    const size_t total = size_t(lines) * p.bytesPerChipLine;
    EXPECT_EQ(s.LastProgram().bytesPerLine, p.bytesPerChipLine) << p.what;
    // Unpaced: the buffer fills at once, up to its limit of whole lines.
    const size_t fits = s.ScanBufferCapacity() / p.bytesPerChipLine * p.bytesPerChipLine;
    // The register counts 16-bit words, hence the halving. A scan larger than the buffer shows
    // only the whole lines that fit.
    EXPECT_EQ(bus.ValidWords(), std::min(total, fits) / 2) << p.what;
    // Asks for 64 bytes more than the program should make, so a surplus would show up in the size;
    // ReadImage gives up once nothing more comes.
    std::vector<uint8_t> data = bus.ReadImage(total + 64);
    EXPECT_EQ(data.size(), total) << p.what;
    EXPECT_EQ(bus.ValidWords(), 0u) << p.what;
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10) << p.what;   // scan finished, motor stopped
    EXPECT_EQ(bus.Read(0x01) & 0x01, 0x01) << p.what;   // scan bit stays until the host clears it
    // The line counter is split over two registers, high byte first, and counts chip lines: 120
    // for the 40-line colour case.
    EXPECT_EQ((bus.Read(0x4c) << 8 | bus.Read(0x4d)), int(lines)) << p.what;
    test::StopScan(bus);
    EXPECT_EQ(bus.Read(0x01) & 0x01, 0) << p.what;
}

// Fields not passed here keep the ScanSpec defaults: lamp and motor on, forward, 1 inch per
// second, no shading or gamma.
ScanSpec Spec(int mode, uint32_t dpi, uint32_t pixels, uint32_t lines, bool sixteen = false) {
    ScanSpec s;
    s.mode = mode;
    s.dpi = dpi;
    s.pixels = pixels;
    s.lines = lines;
    s.sixteen = sixteen;
    return s;
}

// The line art case is 2552 pixels wide because that divides by eight; 2550 would leave a partly
// filled last byte.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScanProgram,
    ::testing::Values(Program{"gray 300 dpi letter width", Spec(1, 300, 2550, 100), 1, 2550},
                      Program{"colour 150 dpi, planar", Spec(2, 150, 1275, 40), 3, 1275},
                      Program{"line art 300 dpi", Spec(0, 300, 2552, 50), 1, 319},
                      Program{"gray 16-bit 100 dpi", Spec(1, 100, 850, 20, true), 1, 1700},
                      Program{"gray 400 dpi without averaging", Spec(1, 400, 3400, 30), 1, 3400},
                      Program{"colour 600 dpi full line", Spec(2, 600, 5184, 10), 3, 5184}));

TEST(ScanBuffer, ValidWordsRiseAsLinesAreMadeAndFallAsTheyAreRead) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    ScanSpec spec = Spec(1, 600, 5100, 400);
    spec.speed = 0.5;
    StartScan(bus, spec);
    // Integer division drops the partial line, since the model only puts whole lines in the
    // buffer.
    const uint32_t capacityLines = s.ScanBufferCapacity() / 5100;
    uint32_t words = bus.ValidWords();
    EXPECT_EQ(words, capacityLines * 5100 / 2);
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x01);  // still moving, waiting for the host
    std::vector<uint8_t> first = bus.ReadImage(5100 * capacityLines);
    EXPECT_EQ(first.size(), 5100u * capacityLines);
    // The count still stands at the first fill after the data is read. The register read that
    // follows lets the model go on, so these two checks must keep their order.
    EXPECT_EQ(s.LinesProduced(), capacityLines);
    bus.Read(0x41);
    // Holds only while two buffer fills fit into the 400 programmed lines; with a larger buffer
    // the scan would end first and the count would stop at 400.
    EXPECT_EQ(s.LinesProduced(), 2 * capacityLines);  // the room made was filled again
    std::vector<uint8_t> rest = bus.ReadImage(5100 * (400 - capacityLines));
    EXPECT_EQ(rest.size(), 5100u * (400 - capacityLines));
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10);
}

// A black sheet on the light backing plate shows where the edges cross the scan line.
TEST(PaperPath, EdgesReachTheScanLineAtTheExpectedLines) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    std::string error;
    ASSERT_TRUE(s.InsertPageFile(Pgm(850, 200, 0, 100), &error)) << error;  // 8.5 x 2 inches
    // 300 lines at 100 dpi move the paper 3 inches, enough for both edges of the 2-inch sheet to
    // cross the scan line.
    StartScan(bus, Spec(1, 100, 850, 300));
    std::vector<uint8_t> img = bus.ReadImage(850 * 300);
    ASSERT_EQ(img.size(), 850u * 300);
    int firstBlack = -1, lastBlack = -1;
    for (int k = 0; k < 300; ++k) {
        // Looks at 250 pixels in the middle, clear of the side edges. The limit of 60 lies between
        // the black sheet and the plate, which must read above 150.
        if (Mean(&img[size_t(k) * 850 + 300], 250) < 60) {
            if (firstBlack < 0) firstBlack = k;
            lastBlack = k;
        }
    }
    // The sheet enters 0.25 in past the paper sensor, the scan line lies 0.67 in beyond it.
    EXPECT_NEAR(firstBlack, 42, 1);
    // 0.67 - 0.25 = 0.42 in is 42 lines to the leading edge; the sheet's 200 lines then end at
    // 241. If no line were dark both values would stay -1 and fail.
    EXPECT_NEAR(lastBlack, 241, 1);
    EXPECT_GT(Mean(&img[0], 850), 150);  // backing plate before the sheet
}

struct SensorCase {
    // The cases at 173 and 177 lines stop at 1.73 and 1.77 in, just either side of the edge, so an
    // error of more than about 0.02 in in the travel is caught.
    uint32_t lines;
    bool covered;
};

class PaperSensor : public ::testing::TestWithParam<SensorCase> {};

TEST_P(PaperSensor, ClearsWhenTheTrailingEdgePasses) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    std::string error;
    ASSERT_TRUE(s.InsertPageFile(Pgm(850, 200, 255, 100), &error));
    // The pin is active low: 0 while paper covers the sensor, 1 when it is clear.
    EXPECT_EQ(bus.GetGpio(1), 0);
    StartScan(bus, Spec(1, 100, 850, GetParam().lines));
    // Reading the whole image makes the model produce every line, and so feed the paper the full
    // distance, before the pin is looked at again.
    bus.ReadImage(850 * GetParam().lines);
    EXPECT_EQ(bus.GetGpio(1), GetParam().covered ? 0 : 1);
    EXPECT_EQ(s.PaperSensorCovered(), GetParam().covered);
}

// 2-inch sheet inserted 0.25 in deep: the trailing edge passes after 1.75 in, line 175.
INSTANTIATE_TEST_SUITE_P(Lines, PaperSensor,
                         ::testing::Values(SensorCase{100, true}, SensorCase{173, true}, SensorCase{177, false},
                                           SensorCase{230, false}));

TEST(PaperPath, SheetLeavesAtTheExitAndSensorChangeRaisesEvents) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    std::string error;
    ASSERT_TRUE(s.InsertPageFile(Pgm(850, 200, 255, 100), &error));
    uint8_t b = 0;
    // The event raised by the insertion is taken before the scan, so the next one can only come
    // from the paper leaving the sensor. The byte is 0x01 for covered and 0x00 for clear.
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x01);
    StartScan(bus, Spec(1, 100, 850, 400));
    bus.ReadImage(850 * 400);
    EXPECT_FALSE(s.HasSheet());
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x00);
}

TEST(PaperPath, JammedSheetStaysWhileTheMotorTurns) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    std::string error;
    ASSERT_TRUE(s.InjectFault("jam", 1, &error));
    StartScan(bus, Spec(1, 100, 850, 300));
    bus.ReadImage(850 * 300);
    EXPECT_DOUBLE_EQ(s.PaperPosition(), 0.25);
    // Three inches at about 1477 steps each is some 4430 steps, so the motor really turned while
    // the position stayed exactly where the sheet was inserted.
    EXPECT_GT(s.MotorSteps(), 4000);
    EXPECT_TRUE(s.PaperSensorCovered());
    s.RemovePage();  // pulling it out clears the jam
    EXPECT_FALSE(s.PaperSensorCovered());
    EXPECT_EQ(s.Status().find("jam"), std::string::npos);
}

TEST(PaperPath, SheetPulledOutMidScanLeavesBackingLines) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    std::string error;
    ASSERT_TRUE(s.InsertPageFile(Pgm(5100, 1200, 0, 600), &error));
    ScanSpec spec = Spec(1, 600, 5100, 1200);
    spec.speed = 0.5;
    StartScan(bus, spec);
    std::vector<uint8_t> before = bus.ReadImage(5100 * 400);
    ASSERT_EQ(before.size(), 5100u * 400);
    EXPECT_LT(Mean(&before[size_t(399) * 5100 + 1000], 3000), 60);  // on the black sheet
    s.RemovePage();
    std::vector<uint8_t> after = bus.ReadImage(5100 * 800);
    ASSERT_EQ(after.size(), 5100u * 800);
    // Only the last line is checked: lines made before the sheet was pulled may still sit in the
    // buffer and show it.
    EXPECT_GT(Mean(&after[size_t(799) * 5100 + 1000], 3000), 150);  // backing plate
    EXPECT_EQ(bus.GetGpio(1), 1);
}

TEST(PaperPath, FeedMovesTheStepsProgrammedAndReportsDone) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    // The motor runs eight steps more than FEEDL says, which is why 1469 is written here and other
    // feeds subtract 8.
    bus.Set(hw::field::FEEDL, 1469);  // 1477 steps: one inch
    bus.Set(hw::field::FASTFED, 1);
    bus.Set(hw::field::MTRREV, 0);
    bus.Set(hw::field::SCAN, 0);
    bus.Set(hw::field::MTRPWR, 1);
    bus.Set(hw::field::MOTORSTART, 1);
    // Unpaced, a single status read is enough to find the whole feed finished, so no polling loop
    // is needed.
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10);
    EXPECT_EQ(s.MotorSteps(), 1477);
    EXPECT_NEAR(s.PaperPosition(), 1.25, 0.001);
    // Backwards past the leading edge: the sheet comes out of the slot.
    bus.Set(hw::field::FEEDL, 2000);
    // 2008 steps are about 1.36 in, more than the 1.25 in the sheet has gone past the sensor, so
    // its leading edge comes back out.
    bus.Set(hw::field::MTRREV, 1);
    bus.Set(hw::field::MOTORSTART, 1);
    bus.Read(0x41);
    EXPECT_FALSE(s.HasSheet());
    EXPECT_EQ(bus.GetGpio(1), 1);
}

TEST(PaperPath, BackwardScanMovesTheSheetBack) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    bus.Set(hw::field::FEEDL, 1469);
    bus.Set(hw::field::MTRPWR, 1);
    bus.Set(hw::field::MOTORSTART, 1);
    // This read lets the feed finish before the scan is programmed; the backward scan must start
    // from 1.25 in for the final position to hold.
    bus.Read(0x41);
    ScanSpec spec = Spec(1, 100, 850, 50);
    spec.forward = false;
    StartScan(bus, spec);
    bus.ReadImage(850 * 50);
    // 50 lines at 100 dpi are half an inch. The tolerance of 0.002 in is about three motor steps.
    EXPECT_NEAR(s.PaperPosition(), 1.25 - 0.5, 0.002);
    EXPECT_TRUE(s.LastProgram().reverse);
}

TEST(PaperPath, MotorHeldOffKeepsTheSheetStill) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    ScanSpec spec = Spec(2, 600, 5184, 12);
    spec.motor = false;
    StartScan(bus, spec);
    bus.ReadImage(5184 * 36);
    EXPECT_DOUBLE_EQ(s.PaperPosition(), 0.25);
}

TEST(Determinism, SameSeedSameBytesOtherSeedOtherBytes) {
    // Each call builds its own scanner, so the seed is the only thing that differs and no paper
    // position or register carries over.
    auto scan = [](uint32_t seed) {
        SimScanner s(seed);
        Bus bus(s);
        test::LoadDefaults(bus);
        s.InsertBuiltinPage(BuiltinPage::Chart);
        StartScan(bus, Spec(2, 300, 2550, 60));
        return bus.ReadImage(2550 * 180);
    };
    std::vector<uint8_t> a = scan(1), b = scan(1), c = scan(2);
    // Without this check two empty reads would compare equal and the test would pass on no data.
    // 60 colour lines give 180 chip lines.
    ASSERT_EQ(a.size(), 2550u * 180);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// --- the image chain -----------------------------------------------------------------------

// A sheet under the scan line with the motor held: every line looks at the same place.
struct Bench {
    // Declared before bus, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    SimScanner s{7};
    Bus bus{s};
    // Leaves the sheet at 1.25 in, so the scan line rests 0.58 in below its leading edge. Later
    // scans hold the motor and keep that spot.
    Bench() {
        test::LoadDefaults(bus);
        s.InsertBuiltinPage(BuiltinPage::Calibration);
        bus.Set(hw::field::FEEDL, 1469);  // one inch in: white under the scan line
        bus.Set(hw::field::MTRPWR, 1);
        bus.Set(hw::field::MOTORSTART, 1);
        bus.Read(0x41);
    }
    // Mean per pixel over `lines` 16-bit gray lines at 600 dpi.
    std::vector<double> Gray16(int lines, ScanSpec spec = {}) {
        spec.mode = 1;
        spec.dpi = 600;
        spec.pixels = 5184;
        spec.lines = uint32_t(lines);
        spec.motor = false;
        spec.sixteen = true;
        spec.speed = 0.5;
        StartScan(bus, spec);
        std::vector<uint8_t> raw = bus.ReadImage(size_t(lines) * 5184 * 2);
        test::StopScan(bus);
        std::vector<double> mean(5184, 0.0);
        for (int k = 0; k < lines; ++k) {
            for (int p = 0; p < 5184; ++p) {
                size_t at = (size_t(k) * 5184 + p) * 2;
                // Samples arrive low byte first, two bytes per pixel.
                mean[p] += (raw[at] | raw[at + 1] << 8) / double(lines);
            }
        }
        return mean;
    }
    // Selects the front-end register first, then writes the value in two halves. What is set here
    // stays in force over later scans, so a test that needs the old setting must write it back.
    void Afe(uint8_t address, uint8_t value) {
        bus.WritePairs({{0x51, address}, {0x3a, 0}, {0x3b, value}});
    }
};

double Average(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// The sensor is as uneven as a contact image sensor: every LED's light falls off toward both ends
// by 15 to 30 %, each LED differently; a few pixels are weak; the others spread by a few percent.
TEST(Sensor, LampFallOffWeakPixelsAndResponseSpread) {
    Sensor sensor(1);
    const int last = hw::kSensorPixels - 1;
    double ends[3][2];
    for (int c = 0; c < 3; ++c) {
        ends[c][0] = 1 - sensor.Lamp(c, 0);
        ends[c][1] = 1 - sensor.Lamp(c, last);
        for (double loss : ends[c]) {
            EXPECT_GE(loss, 0.15) << "LED " << c;
            EXPECT_LE(loss, 0.30) << "LED " << c;
        }
        EXPECT_NEAR(sensor.Lamp(c, last / 2), 1.0, 0.03);
    }
    // Fails only if all three LEDs lose exactly the same at the left end.
    EXPECT_FALSE(ends[0][0] == ends[1][0] && ends[1][0] == ends[2][0]) << "the LEDs fall off alike";
    int weak = 0;
    double most = 0;
    for (int p = 0; p < hw::kSensorPixels; ++p) {
        // Dividing out the LED's strength and its fall-off leaves the pixel's own response, with 1
        // as nominal.
        const double response = sensor.White(1, p) / (hw::kLedWhite[1] * sensor.Lamp(1, p));
        if (response < 0.93) {
            ++weak;
        } else {
            // Weak pixels are kept out of this maximum; a single one below 0.93 would break the 6
            // % limit set for the ordinary ones.
            most = std::max(most, std::abs(response - 1));
        }
    }
    EXPECT_GE(weak, 5);
    EXPECT_LE(weak, 40);
    EXPECT_GT(most, 0.02) << "the pixels respond alike";
    EXPECT_LT(most, 0.06);
    // Dark levels differ pixel by pixel.
    double lo = 1e9, hi = 0;
    for (int p = 0; p < hw::kSensorPixels; ++p) {
        lo = std::min(lo, sensor.Dark(p));
        hi = std::max(hi, sensor.Dark(p));
    }
    // Dark levels are on the 16-bit scale; divided by 256, the spread must exceed four 8-bit
    // levels.
    EXPECT_GT((hi - lo) / 256, 4.0);
}

TEST(ImageChain, NoiseIsAboutOneLevelAtWhiteAndNoTwoLinesAreAlike) {
    Bench b;
    // The code is 283 - 208 / gain, so 167 gives 208 / 116, about 1.79.
    b.Afe(0x28, 167);  // gain 1.8: white paper near where the calibration puts it
    ScanSpec lit;
    lit.exposureUnits = 2697;
    const std::vector<double> one = b.Gray16(1, lit), two = b.Gray16(1, lit);
    double level = 0, square = 0;
    int differ = 0;
    for (int p = 1000; p < 4000; ++p) {
        level += (one[p] + two[p]) / 2 / 256 / 3000;
        // Subtracting two lines of the same place cancels the fixed pixel pattern and leaves noise
        // only. The difference carries the variance of both lines, hence the halving under the
        // root below.
        const double d = (one[p] - two[p]) / 256;
        square += d * d / 3000;
        differ += one[p] != two[p];
    }
    const double rms = std::sqrt(square / 2);  // each line's own
    // The noise variance is taken to rise linearly with the signal, from the read noise squared at
    // zero to the white noise squared at kNoiseWhite.
    const double expected = std::sqrt(std::pow(hw::kReadNoise / 256, 2) +
                                      (std::pow(hw::kWhiteNoise / 256, 2) - std::pow(hw::kReadNoise / 256, 2)) *
                                          level / (hw::kNoiseWhite / 256));
    EXPECT_GT(level, 180) << "white paper";
    EXPECT_LT(level, 250);
    EXPECT_NEAR(rms, expected, 0.25 * expected);
    EXPECT_GT(differ, 2000) << "two lines of the same paper came out alike";
}

TEST(ImageChain, SensorHasPixelNonUniformityAndLampFallOff) {
    Bench b;
    ScanSpec half;
    half.exposureUnits = 2697;
    // The paper is evenly white and does not move, so differences along the line come from sensor
    // and lamp; averaging four lines halves the random noise.
    std::vector<double> white = b.Gray16(4, half);
    double centre = std::accumulate(white.begin() + 2500, white.begin() + 2700, 0.0) / 200;
    double edge = std::accumulate(white.begin(), white.begin() + 50, 0.0) / 50;
    EXPECT_LT(edge, centre * 0.97);
    double spread = 0;
    for (int p = 2500; p < 2700; ++p) spread = std::max(spread, std::abs(white[p] - centre));
    EXPECT_GT(spread, 0.01 * centre);
}

TEST(ImageChain, FrontEndOffsetGainAndReferenceLevelMoveTheSignal) {
    Bench b;
    ScanSpec dark;
    dark.lamp = false;
    double d0 = Average(b.Gray16(4, dark)) / 256;
    EXPECT_NEAR(d0, hw::kDarkLevel / 256, 2);
    // Code 0x80 means no offset and each code is worth 0.175 levels, so 40 codes should lift the
    // dark signal by 7.
    b.Afe(0x20, 0x80 + 40);  // offset +40 codes on the monochrome channel
    double d2 = Average(b.Gray16(4, dark)) / 256;
    EXPECT_NEAR(d2 - d0, 40 * 0.175, 1.0);
    // 120 codes lift the dark level by 21, more than the 14.5 the reference step takes away;
    // nearer to zero the signal would be cut off and the step would look smaller.
    b.Afe(0x20, 0x80 + 120);  // lifted well clear of zero, so a reference step shows whole
    double lifted = Average(b.Gray16(4, dark)) / 256;
    b.Afe(0x03, 0x11);  // reference level 1
    double d1 = Average(b.Gray16(4, dark)) / 256;
    EXPECT_NEAR(lifted - d1, 14.5, 1.0);
    // Reference and offset go back to neutral before the gain is measured, since both would shift
    // the signal and spoil the ratio.
    b.Afe(0x03, 0x10);
    b.Afe(0x20, 0x80);
    ScanSpec third;
    // Less light than the 2697 units used elsewhere: the signal must stay below full scale after
    // doubling, or the ratio would come out short of 2.
    third.exposureUnits = 1798;
    double w1 = Average(b.Gray16(4, third)) / 256;
    b.Afe(0x28, 283 - 104);  // gain 2.0
    double w2 = Average(b.Gray16(4, third)) / 256;
    EXPECT_NEAR(w2 / w1, 2.0, 0.15);
}

TEST(ImageChain, ExposureScalesTheLight) {
    Bench b;
    ScanSpec dark;
    dark.lamp = false;
    // The dark level does not depend on exposure. Left in both readings, it would push the ratio
    // above one half.
    double d = Average(b.Gray16(2, dark));
    ScanSpec full, half;
    full.exposureUnits = 2697;
    half.exposureUnits = 1348;
    double f = Average(b.Gray16(2, full)) - d, h = Average(b.Gray16(2, half)) - d;
    EXPECT_NEAR(h / f, 0.5, 0.02);
}

// Offsets from a dark scan and gains from a white one, uploaded as shading data, make the
// corrected white line flat at the aim.
TEST(ImageChain, ShadingFromRamFlattensTheLine) {
    Bench b;
    ScanSpec dark;
    dark.lamp = false;
    ScanSpec lit;
    lit.exposureUnits = 2697;
    // Averaging 32 lines cuts the random noise to under a fifth, so the table corrects the pixels
    // and not one line's noise.
    std::vector<double> d = b.Gray16(32, dark), w = b.Gray16(32, lit);
    // Twelve zero bytes, three entries of four bytes, come before the first pixel's entry; leaving
    // them out would shift every correction by three pixels.
    std::vector<uint8_t> table(4 * 3, 0);
    for (int p = 0; p < 5184; ++p) {
        uint16_t off = uint16_t(d[p]);
        // The floor of 1.0 keeps a pixel with no light response from dividing by zero.
        double g = 247.0 * 256 / std::max(1.0, w[p] - d[p]);
        // Gain is fixed point with 0x4000 as 1.0. A pixel 200 levels above dark needs 247 / 200 =
        // 1.235, stored as 20234. The outer limit matters because 3.99999 * 0x4000 is slightly
        // over 65535.
        uint16_t gain = uint16_t(std::min(65535.0, std::min(g, 3.99999) * 0x4000));
        // Offset goes before gain, each low byte first; the shading data is read in that layout.
        for (uint16_t v : {off, gain}) {
            table.push_back(uint8_t(v));
            table.push_back(uint8_t(v >> 8));
        }
    }
    ASSERT_TRUE(b.bus.RamWrite(0, table));
    ScanSpec shaded = lit;
    shaded.shading = true;
    std::vector<double> out = b.Gray16(16, shaded);
    // What is left is the sensor's noise, averaged over the lines.
    for (int p = 0; p < 5184; ++p) ASSERT_NEAR(out[p] / 256, 247, 2.5) << "pixel " << p;
    // Without correction the same line is far from flat.
    double lo = *std::min_element(w.begin(), w.end()), hi = *std::max_element(w.begin(), w.end());
    EXPECT_GT((hi - lo) / 256, 15);
}

TEST(ImageChain, GammaTablesMapTheSignal) {
    Bench b;
    std::vector<uint8_t> descending, ascending;
    for (int k = 0; k < 256; ++k) {
        // The falling table runs from 65535 to 255, the rising one from 0 to 65280, in steps of
        // 256.
        uint16_t dv = uint16_t(65535 - 256 * k), av = uint16_t(256 * k);
        descending.push_back(uint8_t(dv));
        descending.push_back(uint8_t(dv >> 8));
        ascending.push_back(uint8_t(av));
        ascending.push_back(uint8_t(av >> 8));
    }
    // With the motor held, every call sees the same paper, so only the gamma setting can change
    // the mean.
    auto gray8 = [&](bool gamma) {
        ScanSpec spec = Spec(1, 300, 2550, 4);
        spec.motor = false;
        spec.gamma = gamma;
        spec.exposureUnits = 2697;
        StartScan(b.bus, spec);
        std::vector<uint8_t> img = b.bus.ReadImage(2550 * 4);
        test::StopScan(b.bus);
        return Mean(&img[1000], 500);
    };
    double plain = gray8(false);
    ASSERT_TRUE(b.bus.GammaWrite(0x000, ascending));
    b.bus.Write(0x08, 0x00);
    EXPECT_NEAR(gray8(true), plain, 1.0);
    ASSERT_TRUE(b.bus.GammaWrite(0x000, descending));
    b.bus.Write(0x08, 0x40);
    // The falling table turns the signal over, so a level v should come back as 255 - v.
    EXPECT_NEAR(gray8(true), 255 - plain, 1.5);
}

TEST(ImageChain, ColourLinesArePlanarRedGreenBlue) {
    Bench b;
    ScanSpec spec = Spec(2, 300, 2550, 2);
    spec.motor = false;
    StartScan(b.bus, spec);
    std::vector<uint8_t> img = b.bus.ReadImage(2550 * 6);
    ASSERT_EQ(img.size(), 2550u * 6);
    // Planes follow one another, 2550 bytes each, so the same 500 pixels are compared in all three
    // colours.
    double r = Mean(&img[1000], 500), g = Mean(&img[2550 + 1000], 500), bl = Mean(&img[5100 + 1000], 500);
    EXPECT_GT(r, g + 3);   // the red LED is the strongest of this unit's three
    EXPECT_GT(g, bl + 3);
    EXPECT_NEAR(Mean(&img[3 * 2550 + 1000], 500), r, 2);  // and the next line starts with red again
}

TEST(ImageChain, LineArtPacksDarkPixelsAsOnes) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    std::string error;
    // Left half black, right half white.
    std::vector<uint8_t> f = Pgm(850, 400, 255, 100);
    // The pixels are the last 850 * 400 bytes of the file, so the header length falls out by
    // subtraction.
    size_t data = f.size() - 850 * 400;
    for (int y = 0; y < 400; ++y) std::fill_n(&f[data + size_t(y) * 850], 425, uint8_t(0));
    ASSERT_TRUE(s.InsertPageFile(f, &error));
    // 848 pixels rather than 850, so that a line fills exactly 106 bytes.
    StartScan(bus, Spec(0, 100, 848, 120));
    std::vector<uint8_t> img = bus.ReadImage(106 * 120);
    ASSERT_EQ(img.size(), 106u * 120);
    const uint8_t* line = &img[size_t(100) * 106];
    // Byte 20 holds pixels 160 to 167 on the black half, byte 85 pixels 680 to 687 on the white;
    // the border at pixel 425 falls in byte 53.
    EXPECT_EQ(line[20], 0xFF);
    EXPECT_EQ(line[85], 0x00);
}

TEST(Robustness, NonsenseProgramsNeverCrash) {
    SimScanner s;
    Bus bus(s);
    s.InsertBuiltinPage(BuiltinPage::Chart);
    for (uint32_t seed = 1; seed < 40; ++seed) {
        // The odd multiplier spreads the small seeds over 32 bits and cannot give zero here, a
        // value the shifts below would never leave.
        uint32_t x = seed * 2654435761u;
        for (int k = 0; k < 60; ++k) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            uint8_t reg = uint8_t(x % 0x88);
            // Register 0x01 holds the scan bit. Leaving these two out keeps random bytes from
            // setting that bit before the program is complete.
            if (reg == 0x0f || reg == 0x01) continue;
            bus.Write(reg, uint8_t(x >> 8));
        }
        // Only 4 to 42 lines, so the line count stays small whatever the random registers say.
        bus.Set(hw::field::LINCNT, 3 + seed);
        bus.Set(hw::field::SCAN, 1);
        bus.Set(hw::field::MOTORSTART, 1);
        bus.ReadImage(1 << 20);
        // The scan bit is not cleared by the device, so it is dropped before the next program.
        // Other registers keep their random values from one seed to the next.
        bus.Set(hw::field::SCAN, 0);
    }
    EXPECT_TRUE(s.IsPresent());
}

}  // namespace
}  // namespace quarnsim
