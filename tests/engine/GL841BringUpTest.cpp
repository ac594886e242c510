// Bring-up: the register defaults a cold chip receives, a warm chip left alone, the line
// widths the controller takes, and the GPIO pins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "tests/engine/GL841TestBench.h"

using namespace gl841test;

namespace {

// The power-up defaults as register bytes: CISSET alone makes 0x01 = 0x80, LAMPPWR and AVEENB
// give 0x03 = 0x50, AFEMOD 1 in bits 4-5 gives 0x04 = 0x10, SCANMOD 5 / PWRBIT / GAIN4 give
// 0x06 = 0xB8, DUMMY = 22 dummy pixels + 2 + 3 = 27 = 0x1B, MAXWD 0x4000 over 0x35-0x37,
// VSMP 10 << 3 | VSMPW 4 = 0x54, STEPSEL 1 << 6 | MTRPWM 63 = 0x7F.
const std::pair<uint8_t, uint8_t> kDefaultBytes[] = {
    {0x01, 0x80}, {0x02, 0x00}, {0x03, 0x50}, {0x04, 0x10}, {0x05, 0x00}, {0x06, 0xB8},
    {0x09, 0x00}, {0x0D, 0x01}, {0x10, 0x0C}, {0x11, 0x60}, {0x12, 0x0E}, {0x13, 0xE0},
    {0x14, 0x0E}, {0x15, 0x80}, {0x16, 0x00}, {0x17, 0x02}, {0x18, 0x04}, {0x19, 0x00},
    {0x1A, 0x10}, {0x1C, 0x20}, {0x1D, 0x02}, {0x1E, 0x30}, {0x20, 0x08}, {0x21, 0x01},
    {0x22, 0x20}, {0x23, 0x20}, {0x24, 0x01}, {0x29, 0x00}, {0x2E, 0x82}, {0x2F, 0x7E},
    {0x34, 0x1B}, {0x35, 0x00}, {0x36, 0x40}, {0x37, 0x00}, {0x52, 0x0A}, {0x53, 0x0D},
    {0x58, 0x54}, {0x5A, 0x00}, {0x5E, 0x01}, {0x67, 0x7F}, {0x68, 0x7F}, {0x70, 0x00},
    {0x71, 0x00}, {0x72, 0x00}, {0x73, 0x00}, {0x87, 0x10},
};

}  // namespace

TEST(GL841BringUp, ColdChipGetsTheClockThenEveryDefaultInAscendingOrder)
{
    Bench b;
    ASSERT_TRUE(b.chip.Initialize());

    // The clock code goes first, then the 46 registers three to a transfer.
    std::vector<uint8_t> pairs;
    bool clockFirst = false;
    for (const SimPort::Write& w : b.port.writes) {
        if (w.value == hw::kValueClock)
            clockFirst = pairs.empty() && w.bytes == std::vector<uint8_t>{0xA0};
        if (w.value == hw::kValueRegister && w.bytes.size() >= 2)
            pairs.insert(pairs.end(), w.bytes.begin(), w.bytes.end());
    }
    EXPECT_TRUE(clockFirst);
    ASSERT_EQ(pairs.size(), 2 * std::size(kDefaultBytes));
    for (size_t i = 0; i < std::size(kDefaultBytes); ++i) {
        EXPECT_EQ(pairs[2 * i], kDefaultBytes[i].first) << "position " << i;
        EXPECT_EQ(pairs[2 * i + 1], kDefaultBytes[i].second) << "register " << int(kDefaultBytes[i].first);
    }
    EXPECT_EQ(b.sim.ClockHz(), 30000000u);
    for (const auto& [reg, value] : kDefaultBytes) {
        if (reg != 0x0D) {  // the line-counter clear does not stay set
            EXPECT_EQ(b.sim.PeekRegister(reg), value) << "register " << int(reg);
        }
    }
}

TEST(GL841BringUp, WarmChipKeepsItsRegistersWhileTheShadowTakesTheDefaults)
{
    Bench b;
    ASSERT_TRUE(b.chip.Initialize());
    ASSERT_TRUE(b.chip.WriteRegister(0x2E, 0x55));

    // A second open of the same powered device.
    TestFrontEnd frontEnd;
    SimPort port(b.sim);
    GL841 again(b.sensor, frontEnd, port, 1, kMaxLineRate, false);
    EXPECT_TRUE(again.IsPowered());
    ASSERT_TRUE(again.Initialize());

    for (const SimPort::Write& w : port.writes) {
        EXPECT_NE(w.value, hw::kValueClock);
        EXPECT_EQ(w.bytes.size(), 1u) << "only register selects";
    }
    EXPECT_EQ(b.sim.PeekRegister(0x2E), 0x55);
    EXPECT_EQ(again.ShadowValue(0x2E), 0x82);
    EXPECT_FALSE(again.IsDirty(0x2E));
    EXPECT_EQ(frontEnd.GetController(), &again);
}

TEST(GL841BringUp, LineWidthChoosesTheHardwareResolution)
{
    struct Case {
        uint16_t pixels;
        uint32_t hardwareResolution;
        uint32_t dpihw;
    };
    // Above 6144 pixels the chip runs at 1200 dpi, above 10880 at 2400.
    const Case cases[] = {
        {5184, 600, 0}, {6144, 600, 0}, {6145, 1200, 1}, {10880, 1200, 1}, {10881, 2400, 1}, {21504, 2400, 1},
    };
    for (const Case& c : cases) {
        Bench b(c.pixels);
        EXPECT_EQ(b.chip.HardwareResolution(), c.hardwareResolution) << c.pixels;
        ASSERT_TRUE(b.chip.Initialize());
        EXPECT_EQ(b.Field(hw::field::DPIHW), c.dpihw) << c.pixels;
        // Line length: pixels + 27 dummy + 20.
        EXPECT_EQ(b.chip.LineLength(), c.pixels + 47u);
    }
}

TEST(GL841BringUp, LineWiderThanTheControllerIsRefusedBeforeAnyTransfer)
{
    Bench b(21505);
    b.chip.SetMotor(&b.motor);
    EXPECT_FALSE(b.chip.SensorLineSupported());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                b.chip.Initialize();
            else
                b.chip.StartScan();
            ADD_FAILURE() << "not refused";
        } catch (const DeviceIOException& e) {
            EXPECT_EQ(e.GetCode(), SI_ERR_INVALID_PARAMETER);
        }
    }
    EXPECT_TRUE(b.port.writes.empty());
    EXPECT_EQ(b.sim.GetLog().registerReads, 0u);

    // Two sensors of 10752 pixels are the widest line that is taken.
    TestSensor half(10752);
    TestFrontEnd frontEnd;
    GL841 pair(half, frontEnd, b.port, 2, kMaxLineRate, false);
    EXPECT_TRUE(pair.SensorLineSupported());
    EXPECT_NO_THROW(pair.Initialize());
}

TEST(GL841BringUp, ExtraDummyFlagShortensTheDummyCount)
{
    Bench b;
    TestFrontEnd frontEnd;
    GL841 extra(b.sensor, frontEnd, b.port, 1, kMaxLineRate, true);
    // 22 + 1 + 3 with the flag, 22 + 2 + 3 without.
    EXPECT_EQ(extra.DummyCount(), 26);
    EXPECT_EQ(b.chip.DummyCount(), 27);
    ASSERT_TRUE(extra.Initialize());
    EXPECT_EQ(b.Field(hw::field::DUMMY), 26u);
}

TEST(GL841Gpio, PinsMapOntoTheirRegisterBits)
{
    struct Case {
        uint8_t pin;
        uint8_t dataRegister;
        uint8_t bit;
        uint8_t enableRegister;  // 0: no output-enable bit
    };
    const Case cases[] = {
        {1, 0x6d, 0, 0x6f}, {8, 0x6d, 7, 0x6f}, {9, 0x6c, 0, 0x6e}, {16, 0x6c, 7, 0x6e}, {17, 0x6b, 0, 0}, {18, 0x6b, 1, 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        // A data bit reads back as driven only while the pin is an output.
        if (c.enableRegister) {
            const uint8_t before = b.sim.PeekRegister(c.enableRegister);
            b.chip.SetGPIOOutput(c.pin, true);
            EXPECT_EQ(b.sim.PeekRegister(c.enableRegister), before | (1u << c.bit)) << int(c.pin);
        }
        b.chip.SetGPIO(c.pin, 1);
        EXPECT_NE(b.sim.PeekRegister(c.dataRegister) & (1u << c.bit), 0u) << int(c.pin);
        EXPECT_EQ(b.chip.GetGPIO(c.pin), 1u);
        b.chip.SetGPIO(c.pin, 2);  // bit 0 of the level counts
        EXPECT_EQ(b.sim.PeekRegister(c.dataRegister) & (1u << c.bit), 0u) << int(c.pin);
        EXPECT_EQ(b.chip.GetGPIO(c.pin), 0u);
        if (c.enableRegister) {
            const uint8_t before = b.sim.PeekRegister(c.enableRegister);
            b.chip.SetGPIOOutput(c.pin, false);
            EXPECT_EQ(b.sim.PeekRegister(c.enableRegister), before & ~(1u << c.bit)) << int(c.pin);
        }
    }
}

TEST(GL841Gpio, PinsOutsideTheRangeSendNothing)
{
    Bench b;
    b.Up();
    b.port.writes.clear();
    EXPECT_EQ(b.chip.GetGPIO(0), 0u);
    EXPECT_EQ(b.chip.GetGPIO(19), 0u);
    b.chip.SetGPIO(0, 1);
    b.chip.SetGPIO(19, 1);
    b.chip.SetGPIOOutput(17, true);
    b.chip.SetGPIOOutput(0, true);
    EXPECT_TRUE(b.port.writes.empty());
    EXPECT_EQ(b.sim.GetLog().registerReads, 0u);
}

TEST(GL841Gpio, ReadsTheBoardInputs)
{
    Bench b;
    b.Up();
    // The paper sensor (pin 1) reads low while a sheet covers it.
    EXPECT_EQ(b.chip.GetGPIO(hw::pin::kPaperSensor), 1u);
    b.sim.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    EXPECT_EQ(b.chip.GetGPIO(hw::pin::kPaperSensor), 0u);
}

TEST(GL841Status, ProbeAndPowerReadTheChip)
{
    Bench b;
    EXPECT_FALSE(b.chip.IsPowered());
    b.Up();
    EXPECT_TRUE(b.chip.IsPowered());
    EXPECT_EQ(b.chip.Probe(), Controller::kIdle);
    // The probe's RAM write lands at address 0.
    EXPECT_EQ(b.sim.RamWord(0), 0u);

    b.port.motorStuck = true;
    EXPECT_EQ(b.chip.Probe(), Controller::kBusy);
    EXPECT_TRUE(b.chip.IsMotorBusy());
    b.port.motorStuck = false;

    b.port.refuseLock = true;
    EXPECT_EQ(b.chip.Probe(), Controller::kOffline);
    b.port.refuseLock = false;

    b.port.Close();
    EXPECT_EQ(b.chip.Probe(), Controller::kOffline);
}

// A process that dies mid-scan or mid-feed leaves the chip running, its buffer full: bring-up
// leaves it so (it may be another live process's), and the scan's own end, from whoever opens it
// next, brings it to idle for a whole page.
struct LeftRunningCase {
    const char* name;
    bool feed;
};

void PrintTo(const LeftRunningCase& c, std::ostream* os) { *os << c.name; }

class GL841TakesOver : public ::testing::TestWithParam<LeftRunningCase> {};

TEST_P(GL841TakesOver, TheScansEndStopsWhatADeadProcessLeftRunningAndTheNextPageIsWhole)
{
    Bench b;
    b.Up();
    b.sim.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    {
        // The dead process: it starts, reads a little, and never ends what it began.
        TestFrontEnd frontEnd;
        SimPort port(b.sim);
        GL841 dead(b.sensor, frontEnd, port, 1, kMaxLineRate, false);
        ASSERT_TRUE(dead.Initialize());
        dead.SetMotor(&b.motor);
        if (GetParam().feed) {
            b.sim.SetPaced(true);  // unpaced, a feed ends at once
            dead.SetXResolution(100);
            dead.SetFeedLength(1400);
            dead.SetDirection(true);
            dead.SetFeedSpeed(0.2f);
            dead.StartFeed();
        } else {
            dead.SetXResolution(300);
            dead.SetColorMode(1);
            dead.SetBitsPerPixel(8);
            dead.SetStartPixel(0);
            dead.SetPixelsPerLine(2550);
            dead.SetLineCount(3300);
            dead.SetFeedLength(0);
            dead.SetDirection(true);
            dead.SetScanSpeed(1.0f);
            dead.SetStartSpeed(1.0f);
            ASSERT_TRUE(dead.StartScan());
            std::vector<uint8_t> lines(2550 * 4);
            uint32_t got = 0;
            ASSERT_TRUE(dead.ReadLines(lines.data(), 4, got));
            ASSERT_GT(b.sim.BufferedBytes(), 0u);
        }
    }
    ASSERT_EQ(b.sim.PeekRegister(0x41) & 0x01, 0x01) << "the motor runs on";

    TestFrontEnd frontEnd;
    SimPort port(b.sim);
    GL841 next(b.sensor, frontEnd, port, 1, kMaxLineRate, false);
    EXPECT_TRUE(next.IsPowered());
    EXPECT_TRUE(next.IsMotorBusy());
    ASSERT_TRUE(next.Initialize());
    next.SetMotor(&b.motor);
    EXPECT_EQ(b.sim.PeekRegister(0x41) & 0x01, 0x01) << "bring-up stopped the motor";
    next.StopScan();
    EXPECT_EQ(b.sim.PeekRegister(0x41) & 0x01, 0) << "the motor still runs";
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    EXPECT_EQ(b.sim.BufferedBytes(), 0u) << "the dead process's lines are still buffered";
    EXPECT_EQ(next.Probe(), 1) << "idle";

    b.sim.SetPaced(false);
    next.SetXResolution(300);
    next.SetColorMode(1);
    next.SetBitsPerPixel(8);
    next.SetStartPixel(0);
    next.SetPixelsPerLine(2550);
    next.SetLineCount(200);
    next.SetFeedLength(0);
    next.SetDirection(true);
    next.SetScanSpeed(1.0f);
    next.SetStartSpeed(1.0f);
    ASSERT_TRUE(next.StartScan());
    std::vector<uint8_t> buffer(2550 * 16);
    uint32_t total = 0;
    for (int call = 0; call < 10000 && total < 202; ++call) {
        uint32_t got = 0;
        ASSERT_TRUE(next.ReadLines(buffer.data(), 16, got));
        total += got;
    }
    EXPECT_EQ(total, 202u) << "200 lines and the 2 the scan start adds";
    next.StopScan();
    EXPECT_EQ(b.sim.PeekRegister(0x41) & 0x01, 0);
}

INSTANTIATE_TEST_SUITE_P(DeadProcess, GL841TakesOver,
                         ::testing::Values(LeftRunningCase{"MidScan", false}, LeftRunningCase{"MidFeed", true}),
                         [](const ::testing::TestParamInfo<LeftRunningCase>& info) {
                             return std::string(info.param.name);
                         });
