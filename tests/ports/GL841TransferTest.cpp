// The GL841's transfer groups against a recording port: flush packing, chip memory and image
// chunking, the small status reads, and what happens when the lock or a transfer fails.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "core/api/QuarnLLD.h"
#include "core/port/DevicePortSTI.h"
#include "core/port/DevicePortUsbscan.h"
#include "engine/gl841/GL841Registers.h"
#include "tests/ports/FakePort.h"

namespace {

// The eight bytes expected ahead of every bulk stream. The direction is 1 for a write and 0 for a
// read, and the length goes least significant byte first: 0xF000 becomes 00 F0 00 00.
std::vector<uint8_t> Header(uint8_t direction, uint32_t length)
{
    return {direction, 0x00, 0x82, 0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

// ---- Flush ----

struct FlushCase {
    const char* name;
    // Some cases list these out of order on purpose, so that the expected transfers show the flush
    // sorting by address.
    std::vector<uint8_t> dirty;
    std::vector<std::vector<uint8_t>> transfers;  // pair bytes per control transfer
};

std::vector<FlushCase> FlushCases()
{
    // In the expected pairs each register is followed by its number plus 0x10, the value the test
    // preloads: 0x05 is sent as 0x05, 0x15.
    std::vector<FlushCase> cases = {
        {"one", {0x05}, {{0x05, 0x15}}},
        {"three in one transfer", {0x87, 0x01, 0x03}, {{0x01, 0x11, 0x03, 0x13, 0x87, 0x97}}},
        {"four take two", {0x01, 0x03, 0x87, 0x40},
         {{0x01, 0x11, 0x03, 0x13, 0x40, 0x50}, {0x87, 0x97}}},
        {"five take two", {0x00, 0x10, 0x20, 0x30, 0x7f},
         {{0x00, 0x10, 0x10, 0x20, 0x20, 0x30}, {0x30, 0x40, 0x7f, 0x8f}}},
    };
    FlushCase all{"every register", {}, {}};
    // Registers 0x00 to 0x87 are 136 in number, which makes 45 full transfers and a last one with
    // the single pair for 0x87.
    for (int r = 0; r <= 0x87; ++r)
        all.dirty.push_back(static_cast<uint8_t>(r));
    for (int r = 0; r <= 0x87; r += 3) {
        std::vector<uint8_t> t;
        for (int k = r; k < r + 3 && k <= 0x87; ++k) {
            t.push_back(static_cast<uint8_t>(k));
            t.push_back(static_cast<uint8_t>(k + 0x10));
        }
        all.transfers.push_back(t);
    }
    cases.push_back(all);
    return cases;
}

// Dirty registers hold register + 0x10 as their value.
void MarkDirty(GL841Registers& chip, const std::vector<uint8_t>& regs)
{
    // Marking does not set a value. The chip object sends whatever its shadow holds, so a test
    // that cares about the values has to load them first.
    for (uint8_t r : regs) {
        chip.SetDirty(r, true);
    }
}

class Flush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(Flush, SendsDirtyRegistersInAddressOrderThreePairsPerTransfer)
{
    const FlushCase& c = GetParam();
    FakePort port;
    for (int r = 0; r <= 0x87; ++r)
        port.registers[r] = static_cast<uint8_t>(r + 0x10);
    GL841Registers chip(port);
    // Load the values through a refresh read, then mark.
    for (uint8_t r : c.dirty)
        chip.ReadRegister(r);
    MarkDirty(chip, c.dirty);
    // Drops the traffic of the refresh reads, so that the transfers and the lock counted below
    // belong to the flush alone.
    port.Clear();

    EXPECT_TRUE(chip.FlushDirtyRegisters());
    const std::vector<Transfer> t = port.Transfers();
    // Fatal, because the loop below indexes the expected list with the positions of the real one.
    ASSERT_EQ(t.size(), c.transfers.size());
    // Checks the case table as well as the flush: four dirty registers give (4 + 2) / 3 = 2
    // transfers.
    EXPECT_EQ(t.size(), (c.dirty.size() + 2) / 3) << "transfers must be ceil(dirty / 3)";
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].value, 0x83u);
        EXPECT_EQ(t[i].bytes, c.transfers[i]) << "transfer " << i;
    }
    // All transfers of a flush share one lock, so another holder of the lock cannot get in between
    // two parts of the same register set.
    EXPECT_EQ(port.Count(Transfer::Lock), 1u);
    for (uint8_t r : c.dirty)
        EXPECT_FALSE(chip.IsDirty(r));
    port.Clear();
    EXPECT_TRUE(chip.FlushDirtyRegisters());
    EXPECT_TRUE(port.log.empty()) << "nothing dirty sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Registers, Flush, ::testing::ValuesIn(FlushCases()),
                         [](const ::testing::TestParamInfo<FlushCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the spaces of the readable case names are
                             // replaced.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(FlushFailure, LockNotTakenKeepsTheMarksAndALaterFlushSendsThem)
{
    FakePort port;
    GL841Registers chip(port);
    // The field spans three registers, most significant byte first: 0x12345 puts 0x01 in 0x25,
    // 0x23 in 0x26 and 0x45 in 0x27. With SCAN in register 0x01 that makes four dirty registers,
    // hence two transfers.
    chip.SetField(GL841Field::LINCNT, 0x12345);
    chip.SetField(GL841Field::SCAN, 1);

    // A refused lock must cost nothing but time: the flush reports false, sends nothing and keeps
    // the marks, so the same call succeeds later without the fields being set again.
    port.lockResult = false;
    EXPECT_FALSE(chip.FlushDirtyRegisters());
    EXPECT_TRUE(port.Transfers().empty());
    for (uint8_t r : {0x01, 0x25, 0x26, 0x27})
        EXPECT_TRUE(chip.IsDirty(r));

    port.lockResult = true;
    EXPECT_TRUE(chip.FlushDirtyRegisters());
    const std::vector<Transfer> t = port.Transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x01, 0x01, 0x25, 0x01, 0x26, 0x23}));
    EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x27, 0x45}));
}

TEST(FlushFailure, ClosedPortKeepsTheMarks)
{
    FakePort port;
    GL841Registers chip(port);
    // This field lives in register 0x34, whose mark is followed through the failed flush and the
    // good one.
    chip.SetField(GL841Field::DUMMY, 27);
    port.open = false;
    EXPECT_FALSE(chip.FlushDirtyRegisters());
    EXPECT_TRUE(chip.IsDirty(0x34));
    port.open = true;
    EXPECT_TRUE(chip.FlushDirtyRegisters());
    EXPECT_FALSE(chip.IsDirty(0x34));
    EXPECT_EQ(port.registers[0x34], 27);
}

TEST(FlushFailure, TransferErrorKeepsTheMarksOfWhatWasNotSentAndReleasesTheLock)
{
    FakePort port;
    GL841Registers chip(port);
    for (uint8_t r : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07})
        chip.SetDirty(r, true);
    // Transfers are counted from 0, so the second one fails. Seven registers need three transfers:
    // 0x01 to 0x03 arrive, 0x04 to 0x06 are in the failing one and 0x07 is not reached.
    port.beforeTransfer = [](size_t n) {
        if (n == 1)
            throw DeviceIOException("Timeout.", SI_ERR_COMMUNICATION);
    };
    EXPECT_THROW(chip.FlushDirtyRegisters(), DeviceIOException);
    EXPECT_EQ(port.lockDepth, 0);
    // Marks are cleared transfer by transfer, not at the end of the flush. Clearing them all at
    // once would either lose the unsent registers or send the delivered ones again.
    for (uint8_t r : {0x01, 0x02, 0x03})
        EXPECT_FALSE(chip.IsDirty(r)) << int(r);
    for (uint8_t r : {0x04, 0x05, 0x06, 0x07})
        EXPECT_TRUE(chip.IsDirty(r)) << int(r);

    port.beforeTransfer = nullptr;
    port.Clear();
    EXPECT_TRUE(chip.FlushDirtyRegisters());
    // Four registers are still marked, so the retry takes two transfers and starts at 0x04.
    ASSERT_EQ(port.Transfers().size(), 2u);
    EXPECT_EQ(port.Transfers()[0].bytes[0], 0x04);
}

TEST(RegisterPairs, GoUnderOneLockThreePerTransferInListOrder)
{
    FakePort port;
    GL841Registers chip(port);
    // Unlike a flush, an explicit list keeps the caller's order, so a sequence the chip depends on
    // is not sorted by address. The fourth pair starts a second transfer under the same lock.
    EXPECT_TRUE(chip.WriteRegisterPairs({{0x40, 1}, {0x02, 2}, {0x30, 3}, {0x01, 4}}));
    const std::vector<Transfer> t = port.Transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x40, 1, 0x02, 2, 0x30, 3}));
    EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x01, 4}));
    EXPECT_EQ(port.Count(Transfer::Lock), 1u);
    // Values written directly also reach the shadow, so a later flush of this register would send
    // 3 and not an older value.
    EXPECT_EQ(chip.ShadowValue(0x30), 3);
}

TEST(FrontEnd, EachRegisterTakesOneTransferOfThreePairs)
{
    FakePort port;
    GL841Registers chip(port);
    // A front-end register is reached through three chip registers: 0x51 takes its address, 0x3a
    // the high byte and 0x3b the low byte. 0x1A5 is split into 0x01 and 0xA5.
    EXPECT_TRUE(chip.WriteAFERegisters({{0x02, 0x1A5}, {0x28, 0x0080}}));
    const std::vector<Transfer> t = port.Transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x51, 0x02, 0x3a, 0x01, 0x3b, 0xA5}));
    EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x51, 0x28, 0x3a, 0x00, 0x3b, 0x80}));
    EXPECT_EQ(port.Count(Transfer::Lock), 1u);

    port.Clear();
    EXPECT_TRUE(chip.WriteAFERegister(4, 0x80));
    ASSERT_EQ(port.Transfers().size(), 1u);
    // The high byte is sent even when it is zero, so nothing from the previous front-end write
    // stays in 0x3a.
    EXPECT_EQ(port.Transfers()[0].bytes, (std::vector<uint8_t>{0x51, 0x04, 0x3a, 0x00, 0x3b, 0x80}));
}

// ---- Chip memory ----

struct ChunkCase {
    const char* name;
    bool write;
    bool ram;
    uint8_t usbMode;                 // 0x08: 64-byte packets, else 512
    uint32_t length;
    // Whole packets go in chunks of at most 0xF000 bytes, and any remainder costs one further full
    // packet.
    std::vector<uint32_t> chunks;    // header lengths in order
};

// Worked through for 0x10005 bytes at 512: 0xF000 first, then 0x1000 as the whole packets of the
// remaining 0x1005, then 512 for the last 5 bytes. For 0xEFFF the whole packets end at 0xEE00 and
// the other 511 bytes take one packet more.
const ChunkCase kChunkCases[] = {
    {"ram write 0x10005 at 512", true, true, 0x00, 0x10005, {0xF000, 0x1000, 512}},
    {"ram write exactly 0xF000", true, true, 0x00, 0xF000, {0xF000}},
    {"ram write 0xF000 plus one", true, true, 0x00, 0xF001, {0xF000, 512}},
    {"ram write 0xEFFF at 512", true, true, 0x00, 0xEFFF, {0xEE00, 512}},
    {"ram write two packets at 64", true, true, 0x08, 128, {128}},
    {"ram write 130 at 64", true, true, 0x08, 130, {128, 64}},
    {"gamma write 0x300", true, false, 0x00, 0x300, {0x200, 512}},
    {"ram read 3", false, true, 0x00, 3, {512}},
    {"ram read 0x1E001", false, true, 0x00, 0x1E001, {0xF000, 0xF000, 512}},
    {"gamma read 0x600", false, false, 0x08, 0x600, {0x600}},
};

class ChipMemory : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChipMemory, ChunksInWholePacketsWithTheTailThroughOnePacket)
{
    const ChunkCase& c = GetParam();
    FakePort port;
    port.usbMode = c.usbMode;
    GL841Registers chip(port);
    // Has to come before the transfer, which cuts its chunks by the stored packet size and refuses
    // to stream while that is 0.
    chip.SetupUsbPacket();
    const uint32_t packet = c.usbMode & 0x08 ? 64 : 512;
    ASSERT_EQ(chip.UsbPacketSize(), packet);
    port.Clear();

    std::vector<uint8_t> buffer(c.length);
    // Counting starts at 1 while the fake's stream starts at 0, so a byte that a read leaves
    // untouched differs from the expected one.
    std::iota(buffer.begin(), buffer.end(), uint8_t{1});
    // The transfer gets a writable pointer, so the sent bytes are compared with a copy that it
    // cannot have changed.
    const std::vector<uint8_t> original = buffer;
    // RAM is addressed in units of 16 bytes and gamma memory by the byte. 0x1230 is therefore sent
    // as 0x123, low part 0x23 and high part 0x01, while 0x155 goes unshifted as 0x55 and 0x01.
    const uint32_t address = c.ram ? 0x1230 : 0x155;
    EXPECT_TRUE(chip.TransferChipMemory(c.write, c.ram, address, buffer.data(), c.length));

    const std::vector<Transfer> t = port.Transfers();
    size_t i = 0;
    // Address field at once, least significant register first.
    if (c.ram) {
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x2b, 0x23}));
        EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x2a, 0x01}));
    } else {
        EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x5c, 0x55}));
        EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x5b, 0x01}));
    }
    i = 2;
    // Each combination of memory and direction has its own data port register, so a wrong choice
    // shows up even when the chunk sizes are right.
    const uint8_t dataPort = c.ram ? (c.write ? 0x3c : 0x45) : (c.write ? 0x28 : 0x4e);
    if (!c.write) {
        // The read port is selected and read once before the stream.
        ASSERT_GT(t.size(), i + 1);
        EXPECT_EQ(t[i].bytes, std::vector<uint8_t>{dataPort});
        EXPECT_EQ(t[i + 1].value, 0x84u);
        i += 2;
    }
    ASSERT_GT(t.size(), i);
    EXPECT_EQ(t[i].value, 0x83u);
    // For a read the port is selected a second time here, since the single read before it has to
    // be finished before the stream starts.
    EXPECT_EQ(t[i].bytes, std::vector<uint8_t>{dataPort});
    ++i;
    // Each chunk is one header and one data transfer. The exact count also proves that nothing
    // follows the last chunk.
    ASSERT_EQ(t.size(), i + 2 * c.chunks.size());
    uint32_t offset = 0;
    for (uint32_t chunk : c.chunks) {
        EXPECT_EQ(t[i].value, 0x82u);
        EXPECT_EQ(t[i].bytes, Header(c.write ? 1 : 0, chunk));
        const Transfer& data = t[i + 1];
        EXPECT_EQ(data.kind, c.write ? Transfer::WriteData : Transfer::ReadData);
        EXPECT_EQ(data.length, chunk);
        if (c.write) {
            // The tail packet is longer than the data left. For 0x10005 bytes the last chunk is
            // 512 but min(512, 5) = 5 bytes are compared; the filler behind them is not part of
            // the contract.
            const uint32_t carried = std::min(chunk, c.length - offset);
            EXPECT_TRUE(std::equal(original.begin() + offset, original.begin() + offset + carried, data.bytes.begin()));
        }
        // Advancing by the full chunk overshoots the length on a padded tail. That is harmless
        // because the tail comes last; a further round would wrap the unsigned subtraction above.
        offset += chunk;
        i += 2;
    }
    if (!c.write) {
        // The fake streams counting bytes; the tail's first bytes land at the end of the buffer.
        for (uint32_t k = 0; k < c.length; ++k)
            ASSERT_EQ(buffer[k], static_cast<uint8_t>(k)) << "byte " << k;
    }
    EXPECT_EQ(port.lockDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChipMemory, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(ChipMemoryTail, WriteCarriesTheLastBytesInAWholePacket)
{
    FakePort port;
    GL841Registers chip(port);
    chip.SetupUsbPacket();
    std::vector<uint8_t> buffer(0x10005, 0xEE);
    // The five bytes after the last whole packet get values found nowhere else in the buffer, so
    // they show that the tail packet was filled from the right place.
    for (int k = 0; k < 5; ++k)
        buffer[0x10000 + k] = static_cast<uint8_t>(0xA0 + k);
    ASSERT_TRUE(chip.TransferChipMemory(true, true, 0, buffer.data(), 0x10005));
    const std::vector<Transfer> t = port.Transfers();
    const Transfer& tail = t.back();
    ASSERT_EQ(tail.kind, Transfer::WriteData);
    ASSERT_EQ(tail.bytes.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(tail.bytes.begin(), tail.bytes.begin() + 5),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST(ChipMemoryTail, WithoutAPacketSizeNothingStreams)
{
    FakePort port;
    GL841Registers chip(port);  // never set up: packet size 0
    uint8_t buffer[16] = {};
    EXPECT_FALSE(chip.TransferChipMemory(true, true, 0, buffer, sizeof(buffer)));
    // The address registers may already have been written when the transfer gives up, so this
    // rules out data transfers and not all traffic.
    for (const Transfer& t : port.Transfers())
        EXPECT_NE(t.kind, Transfer::WriteData);
}

// ---- Image data ----

class BulkChunks : public ::testing::TestWithParam<uint32_t> {};

// Unlike chip memory, image data is not rounded up to packets: the last chunk asks for exactly
// what is left, so no byte beyond the request is taken from the stream.
TEST_P(BulkChunks, ReadsInChunksOfAtMost0xF000StraightIntoTheBuffer)
{
    const uint32_t length = GetParam();
    FakePort port;
    GL841Registers chip(port);
    // One spare byte with a known value stands behind the requested range to reveal a write past
    // the end. It also keeps the buffer non-empty for length 0.
    std::vector<uint8_t> buffer(length + 1, 0xEE);
    EXPECT_TRUE(chip.BulkReadData(buffer.data(), length, true));

    const std::vector<Transfer> t = port.Transfers();
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].bytes, std::vector<uint8_t>{0x45});
    std::vector<uint32_t> expected;
    // Builds the expected chunks independently of the chip class: 0x1E002 gives 0xF000, 0xF000 and
    // 2. Length 0 gives none, leaving just the port selection in the log.
    for (uint32_t left = length; left > 0; left -= std::min(left, 0xF000u))
        expected.push_back(std::min(left, 0xF000u));
    ASSERT_EQ(t.size(), 1 + 2 * expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(t[1 + 2 * k].bytes, Header(0, expected[k]));
        EXPECT_EQ(t[2 + 2 * k].kind, Transfer::ReadData);
        EXPECT_EQ(t[2 + 2 * k].length, expected[k]);
    }
    for (uint32_t k = 0; k < length; ++k)
        ASSERT_EQ(buffer[k], static_cast<uint8_t>(k));
    EXPECT_EQ(buffer[length], 0xEE) << "nothing written past the end";
    EXPECT_EQ(port.Count(Transfer::Lock), 1u);
    EXPECT_EQ(port.lockDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BulkChunks,
                         ::testing::Values(0u, 2u, 0xEFFEu, 0xF000u, 0xF002u, 0x1E000u, 0x1E002u, 0x2D000u));

TEST(BulkRead, WithoutTakeLockTakesNoLock)
{
    FakePort port;
    GL841Registers chip(port);
    std::vector<uint8_t> buffer(0x100);
    // With false the locking is left to the caller. The missing unlock matters as much as the
    // missing lock, because an extra release would give away a lock the caller still holds.
    EXPECT_TRUE(chip.BulkReadData(buffer.data(), 0x100, false));
    EXPECT_EQ(port.Count(Transfer::Lock), 0u);
    EXPECT_EQ(port.Count(Transfer::Unlock), 0u);
}

TEST(BulkRead, ShortChunkIsATransferErrorAndTheLockIsGivenBack)
{
    FakePort port;
    port.shortBy = 2;
    GL841Registers chip(port);
    std::vector<uint8_t> buffer(0x1000);
    // Caught by hand instead of with EXPECT_THROW, so that the error code can be checked as well
    // as the type.
    try {
        chip.BulkReadData(buffer.data(), 0x1000, true);
        FAIL() << "a short image read must raise";
    } catch (const DeviceIOException& e) {
        EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
    }
    EXPECT_EQ(port.lockDepth, 0);
    // The 0x1000 bytes fit in one chunk, so a second read could only be a retry, which would shift
    // all later image data.
    EXPECT_EQ(port.Count(Transfer::ReadData), 1u) << "no read after the short one";
}

TEST(BulkRead, ClosedPortReportsFalse)
{
    FakePort port;
    port.open = false;
    GL841Registers chip(port);
    uint8_t buffer[4];
    // Both lock modes are tried, since the closed port must be noticed even when no lock is taken
    // on the way.
    EXPECT_FALSE(chip.BulkReadData(buffer, 4, true));
    EXPECT_FALSE(chip.BulkReadData(buffer, 4, false));
    EXPECT_TRUE(port.Transfers().empty());
}

// ---- Status reads ----

TEST(ValidWords, CountsWordsFromThreeRegistersWithoutTheLock)
{
    // The count has 20 bits: the low nibble of 0x42, then 0x43, then 0x44. F5, 12, 34 gives 5 from
    // the first register and so 0x51234.
    struct Case {
        uint8_t r42, r43, r44;
        uint32_t words;
    } cases[] = {
        {0x00, 0x00, 0x00, 0},
        {0x00, 0x00, 0x01, 1},
        {0x00, 0x12, 0x34, 0x1234},
        {0xF5, 0x12, 0x34, 0x51234},  // upper nibble of 0x42 is not part of the count
        {0x0F, 0xFF, 0xFF, 0xFFFFF},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.registers[0x42] = c.r42;
        port.registers[0x43] = c.r43;
        port.registers[0x44] = c.r44;
        GL841Registers chip(port);
        EXPECT_EQ(chip.ReadValidWords(), c.words);
        EXPECT_EQ(port.Count(Transfer::Lock), 0u);
        const std::vector<Transfer> t = port.Transfers();
        // Every register takes two transfers, one selecting it and one reading it, so the even
        // entries are the selections checked below.
        ASSERT_EQ(t.size(), 6u);
        EXPECT_EQ(t[0].bytes, std::vector<uint8_t>{0x42});
        EXPECT_EQ(t[2].bytes, std::vector<uint8_t>{0x43});
        EXPECT_EQ(t[4].bytes, std::vector<uint8_t>{0x44});
    }
    FakePort closed;
    closed.open = false;
    closed.registers[0x44] = 9;
    GL841Registers chip(closed);
    // A closed port gives 0 although the register holds 9. A caller cannot tell this from a
    // scanner that has no data ready.
    EXPECT_EQ(chip.ReadValidWords(), 0u);
}

TEST(UsbMode, Bit3SelectsFullSpeedPackets)
{
    // 0xF7 has every bit but bit 3 and 0xFF has them all, which shows that the other bits do not
    // influence the choice.
    struct Case {
        uint8_t mode;
        uint16_t packet;
    } cases[] = {{0x08, 64}, {0x00, 512}, {0xF7, 512}, {0xFF, 64}};
    for (const Case& c : cases) {
        FakePort port;
        port.usbMode = c.mode;
        GL841Registers chip(port);
        EXPECT_EQ(chip.GetUsbPacketSize(), c.packet) << "mode 0x" << std::hex << int(c.mode);
        const std::vector<Transfer> t = port.Transfers();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].value, 0x8eu);
        EXPECT_EQ(t[0].length, 1u);
    }
    FakePort port;
    port.usbMode = 0x08;
    GL841Registers chip(port);
    // The mode register says 64, so 512 here is a fallback used when the lock is refused and the
    // mode cannot be read. A closed port gives 0 instead, and SetupUsbPacket stores that 0, which
    // later stops chip memory transfers.
    port.lockResult = false;
    EXPECT_EQ(chip.GetUsbPacketSize(), 512);
    port.open = false;
    EXPECT_EQ(chip.GetUsbPacketSize(), 0);
    chip.SetupUsbPacket();
    EXPECT_EQ(chip.UsbPacketSize(), 0);
}

TEST(Clock, EachClockSendsItsCode)
{
    // The codes do not rise with the frequency: 40 MHz has 0xD0, above the 0xC0 of 60 MHz. They
    // have to be looked up and cannot be computed.
    struct Case {
        uint32_t hertz;
        uint8_t code;
    } cases[] = {{12000000, 0x80}, {24000000, 0x90}, {30000000, 0xA0},
                 {40000000, 0xD0}, {48000000, 0xB0}, {60000000, 0xC0}};
    for (const Case& c : cases) {
        FakePort port;
        GL841Registers chip(port);
        chip.SetCurrentClock(c.hertz);
        EXPECT_TRUE(chip.SetClock());
        const std::vector<Transfer> t = port.Transfers();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].value, 0x8cu);
        EXPECT_EQ(t[0].index, 0x10u);
        EXPECT_EQ(t[0].bytes, std::vector<uint8_t>{c.code});
    }
}

TEST(Clock, UnknownClockSendsNothingAndClosedPortIsTrue)
{
    FakePort port;
    GL841Registers chip(port);
    EXPECT_EQ(chip.CurrentClock(), 30000000u);
    // A frequency without a code is refused before the port is touched, which is why the whole log
    // stays empty.
    chip.SetCurrentClock(36000000);
    EXPECT_FALSE(chip.SetClock());
    EXPECT_TRUE(port.log.empty());
    chip.SetCurrentClock(40000000);
    port.open = false;
    // True on a closed port means there was nothing to do, not that the clock was sent, so callers
    // cannot take it as proof of a reachable chip.
    EXPECT_TRUE(chip.SetClock());
    EXPECT_TRUE(port.Transfers().empty());
}

TEST(ReadSpeed, BoundsAndTheTimedRead)
{
    FakePort port;
    GL841Registers chip(port);
    chip.SetupUsbPacket();
    port.Clear();
    // Starts at a value that no result should leave behind: a length of 0 succeeds without any
    // traffic but must still set the time to 0.
    uint32_t us = 77;
    EXPECT_TRUE(chip.MeasureReadSpeed(0, us));
    EXPECT_EQ(us, 0u);
    EXPECT_TRUE(port.log.empty());
    // The limit is inclusive: 102401 is refused without traffic, while 102400 is read.
    EXPECT_FALSE(chip.MeasureReadSpeed(102401, us));
    EXPECT_TRUE(port.log.empty());
    EXPECT_TRUE(chip.MeasureReadSpeed(102400, us));
    size_t read = 0;
    for (const Transfer& t : port.Transfers())
        read += t.kind == Transfer::ReadData ? t.length : 0;
    // 102400 is 200 packets of 512 bytes, so no tail is padded and the lengths add up to exactly
    // the request.
    EXPECT_EQ(read, 102400u);
}

TEST(Pipes, ResetGoesToThePort)
{
    FakePort port;
    GL841Registers chip(port);
    chip.ResetPipe();
    EXPECT_EQ(port.resets, 1);
}

// ---- Lock failures: every transfer group reports failure and sends nothing ----

struct LockCase {
    const char* name;
    // Returns the group's own result, so that calls with different arguments can share one loop.
    std::function<bool(GL841Registers&)> run;
};

TEST(LockFailure, EveryGroupReportsFalseWithoutTransfers)
{
    std::vector<uint8_t> buffer(1024);
    const LockCase cases[] = {
        {"WriteRegister", [](GL841Registers& c) { return c.WriteRegister(0x01, 1); }},
        {"WriteRegisterPairs", [](GL841Registers& c) { return c.WriteRegisterPairs({{0x01, 1}}); }},
        {"FlushDirtyRegisters", [](GL841Registers& c) { c.SetDirty(0x01, true); return c.FlushDirtyRegisters(); }},
        {"ReadRegister", [](GL841Registers& c) { return c.ReadRegister(0x41); }},
        {"TransferChipMemory write", [&](GL841Registers& c) { return c.TransferChipMemory(true, true, 0, buffer.data(), 1024); }},
        {"TransferChipMemory read", [&](GL841Registers& c) { return c.TransferChipMemory(false, true, 0, buffer.data(), 1024); }},
        {"BulkReadData", [&](GL841Registers& c) { return c.BulkReadData(buffer.data(), 1024, true); }},
        {"SetClock", [](GL841Registers& c) { return c.SetClock(); }},
        {"WriteAFERegister", [](GL841Registers& c) { return c.WriteAFERegister(1, 2); }},
        {"WriteAFERegisters", [](GL841Registers& c) { return c.WriteAFERegisters({{1, 2}, {3, 4}}); }},
    };
    for (const LockCase& c : cases) {
        // A new port and chip for every case keep dirty marks and shadows of one group from
        // affecting the next.
        FakePort port;
        GL841Registers chip(port);
        // Done while the lock still works. With no packet size the memory transfers would return
        // false for that reason, and the case would pass without testing the lock.
        chip.SetupUsbPacket();
        port.Clear();
        port.lockResult = false;
        EXPECT_FALSE(c.run(chip)) << c.name;
        EXPECT_TRUE(port.Transfers().empty()) << c.name;
        EXPECT_EQ(port.Count(Transfer::Unlock), 0u) << c.name << ": nothing taken, nothing to give back";
    }
}

TEST(LockFailure, TransferErrorPassesThroughAndTheLockIsGivenBackOnce)
{
    FakePort port;
    GL841Registers chip(port);
    port.beforeTransfer = [](size_t) { throw DeviceIOException("", SI_ERR_COMMUNICATION); };
    // The exception must reach the caller unchanged, yet the lock has to be released during
    // unwinding, once and not twice.
    EXPECT_THROW(chip.WriteRegister(0x01, 1), DeviceIOException);
    EXPECT_EQ(port.Count(Transfer::Lock), 1u);
    EXPECT_EQ(port.Count(Transfer::Unlock), 1u);
    EXPECT_EQ(port.lockDepth, 0);
    // The shadow takes a value after its transfer succeeds, so a failed write does not make the
    // object claim a value the chip did not receive.
    EXPECT_EQ(chip.ShadowValue(0x01), 0);
}

TEST(LockFailure, FailedReleaseIsRetriedOnceOnTheWayOut)
{
    FakePort port;
    GL841Registers chip(port);
    port.unlockResult = false;
    EXPECT_FALSE(chip.WriteRegisterPairs({{0x01, 1}}));
    // The first release fails in the normal path and makes the call return false, although the
    // pair was sent. The second attempt happens on leaving the function, and there is no third.
    EXPECT_EQ(port.Count(Transfer::Unlock), 2u);
}

TEST(PortKinds, OnlyKnownKindsAreMade)
{
    EXPECT_EQ(DevicePort::Create(2), nullptr);
    EXPECT_EQ(DevicePort::Create(-1), nullptr);
    // Create hands over ownership, hence the smart pointers. A null result would fail the casts
    // below too, since dynamic_cast of a null pointer gives null.
    std::unique_ptr<DevicePort> sti(DevicePort::Create(DevicePort::kStillImage));
    std::unique_ptr<DevicePort> usbscan(DevicePort::Create(DevicePort::kUsbscan));
    EXPECT_NE(dynamic_cast<DevicePortSTI*>(sti.get()), nullptr);
    EXPECT_NE(dynamic_cast<DevicePortUsbscan*>(usbscan.get()), nullptr);
}

}  // namespace
