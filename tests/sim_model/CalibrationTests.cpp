// The driver's front-end calibration run against the model: its estimates assume a linear
// sensor and front end with the slopes it knows, so the model must land where the driver aims
// (dark level about 1.8, white about 225 in the dimmest window) for calibration to mean anything.
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quarnsim {
namespace {

using test::Bus;

// The front end as the driver keeps it: offsets, gains and exposure per colour channel.
struct Settings {
    int offset[3] = {0, 0, 0};
    double gain[3] = {1, 1, 1};
    double exposure[3] = {100, 100, 100};
    int reference = 0;
    bool lamp = true;
};

constexpr int kChip[3] = {1, 2, 0};  // colour channel to chip channel, as the board wires them
constexpr double kMaxExposureNs = 2697272;

class Calibration : public ::testing::Test {
protected:
    SimScanner s{3};
    Bus bus{s};

    void SetUp() override {
        test::LoadDefaults(bus);
        s.InsertBuiltinPage(BuiltinPage::Calibration);
        // The calibrator's initial advance of 1.2 in.
        uint32_t steps = uint32_t(hw::kStepsPerInch * 1.2);
        bus.Set(hw::field::FEEDL, steps - 8);
        bus.Set(hw::field::MTRPWR, 1);
        bus.Set(hw::field::MOTORSTART, 1);
        bus.Read(0x41);
    }

    void Afe(uint8_t address, uint8_t value) { bus.WritePairs({{0x51, address}, {0x3a, 0}, {0x3b, value}}); }

    // Twelve colour lines at 600 dpi with the motor held; the smallest 16-pixel window mean of
    // each channel (8-bit).
    std::array<double, 3> Measure(const Settings& st) {
        for (int c = 0; c < 3; ++c) {
            Afe(uint8_t(0x20 + kChip[c]), uint8_t(st.offset[c] + 128));
            Afe(uint8_t(0x28 + kChip[c]), uint8_t(std::clamp(int(283 - 208 / st.gain[c] + 0.5), 0, 255)));
        }
        Afe(0x03, uint8_t(0x10 | st.reference));
        Afe(0x06, 0x07);
        test::ScanSpec spec;
        spec.mode = 2;
        spec.dpi = 600;
        spec.pixels = 5184;
        spec.lines = 13;
        spec.motor = false;
        spec.lamp = st.lamp;
        spec.speed = 0.1833333;
        for (int c = 0; c < 3; ++c) {
            uint32_t ns = uint32_t(st.exposure[c] / 100 * kMaxExposureNs);
            spec.channelUnits[c] = int32_t(double(ns) / 1e9 * 40000000 / 15);
        }
        test::StartScan(bus, spec);
        std::vector<uint8_t> img = bus.ReadImage(size_t(5184) * 39);
        test::StopScan(bus);
        std::array<double, 3> result{};
        for (int c = 0; c < 3; ++c) {
            std::vector<double> mean(5184, 0.0);
            for (int k = 1; k < 13; ++k) {  // the first line is discarded
                const uint8_t* line = &img[(size_t(k) * 3 + c) * 5184];
                for (int p = 0; p < 5184; ++p) mean[p] += line[p] / 12.0;
            }
            double sum = 0, best = 1e9;
            for (int p = 0; p < 5184; ++p) {
                sum += mean[p];
                if (p >= 16) sum -= mean[p - 16];
                if (p >= 15) best = std::min(best, sum / 16);
            }
            result[c] = best;
        }
        return result;
    }

};

TEST_F(Calibration, FrontEndEstimatesLandOnTheDriversAims) {
    Settings st;
    const int lo = -128, hi = 127;
    // Reference level with the lamp off (pass 0).
    st.lamp = false;
    st.reference = 0;
    double d0 = Measure(st)[1];
    int l1 = std::clamp(int((0.5 * d0 - (d0 - 0 * -14.5)) / -14.5 + 0.5), 0, 15);
    st.reference = l1;
    double d1 = Measure(st)[1];
    int l2 = 0;
    if (l1 != 0) {
        double slope = (d0 - d1) / (0 - l1);
        l2 = std::clamp(int((1.8 - (d0 - 0 * slope)) / slope + 0.5), 0, 15);
    }
    st.reference = l2;
    // Offsets.
    for (int& o : st.offset) o = hi;
    std::array<double, 3> m = Measure(st);
    for (int c = 0; c < 3; ++c) st.offset[c] = std::clamp(int((0.4 * m[c] - (m[c] - 0.175 * hi)) / 0.175 + 0.5), lo, hi);
    std::array<double, 3> m2 = Measure(st);
    for (int c = 0; c < 3; ++c) {
        if (m2[c] > 3.6) {
            double slope = (m[c] - m2[c]) / (hi - st.offset[c]);
            st.offset[c] = std::clamp(int(std::ceil((1.8 - (m[c] - hi * slope)) / slope)), lo, hi);
        } else {
            st.offset[c] = hi;
        }
    }
    std::array<double, 3> dark = Measure(st);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(dark[c], 1.8, 1.5) << "channel " << c;

    // Gains and exposure with the lamp on.
    st.lamp = true;
    const double glo = 208.0 / 283, ghi = 208.0 / 28;
    std::array<double, 3> a = Measure(st);
    int dark_ = 0, bright = 0;
    bool isDark[3], isBright[3];
    for (int c = 0; c < 3; ++c) {
        isDark[c] = a[c] < 222;
        isBright[c] = a[c] > 228;
        dark_ += isDark[c];
        bright += isBright[c];
        if (isDark[c]) st.gain[c] = glo;
        if (isBright[c]) st.exposure[c] = 12.8;
    }
    // Every LED of this unit falls short at its dimmest window at full exposure: the lamp loses
    // a fifth of its light at the ends of the line, so the gains must make up for it.
    EXPECT_EQ(dark_, 3);
    EXPECT_EQ(bright, 0);
    std::array<double, 3> b = Measure(st);
    Settings first = st;
    for (int c = 0; c < 3; ++c) {
        if (isDark[c]) first.gain[c] = std::clamp((180 - (b[c] - 123 * st.gain[c])) / 123, glo, ghi);
        if (isBright[c]) first.exposure[c] = std::clamp((180 - (b[c] - 1.16 * st.exposure[c])) / 1.16, 0.0, 100.0);
    }
    std::array<double, 3> d = Measure(first);
    Settings final = first;
    for (int c = 0; c < 3; ++c) {
        if (isDark[c]) {
            double slope = (b[c] - d[c]) / (st.gain[c] - first.gain[c]);
            final.gain[c] = (225 - (b[c] - slope * st.gain[c])) / slope;
            EXPECT_GE(final.gain[c], glo);
            EXPECT_LE(final.gain[c], ghi);
        }
        if (isBright[c]) {
            double slope = (b[c] - d[c]) / (st.exposure[c] - first.exposure[c]);
            final.exposure[c] = (225 - (b[c] - slope * st.exposure[c])) / slope;
            EXPECT_GE(final.exposure[c], 0);
            EXPECT_LE(final.exposure[c], 100);
        }
    }
    std::array<double, 3> white = Measure(final);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(white[c], 225, 6) << "channel " << c;
}

// The paper moves of a black-and-white calibration, as the driver makes them, on the built-in
// calibration sheet: every strip search must find what it looks for and every averaging strip
// must lie on the black or the white it expects.
class CalibrationPath : public ::testing::TestWithParam<double> {
protected:
    SimScanner s{5};
    Bus bus{s};

    void Advance(double inches, bool forward) {
        uint32_t lines = uint32_t(600 * inches + 0.5);
        uint32_t steps = uint32_t(hw::kStepsPerInch * lines / 600);
        bus.Set(hw::field::FEEDL, steps - 8);
        bus.Set(hw::field::FASTFED, 1);
        bus.Set(hw::field::MTRREV, forward ? 0 : 1);
        bus.Set(hw::field::SCAN, 0);
        bus.Set(hw::field::MTRPWR, 1);
        bus.Set(hw::field::MOTORSTART, 1);
        bus.Read(0x41);
        bus.Set(hw::field::MTRREV, 0);
    }

    // 150 dpi gray, test windows on the last line of each chunk, 0.1 in more once found.
    bool FindStrip(bool white, double inches, bool forward) {
        const uint32_t width = 1296, lines = uint32_t(150 * inches), chunk = std::min(0x20000u / width, lines);
        test::ScanSpec spec;
        spec.dpi = 150;
        spec.pixels = width;
        spec.lines = lines + 2;
        spec.forward = forward;
        test::StartScan(bus, spec);
        uint32_t remaining = lines;
        bool found = false;
        while (remaining > 0 && !found) {
            uint32_t n = std::min(remaining, chunk);
            std::vector<uint8_t> img = bus.ReadImage(size_t(n) * width);
            if (img.size() != size_t(n) * width) break;
            const uint8_t* last = &img[size_t(n - 1) * width];
            found = true;
            for (uint32_t a : {50u, width - 200 - 50}) {
                uint32_t sum = 0;
                for (uint32_t x = a; x < a + 200; ++x) sum += last[x];
                found = found && (white ? sum > 200 * 120 : sum < 200 * 58);
            }
            remaining -= n;
        }
        if (found) bus.ReadImage(size_t(std::min(15u, remaining)) * width);
        test::StopScan(bus);
        return found;
    }

    // Half an inch at 600 dpi with the paper moving; the mean of every line's middle.
    std::vector<double> Strip(bool colour, bool forward) {
        const uint32_t n = 300, bpl = colour ? 3 * 5184 : 5184;
        test::ScanSpec spec;
        spec.mode = colour ? 2 : 1;
        spec.dpi = 600;
        spec.pixels = 5184;
        spec.lines = n + 1 + 2;
        spec.forward = forward;
        spec.speed = colour ? 0.1833333 : 0.55;
        test::StartScan(bus, spec);
        std::vector<uint8_t> img = bus.ReadImage(size_t(n + 1) * bpl);
        test::StopScan(bus);
        std::vector<double> means;
        for (uint32_t k = 1; k * bpl < img.size(); ++k) {
            double sum = 0;
            for (uint32_t x = 1000; x < 4000; ++x) sum += img[size_t(k) * bpl + x];
            means.push_back(sum / 3000);
        }
        return means;
    }
};

TEST_P(CalibrationPath, BlackAndWhiteSearchesAndStripsLandOnTheSheet) {
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::Calibration);
    if (GetParam() > 0) Advance(GetParam(), true);  // a prefeed before the calibration
    Advance(1.2, true);
    ASSERT_TRUE(FindStrip(false, 2.5, true)) << "black strip";
    ASSERT_TRUE(FindStrip(true, 1.5, false)) << "white before it";
    ASSERT_TRUE(FindStrip(false, 1.5, true)) << "black again";
    for (bool colour : {true, false}) {
        std::vector<double> m = Strip(colour, true);
        ASSERT_EQ(m.size(), 300u);
        EXPECT_LT(*std::max_element(m.begin(), m.end()), 58) << "offset strip, colour " << colour;
    }
    ASSERT_TRUE(FindStrip(true, 2.5, false)) << "white for the gains";
    for (bool colour : {true, false}) {
        std::vector<double> m = Strip(colour, false);
        ASSERT_EQ(m.size(), 300u);
        EXPECT_GT(*std::min_element(m.begin(), m.end()), 120) << "gain strip, colour " << colour;
    }
    Advance(1.6, false);
    EXPECT_FALSE(s.HasSheet());  // handed back through the slot
    EXPECT_FALSE(s.PaperSensorCovered());
}

// Without a prefeed, after the minidriver's prefeed of 0.13 in, and after a deeper one.
INSTANTIATE_TEST_SUITE_P(Prefeed, CalibrationPath, ::testing::Values(0.0, 0.13, 0.4));

}  // namespace
}  // namespace quarnsim
