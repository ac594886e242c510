// Image lines out of the chip buffer, the end of a scan and stopping it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/GL841TestBench.h"

using namespace gl841test;

namespace {

// Runs scans on a simulated chip and checks what ReadLines hands out and how StopScan ends a scan.
// GrayScan only stores the settings and leaves the start to the test; mode 2 turns it into a
// colour scan of 24 bits. After StartScan the tests poll ReadLines: true with zero lines means ask
// again, false means the page is over. The start adds 2 lines to the count, so 20 set lines arrive
// as 22. Counters on the port are reset after the start, so they count just the calls under test.
void GrayScan(Bench& b, uint32_t pixels, uint32_t lines, int mode = 1)
{
    b.chip.SetXResolution(300);
    b.chip.SetColorMode(mode);
    b.chip.SetBitsPerPixel(mode == 2 ? 24 : 8);
    b.chip.SetStartPixel(0);
    b.chip.SetPixelsPerLine(pixels);
    b.chip.SetLineCount(lines);
    b.chip.SetFeedLength(0);
    b.chip.SetDirection(true);
    b.chip.SetScanSpeed(1.0f);
    b.chip.SetStartSpeed(1.0f);
}

}  // namespace

TEST(GL841ReadLines, DeliversEveryLineOfTheScanInWholeLines)
{
    Bench b;
    b.Up();
    b.sim.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    GrayScan(b, 2550, 20);
    ASSERT_TRUE(b.chip.StartScan());

    std::vector<uint8_t> buffer(2550 * 4);
    uint32_t total = 0;
    // A call may succeed with no line ready, so the loop polls; the limit of 1000 calls keeps a
    // stalled scan from hanging the test.
    for (int call = 0; call < 1000 && total < 22; ++call) {
        // 99 is more than the 4 lines asked for, so a call that leaves the count unwritten fails
        // the check below.
        uint32_t got = 99;
        ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 4, got));
        ASSERT_LE(got, 4u);
        total += got;
    }
    // 20 lines and the 2 the scan start adds.
    EXPECT_EQ(total, 22u);
    EXPECT_EQ(b.sim.BufferedBytes(), 0u);
    EXPECT_EQ(b.sim.LinesProduced(), 22u);
    // Byte 1275 is the middle of the first 2550-byte line in the buffer, well inside the sheet.
    EXPECT_GT(buffer[1275], 100) << "a white sheet reads bright";
}

TEST(GL841ReadLines, OneLockCoversTheScanBitTheCountAndTheData)
{
    Bench b;
    b.Up();
    b.sim.InsertBuiltinPage(quarnsim::BuiltinPage::White);
    GrayScan(b, 2550, 20);
    ASSERT_TRUE(b.chip.StartScan());
    // StartScan takes the lock for its own register writes, so the counters start from zero here.
    b.port.lockCalls = 0;
    b.port.unlockedSelects = 0;

    std::vector<uint8_t> buffer(2550 * 4);
    uint32_t total = 0;
    int calls = 0;
    // The counter lives outside the loop because it is compared with the locks taken; it also
    // counts calls that deliver no line.
    for (; calls < 1000 && total < 22; ++calls) {
        uint32_t got = 0;
        ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 4, got));
        total += got;
    }
    EXPECT_EQ(total, 22u);
    EXPECT_EQ(b.port.lockCalls, calls) << "one lock per call";
    EXPECT_EQ(b.port.unlockedSelects, 0) << "no register read outside it";
    // The lock balance is back at zero, so the calls released what they took.
    EXPECT_EQ(b.port.locks, 0);
}

TEST(GL841ReadLines, ACutDownRequestReadsAnEvenNumberOfBytes)
{
    Bench b;
    b.Up();
    // 2551 bytes a line: an odd number of lines would be an odd byte count.
    GrayScan(b, 2551, 30);
    ASSERT_TRUE(b.chip.StartScan());
    std::vector<uint8_t> buffer(2551 * 100);
    uint32_t total = 0;
    // The scan has 30 + 2 lines, so a request for 100 can never be met in full and is cut to what
    // waits. The loop runs on after the last line: a call that finds nothing must still succeed,
    // and its zero lines pass the even check.
    for (int call = 0; call < 50; ++call) {
        uint32_t got = 0;
        ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 100, got));
        EXPECT_EQ(got % 2, 0u) << "call " << call;
        total += got;
    }
    EXPECT_GT(total, 0u);
}

TEST(GL841ReadLines, AfterTheScanEndsNothingIsDeliveredThoughDataWait)
{
    Bench b;
    b.Up();
    GrayScan(b, 2550, 20);
    ASSERT_TRUE(b.chip.StartScan());
    uint32_t got = 0;
    std::vector<uint8_t> buffer(2550 * 2);
    ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 2, got));
    // Two of the 22 lines are read at most, so the scan is stopped with lines still to come. From
    // here the cleared SCAN bit decides, not the data.
    b.chip.StopScan();
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
    got = 99;
    EXPECT_FALSE(b.chip.ReadLines(buffer.data(), 2, got));
    EXPECT_EQ(got, 0u);
}

TEST(GL841ReadLines, ARefusedLockReadsNothingButTheScanGoesOn)
{
    Bench b;
    b.Up();
    GrayScan(b, 2550, 20);
    ASSERT_TRUE(b.chip.StartScan());
    const uint64_t bulkBefore = b.sim.GetLog().bulkReads;
    b.port.refuseLock = true;
    uint32_t got = 99;
    std::vector<uint8_t> buffer(2550);
    // A refused lock is no end of page: the call returns true with zero lines, so a reading loop
    // simply tries again.
    EXPECT_TRUE(b.chip.ReadLines(buffer.data(), 1, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(b.sim.GetLog().bulkReads, bulkBefore);
    EXPECT_EQ(b.port.locks, 0) << "every lock given back";
}

TEST(GL841ReadLines, ALineOfNoBytesEndsThePage)
{
    Bench b;
    b.Up();
    GrayScan(b, 0, 20);
    ASSERT_TRUE(b.chip.StartScan());
    uint32_t got = 99;
    uint8_t byte = 0;
    // The start accepts a width of 0, so ReadLines has to end the page itself; otherwise a caller
    // would poll forever for lines that cannot come. One byte of buffer is enough because no data
    // may arrive.
    EXPECT_FALSE(b.chip.ReadLines(&byte, 1, got));
    EXPECT_EQ(got, 0u);
}

TEST(GL841ReadLines, ColourCountsScannedLinesInWholeColourLines)
{
    Bench b;
    b.Up();
    GrayScan(b, 300, 5, 2);
    ASSERT_TRUE(b.chip.StartScan());
    // A colour line is 300 pixels of 3 bytes, 900 bytes, and the buffer holds all 7 lines.
    std::vector<uint8_t> buffer(900 * 7);
    uint32_t total = 0;
    for (int call = 0; call < 100 && total < 7; ++call) {
        uint32_t got = 0;
        ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 7, got));
        total += got;
    }
    EXPECT_EQ(total, 7u);
    // (5 + 2) x 3 chip lines make 7 colour lines.
    EXPECT_EQ(b.chip.GetScannedLines(), 7u);
}

TEST(GL841StopScan, GivesUpWaitingAfterTwentyReadsAndSwitchesOffAnyway)
{
    Bench b;
    b.Up();
    GrayScan(b, 2550, 20);
    ASSERT_TRUE(b.chip.StartScan());
    // The motor never reports that it has stopped, which forces StopScan to its limit of status
    // reads.
    b.port.motorStuck = true;
    b.port.statusReads = 0;
    b.chip.StopScan();
    EXPECT_EQ(b.port.statusReads, 20);
    EXPECT_EQ(b.Field(hw::field::MTRPWR), 0u);
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
    // The start had programmed 22 lines and a feed of 0, so both ones were written by StopScan.
    EXPECT_EQ(b.Field(hw::field::LINCNT), 1u);
    EXPECT_EQ(b.Field(hw::field::FEEDL), 1u);
}

TEST(GL841StopScan, AFinishedScanStopsAtTheFirstRead)
{
    Bench b;
    b.Up();
    GrayScan(b, 2550, 2);
    ASSERT_TRUE(b.chip.StartScan());
    std::vector<uint8_t> buffer(2550 * 4);
    uint32_t total = 0;
    // Reading all 2 + 2 lines lets the scan run out by itself before it is stopped.
    for (int call = 0; call < 100 && total < 4; ++call) {
        uint32_t got = 0;
        b.chip.ReadLines(buffer.data(), 4, got);
        total += got;
    }
    b.port.statusReads = 0;
    b.chip.StopScan();
    EXPECT_EQ(b.port.statusReads, 1);
    EXPECT_EQ(b.Field(hw::field::SCAN), 0u);
}

TEST(GL841ReadLines, FiveByteLinesCutToAnEvenByteCount)
{
    Bench b;
    b.Up();
    // 5 pixels of 8 bits: 22 lines of 5 bytes wait once the scan has filled the buffer.
    GrayScan(b, 5, 20);
    ASSERT_TRUE(b.chip.StartScan());
    std::vector<uint8_t> buffer(5 * 100);
    uint32_t got = 0;
    // A request met in full is not cut to an even count: one line of 5 bytes is delivered, leaving
    // 110 - 5 = 105.
    ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 1, got));
    ASSERT_EQ(got, 1u);
    ASSERT_EQ(b.sim.BufferedBytes(), 105u);
    // 21 lines would be 105 bytes, an odd count: 20 are read and one line stays.
    ASSERT_TRUE(b.chip.ReadLines(buffer.data(), 100, got));
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(b.sim.BufferedBytes(), 5u);
}
