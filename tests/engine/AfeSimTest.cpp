// The front end through the real controller into the device model: what reaches the simulated
// front end's registers, in how many transfers, and whether the board's channel wiring agrees
// with the model's (a colour's line passes the chip channel the driver sets for it).
#include <gtest/gtest.h>

#include "engine/afe/WM8199GL.h"
#include "engine/motor/L6219TS.h"
#include "engine/sensor/XR600C5.h"
#include "sim/model/FrontEnd.h"
#include "tests/engine/GL841TestBench.h"

namespace {

struct AfeBench {
    AfeBench() : port(sim), chip(sensor, afe, port, 1, gl841test::kMaxLineRate, false)
    {
        chip.Initialize();
        chip.SetMotor(&motor);
        sim.ResetLog();
        port.writes.clear();
    }

    quarnsim::SimScanner sim;
    gl841test::SimPort port;
    XR600C5 sensor;
    WM8199GL afe;
    L6219TS motor;
    GL841 chip;
};

TEST(AfeThroughController, InitializeLinksTheFrontEnd)
{
    AfeBench bench;
    EXPECT_EQ(bench.afe.GetController(), static_cast<Controller*>(&bench.chip));
}

TEST(AfeThroughController, ProgramReachesTheModelInOneTransferPerRegister)
{
    AfeBench bench;
    bench.afe.Program();
    ASSERT_EQ(bench.port.writes.size(), 14u);
    for (const auto& w : bench.port.writes)
        EXPECT_EQ(w.bytes.size(), 6u);  // address, data high, data low: three register pairs
    EXPECT_EQ(bench.sim.GetLog().registerWrites, 14u);
    EXPECT_EQ(bench.sim.GetLog().refused, 0u);
    for (const AfeRegisterWrite& w : bench.afe.GetRegisterImage())
        EXPECT_EQ(bench.sim.PeekAfeRegister(uint8_t(w.address)), w.value) << std::hex << w.address;
}

TEST(AfeThroughController, EachColourPassesTheChipChannelItsCodesWentTo)
{
    AfeBench bench;
    for (int colour = 0; colour < 3; ++colour) {
        bench.afe.SetOffset(colour, -10 * (colour + 1));
        bench.afe.SetGain(colour, 1.5f + colour);
    }
    bench.afe.SetReferenceLevel(7);
    bench.afe.SetMode(true, 0);
    bench.afe.Program();
    for (int colour = 0; colour < 3; ++colour) {
        SCOPED_TRACE(colour);
        const int chip = quarnsim::FrontEnd::ChipChannel(colour);
        EXPECT_EQ(bench.sim.PeekAfeRegister(uint8_t(0x20 + chip)), 128 - 10 * (colour + 1));
        EXPECT_EQ(bench.sim.PeekAfeRegister(uint8_t(0x28 + chip)), WM8199::GainToCode(1.5f + colour));
        EXPECT_FLOAT_EQ(bench.afe.GetGain(colour), quarnsim::FrontEnd::GainOf(bench.sim.PeekAfeRegister(uint8_t(0x28 + chip))));
    }
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x03) & 0x0F, 7);
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x06), 7);
}

TEST(AfeThroughController, GrayThroughOneChannelSendsItsCodesAsTheChannelInUse)
{
    AfeBench bench;
    bench.afe.SetOffset(1, 20);  // green, chip channel 2
    bench.afe.SetGain(1, 3.0f);
    bench.afe.SetMode(false, 1);
    bench.afe.Program();
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x06), 5);
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x20), 148);
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x28), WM8199::GainToCode(3.0f));
    EXPECT_EQ(bench.sim.PeekAfeRegister(0x22), 148);
}

}  // namespace
