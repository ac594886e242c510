// The GL841 protocol through the real usbscan port against the simulated scanner, checked by
// what reached the device: its transfer log and its registers read back.
#include <windows.h>

#include <numeric>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "engine/gl841/GL841Registers.h"
#include "tests/ports/SimPortFixture.h"

namespace portstest {
namespace {

using GL841Sim = SimPortTest;

// Drives GL841Registers through an opened usbscan port and judges the outcome by the simulator's
// transfer counters and by values read back. A typical test opens the port, prepares the shadow,
// resets the counters, runs one operation, and compares the counts with the number of registers or
// chunks involved. Read-back uses a second GL841Registers on the same port with refresh requested,
// so the answer comes from the device and not from the shadow that was written.
TEST_F(GL841Sim, FlushTakesCeilOfAThirdTransfers)
{
    // Inclusive ranges of 1, 3, 4, 44 and 136 registers. Adding 2 before dividing by 3 rounds up,
    // which gives 1, 1, 2, 15 and 46 transfers.
    struct Case {
        int first, last;
    } cases[] = {{0x10, 0x10}, {0x10, 0x12}, {0x10, 0x13}, {0x10, 0x3b}, {0x00, 0x87}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << "-" << c.last);
        ResetSimulator();
        GL841Registers chip(OpenPort());
        for (int r = c.first; r <= c.last; ++r)
            chip.SetDirty(static_cast<uint8_t>(r), true);
        const uint64_t dirty = c.last - c.first + 1;
        // Reset as the last step before the flush, so that only the flush is counted.
        Sim("log reset");
        ASSERT_TRUE(chip.FlushDirtyRegisters());
        EXPECT_EQ(Log("register-writes"), (dirty + 2) / 3);
        EXPECT_EQ(Log("refused"), 0u);
        for (int r = c.first; r <= c.last; ++r)
            EXPECT_FALSE(chip.IsDirty(static_cast<uint8_t>(r)));
    }
}

TEST_F(GL841Sim, FlushedValuesReadBack)
{
    GL841Registers chip(OpenPort());
    chip.SetField(GL841Field::LINCNT, 0x12345);
    chip.SetField(GL841Field::EXPR, 0x0C60);
    chip.SetField(GL841Field::STRPIXEL, 0x1234);
    chip.SetField(GL841Field::DUMMY, 27);
    chip.SetField(GL841Field::BWHI, 0x82);
    Sim("log reset");
    ASSERT_TRUE(chip.FlushDirtyRegisters());
    // 0x10 0x11 0x25 | 0x26 0x27 0x2e | 0x30 0x31 0x34
    EXPECT_EQ(Log("register-writes"), 3u);

    GL841Registers fresh(*port_);
    EXPECT_EQ(fresh.GetField(GL841Field::LINCNT, true), 0x12345u);
    EXPECT_EQ(fresh.GetField(GL841Field::EXPR, true), 0x0C60u);
    EXPECT_EQ(fresh.GetField(GL841Field::STRPIXEL, true), 0x1234u);
    EXPECT_EQ(fresh.GetField(GL841Field::DUMMY, true), 27u);
    EXPECT_EQ(fresh.GetField(GL841Field::BWHI, true), 0x82u);
}

TEST_F(GL841Sim, FieldSetAtOnceWritesEachRegisterAndReadsBack)
{
    GL841Registers chip(OpenPort());
    Sim("log reset");
    chip.SetField(GL841Field::FEEDL, 0xABCDE, true);
    EXPECT_EQ(Log("register-writes"), 3u);
    // The counters are not reset here, so the three selects of the read-back add to the three
    // writes already counted, making 6.
    GL841Registers fresh(*port_);
    EXPECT_EQ(fresh.GetField(GL841Field::FEEDL, true), 0xABCDEu);
    // select + read per byte
    EXPECT_EQ(Log("register-writes"), 6u);
    EXPECT_EQ(Log("register-reads"), 3u);
}

class BulkSizes : public SimPortTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BulkSizes, ImageReadsGoInChunksOfAtMost0xF000)
{
    const uint32_t length = GetParam();
    GL841Registers chip(OpenPort());
    // The extra bytes hold 0xEE; the first of them must still do so afterwards, which shows that
    // the read stopped at length.
    std::vector<uint8_t> image(length + 16, 0xEE);
    Sim("log reset");
    ASSERT_TRUE(chip.BulkReadData(image.data(), length, true));
    // Rounded up: 0xF000 takes one chunk, 0xF002 two, and 0x1E002 three, the last carrying only 2
    // bytes.
    const uint64_t chunks = (length + 0xEFFF) / 0xF000;
    EXPECT_EQ(Log("bulk-reads"), chunks);
    EXPECT_EQ(Log("bulk-bytes-in"), length);
    EXPECT_EQ(Log("register-writes"), 1 + chunks) << "one select, one header per chunk";
    EXPECT_EQ(Log("refused"), 0u);
    EXPECT_EQ(image[length], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(AroundTheChunk, BulkSizes,
                         ::testing::Values(2u, 0xEFFEu, 0xF000u, 0xF002u, 0x1E000u, 0x1E002u));

TEST_F(GL841Sim, IdleChipHasNoBufferedWords)
{
    DevicePortUsbscan& port = OpenPort();
    GL841Registers chip(port);
    Sim("log reset");
    // ReadValidWords takes no lock itself, so the caller brackets it. Each of its three bytes
    // costs a select and a read.
    ASSERT_TRUE(port.Lock());
    EXPECT_EQ(chip.ReadValidWords(), 0u);
    port.Unlock();
    EXPECT_EQ(Log("register-writes"), 3u);
    EXPECT_EQ(Log("register-reads"), 3u);
}

TEST_F(GL841Sim, ClockCodesAreAccepted)
{
    GL841Registers chip(OpenPort());
    for (uint32_t hz : {12000000u, 24000000u, 30000000u, 40000000u, 48000000u, 60000000u}) {
        chip.SetCurrentClock(hz);
        Sim("log reset");
        EXPECT_TRUE(chip.SetClock()) << hz;
        EXPECT_EQ(Log("register-writes"), 1u) << hz;
        EXPECT_EQ(Log("refused"), 0u) << hz;
    }
}

TEST_F(GL841Sim, HighSpeedLinkGives512BytePackets)
{
    GL841Registers chip(OpenPort());
    EXPECT_EQ(chip.GetUsbPacketSize(), 512);
    EXPECT_EQ(Log("register-reads"), 1u);
}

TEST_F(GL841Sim, FrontEndRegistersTakeOneTransferEach)
{
    GL841Registers chip(OpenPort());
    Sim("log reset");
    EXPECT_TRUE(chip.WriteAFERegisters({{1, 0x03}, {2, 0x20}, {3, 0x1F}}));
    EXPECT_EQ(Log("register-writes"), 3u);
    EXPECT_EQ(Log("refused"), 0u);
}

TEST_F(GL841Sim, ChipRamRoundTrip)
{
    GL841Registers chip(OpenPort());
    // Has to come before the memory transfers, since a chip memory write returns false while the
    // packet size is 0.
    chip.SetupUsbPacket();
    // Lengths below a packet, exactly one packet, several packets with a 52-byte tail (0x1234 is 9
    // * 512 + 52), one full chunk, and more than a chunk.
    for (uint32_t length : {8u, 3u, 512u, 0x1234u, 0xF000u, 0x10005u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> out(length);
        for (uint32_t i = 0; i < length; ++i)
            out[i] = static_cast<uint8_t>(i * 7 + length);
        ASSERT_TRUE(chip.TransferChipMemory(true, true, 0x100, out.data(), length));
        std::vector<uint8_t> in(length, 0);
        ASSERT_TRUE(chip.TransferChipMemory(false, true, 0x100, in.data(), length));
        EXPECT_EQ(in, out);
    }
}

TEST_F(GL841Sim, ReadSpeedMeasuresAChipRamRead)
{
    GL841Registers chip(OpenPort());
    chip.SetupUsbPacket();
    uint32_t us = 0;
    Sim("log reset");
    ASSERT_TRUE(chip.MeasureReadSpeed(102400, us));
    EXPECT_GT(us, 0u);
    // 102400 is exactly 200 packets of 512, so no tail padding enters the count.
    EXPECT_EQ(Log("bulk-bytes-in"), 102400u);
}

TEST_F(GL841Sim, TransferErrorsPassThroughAndLeaveThePortUsable)
{
    GL841Registers chip(OpenPort());
    chip.SetField(GL841Field::DUMMY, 27);
    chip.SetField(GL841Field::BWHI, 0x82);
    // The fault hits one transfer: the first flush throws and the next one goes through. Both
    // registers travel in the same transfer, so both keep their marks.
    Sim("fault register-fail");
    EXPECT_THROW(chip.FlushDirtyRegisters(), DeviceIOException);
    EXPECT_TRUE(chip.IsDirty(0x2e));
    EXPECT_TRUE(chip.IsDirty(0x34));
    ASSERT_TRUE(chip.FlushDirtyRegisters()) << "the kept marks go out with the next flush";
    GL841Registers fresh(*port_);
    EXPECT_EQ(fresh.GetField(GL841Field::DUMMY, true), 27u);
}

}  // namespace
}  // namespace portstest
