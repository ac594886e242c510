// Paced mode: the device takes the time the real one does, so waits and time-outs are real.
// Only causal bounds are checked (never a speed figure).
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quarnsim {
namespace {

using test::Bus;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void StartFeed(Bus& bus, uint32_t feedl, bool reverse = false) {
    bus.Set(hw::field::FEEDL, feedl);
    bus.Set(hw::field::FASTFED, 1);
    bus.Set(hw::field::MTRREV, reverse ? 1 : 0);
    bus.Set(hw::field::SCAN, 0);
    bus.Set(hw::field::MTRPWR, 1);
    bus.Set(hw::field::MOTORSTART, 1);
}

// 148 steps at the empty-table period of 1354 units at 30 MHz (1 inch per second): about 100 ms.
TEST(Paced, FeedTakesItsStepsTime) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    s.SetPaced(true);
    auto t0 = Clock::now();
    StartFeed(bus, 140);
    EXPECT_EQ(bus.Read(0x41) & 0x01, 0x01);
    while ((bus.Read(0x41) & 0x01) && MsSince(t0) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(MsSince(t0), 95.0);
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10);
    EXPECT_NEAR(s.PaperPosition(), 0.25 + 148 / hw::kStepsPerInch, 0.0001);
}

TEST(Paced, RewritingTheFeedLengthStopsTheMotor) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::White);
    s.SetPaced(true);
    StartFeed(bus, 20000);  // over thirteen seconds
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bus.Set(hw::field::FEEDL, 1);
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10);
    EXPECT_LT(s.MotorSteps(), 20000);
    EXPECT_GT(s.MotorSteps(), 9);
}

TEST(Paced, LinesArriveWithTheLinePeriod) {
    SimScanner s;
    Bus bus(s);
    test::LoadDefaults(bus);
    s.SetPaced(true);
    test::ScanSpec spec;
    spec.dpi = 100;  // LPERIOD 20001 at 30 MHz: 10 ms a line
    spec.pixels = 850;
    spec.lines = 50;
    auto t0 = Clock::now();
    test::StartScan(bus, spec);
    uint32_t early = bus.ValidWords();
    EXPECT_LE(early * 2, 850u * uint32_t(MsSince(t0) / 10.0 + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    uint32_t later = bus.ValidWords();
    double ms = MsSince(t0);
    EXPECT_GE(later * 2, 850u * 5);
    EXPECT_LE(later * 2, 850u * uint32_t(ms / 10.0 + 1));
    EXPECT_EQ(bus.Read(0x41) & 0x01, 0x01);
    // Back to unpaced: the rest comes at once.
    s.SetPaced(false);
    EXPECT_EQ(bus.ReadImage(850 * 50).size(), 850u * 50);
    EXPECT_EQ(bus.Read(0x41) & 0x11, 0x10);
}

TEST(Paced, APressLastsLongEnoughForEveryReader) {
    SimScanner s;
    Bus bus(s);
    s.SetPaced(true);
    s.PressButton();
    EXPECT_EQ(bus.GetGpio(2), 0);
    EXPECT_EQ(bus.GetGpio(1), 1);  // a paper query in between does not end the press
    EXPECT_EQ(bus.GetGpio(2), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    bus.GetGpio(2);
    EXPECT_EQ(bus.GetGpio(2), 1);
}

}  // namespace
}  // namespace quarnsim
