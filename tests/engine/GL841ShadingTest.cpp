// Exposure, the shading table in chip RAM, gamma memory and the controller's calibration block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/platform/CalibrationFile.h"
#include "tests/engine/GL841TestBench.h"

using namespace gl841test;

namespace {

// Checks that calibration data set on the controller reaches the simulated chip at the next
// StartScan, and that it survives saving and loading. Exposures end up in registers, shading
// entries in chip RAM and gamma tables in gamma memory, where the tests read them back. Shading
// vectors carry three leading entries before the caller's values, so the first value set is entry
// 3. A start also enlarges the stored line count, so tests that scan again set it anew. The stride
// here equals 5376 entries of two words.
constexpr uint32_t kColourStride = 0x2A00;  // words between colour channels at 600 dpi

void Gray(Bench& b, uint32_t dpi, int grayChannel = 4)
{
    b.chip.SetXResolution(dpi);
    b.chip.SetColorMode(1);
    b.chip.SetBitsPerPixel(8);
    b.chip.SetStartPixel(0);
    // Eight inches at the given resolution, which stays within the sensor: 4800 pixels at 600 dpi.
    b.chip.SetPixelsPerLine(dpi * 8);
    b.chip.SetLineCount(10);
    b.chip.SetFeedLength(0);
    b.chip.SetDirection(true);
    b.chip.SetScanSpeed(1.0f);
    b.chip.SetStartSpeed(1.0f);
    b.chip.SetGrayChannel(grayChannel);
}

void Colour(Bench& b, uint32_t dpi)
{
    // Gray comes first because it sets mode 1 and 8 bits, which the next two lines replace.
    Gray(b, dpi);
    b.chip.SetColorMode(2);
    b.chip.SetBitsPerPixel(24);
}

// Shading entry i of the table at a word address, as the model holds it.
ShadingEntry RamEntry(const Bench& b, uint32_t base, uint32_t i)
{
    // The offset comes first and the gain second: entry 3 of the table at address 0 is words 6 and
    // 7.
    return ShadingEntry{b.sim.RamWord(base + 2 * i), b.sim.RamWord(base + 2 * i + 1)};
}

std::vector<uint16_t> Ramp(bool descending)
{
    std::vector<uint16_t> t(256);
    // Steps of 257 reach both ends of the range exactly, as 257 x 255 = 65535. The controller's
    // own fill ramps step by 256 and end elsewhere, so a test can tell the two apart.
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = static_cast<uint16_t>(descending ? 65535 - 257 * k : 257 * k);
    return t;
}

// The calibration file in memory.
class MemoryFile : public CalibrationFile {
public:
    // Opening neither clears the data nor moves the position; a test rewinds by setting pos to 0.
    bool Open(const char*, int32_t) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool Write(const void* buffer, uint32_t length) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        // Writing inside the existing data overwrites it, and the buffer grows just as far as the
        // write reaches past its end.
        if (data.size() < pos + length)
            data.resize(pos + length);
        std::memcpy(data.data() + pos, p, length);
        pos += length;
        return true;
    }
    bool Read(void* buffer, uint32_t length) override
    {
        // A read that is not covered in full copies nothing and leaves the position alone, which
        // is how a short block shows up as a failure.
        if (pos + length > data.size())
            return false;
        std::memcpy(buffer, data.data() + pos, length);
        pos += length;
        return true;
    }
    bool Seek(int32_t position) override
    {
        // The position moves even when the result is false. A negative value turns into a huge one
        // and so fails the check.
        pos = static_cast<size_t>(position);
        return pos <= data.size();
    }
    bool IsOpen() override { return open_; }

    uint32_t Word(size_t at) const
    {
        // The lowest byte comes first. The caller must keep at + 3 inside the data, as nothing
        // checks it here.
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    }

    std::vector<uint8_t> data;
    size_t pos = 0;

private:
    // The file counts as open from the start, so tests can pass it to Serialize without calling
    // Open.
    bool open_ = true;
};

}  // namespace

TEST(GL841Exposure, PercentsOutsideZeroToHundredOrChannelsOutsideThreeAreRefused)
{
    Bench b;
    b.Up();
    EXPECT_FALSE(b.chip.SetExposurePercent(1, 100.5f));
    EXPECT_FALSE(b.chip.SetExposurePercent(3, 50));
    EXPECT_FALSE(b.chip.SetExposurePercent(-1, 50));
    EXPECT_FALSE(b.chip.SetExposurePercent(0, -0.1f));
    // NaN compares false with both limits, so a test for being below 0 or above 100 would let it
    // through.
    EXPECT_FALSE(b.chip.SetExposurePercent(0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(b.chip.GetExposurePercent(1), 100.0f) << "a refusal changes nothing";
    EXPECT_TRUE(b.chip.SetExposurePercent(0, 50));
    EXPECT_NEAR(b.chip.GetExposurePercent(0), 50.0f, 1e-4f);
    EXPECT_EQ(b.chip.GetExposurePercent(3), 0.0f);

    // An exposure of 0 still lights its LED for one unit after the dummy exposure: 66 + 1.
    ASSERT_TRUE(b.chip.SetExposurePercent(2, 0));
    // Colour at 300 dpi runs at 40 MHz, where a unit of 15 clocks is 375 ns and the dummy exposure
    // is 66 units: 40e6 x 25 us / 15 = 66.7, cut to 66.
    Colour(b, 300);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::EXPB), 67u);
    // 50 % of 2697272 ns = 1348636 ns, 3596 units at 40 MHz.
    EXPECT_EQ(b.Field(hw::field::EXPR), 66u + 3596u);
}

TEST(GL841Shading, GrayAt300DpiAveragesPairsIntoTheLastEntryOfEach)
{
    Bench b;
    b.Up();
    // The six values become source entries 3 to 8. Channel 3 is the table for gray with all three
    // LEDs, which Gray selects by default.
    b.chip.SetShadingOffsets(3, {10, 20, 30, 40, 50, 60});
    b.chip.SetShadingGains(3, {1.0f, 1.5f, 1.0f, 1.0f, 2.0f, 1.0f});
    Gray(b, 300);
    ASSERT_TRUE(b.chip.StartScan());
    // Shading switches itself on at the start once the table for the scan holds data.
    EXPECT_EQ(b.Field(hw::field::DVDSET), 1u);

    // Entries 3-4, 5-6 and 7-8 of the source average into result entries 4, 6 and 8; gains at
    // 0x4000 per 1.0: (16384 + 24576) / 2 = 20480, 16384, (32768 + 16384) / 2 = 24576.
    const ShadingEntry expected[9] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {15, 20480}, {0, 0}, {35, 16384}, {0, 0}, {55, 24576}};
    for (uint32_t i = 0; i < 9; ++i) {
        const ShadingEntry e = RamEntry(b, 0, i);
        EXPECT_EQ(e.offset, expected[i].offset) << "entry " << i;
        EXPECT_EQ(e.gain, expected[i].gain) << "entry " << i;
    }
}

TEST(GL841Shading, At400DpiTheTableMovesDownByOneEntry)
{
    Bench b;
    b.Up();
    b.chip.SetShadingOffsets(3, {10, 20, 30, 40, 50, 60});
    Gray(b, 400);
    ASSERT_TRUE(b.chip.StartScan());
    // 400 dpi is not averaged, so the values stay as they are: the 10 of source entry 3 lands in
    // entry 2, and entry 8 has no source left.
    const uint16_t expected[9] = {0, 0, 10, 20, 30, 40, 50, 60, 0};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(RamEntry(b, 0, i).offset, expected[i]) << "entry " << i;
}

TEST(GL841Shading, ColourChannelsGoToTheirOwnPlacesOnlyWhenAllThreeHoldData)
{
    Bench b;
    b.Up();
    b.chip.SetShadingOffsets(0, {100, 101});
    b.chip.SetShadingOffsets(1, {200, 201});
    Colour(b, 600);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(RamEntry(b, 0, 3).offset, 0u) << "channel 2 has no data: nothing uploaded";
    b.chip.StopScan();

    b.chip.SetShadingOffsets(2, {300, 301});
    // The first start raised the stored count, so it is set again to keep the second scan at the
    // same length.
    b.chip.SetLineCount(10);
    ASSERT_TRUE(b.chip.StartScan());
    for (uint32_t k = 0; k < 3; ++k) {
        // Entry 2 is the last of the leading entries and stays 0 in the tables at 0, 0x2A00 and
        // 0x5400; the values start right behind it.
        EXPECT_EQ(RamEntry(b, k * kColourStride, 2).offset, 0u);
        EXPECT_EQ(RamEntry(b, k * kColourStride, 3).offset, 100 * (k + 1));
        EXPECT_EQ(RamEntry(b, k * kColourStride, 4).offset, 100 * (k + 1) + 1);
    }
}

TEST(GL841Shading, OneLedGrayTakesThatColoursTableAndDisabledShadingSendsNone)
{
    Bench b;
    b.Up();
    b.chip.SetShadingOffsets(1, {77});
    b.chip.SetShadingOffsets(3, {5});
    // Gray with LED 1 alone must pick channel 1's 77 and not the 5 of the table for all three
    // LEDs.
    Gray(b, 600, 1);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(RamEntry(b, 0, 3).offset, 77u);
    // Three leading entries and the one value: the table that was not used is left as it was.
    EXPECT_EQ(b.chip.ShadingVector(3).size(), 4u);
    b.chip.StopScan();

    // A second bench is needed because the RAM of the first already holds 77 in entry 3, so a
    // table that was not sent could not be seen there.
    Bench off;
    off.Up();
    off.chip.SetShadingOffsets(3, {5});
    Gray(off, 600);
    off.chip.SetShadingEnabled(false);
    ASSERT_TRUE(off.chip.StartScan());
    EXPECT_EQ(off.Field(hw::field::DVDSET), 0u);
    EXPECT_EQ(RamEntry(off, 0, 3).offset, 0u);
}

TEST(GL841Shading, GainsAreCappedAtTheScaleOfGain4)
{
    struct Case {
        uint32_t gain4;
        float gain;
        uint16_t stored;
    };
    // GAIN4 1: g x 0x4000 up to 3.99999; GAIN4 0: g x 0x2000 up to 7.99999.
    const Case cases[] = {{1, 5.0f, 65535}, {1, 1.0f, 16384}, {0, 1.5f, 12288}, {0, 9.0f, 65535}, {1, -2.0f, 0}};
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        // The field is set before the gains because the shading vector holds them already scaled
        // to 16 bits. A gain of 1.5 becomes 1.5 x 0x2000 = 12288 with GAIN4 at 0, but would be
        // 24576 with it at 1.
        b.chip.SetField(GL841Field::GAIN4, c.gain4, true);
        b.chip.SetShadingGains(3, {c.gain});
        Gray(b, 600);
        ASSERT_TRUE(b.chip.StartScan());
        EXPECT_EQ(RamEntry(b, 0, 3).gain, c.stored) << c.gain;
    }
}

TEST(GL841Gamma, ColourFillsMissingChannelsWithRampsInTheFirstTablesDirection)
{
    struct Case {
        int channel;       // the one table set
        bool descending;
        uint16_t rampEnd;  // entry 255 of the filled channels
        uint8_t reg08;
    };
    // Ascending ramps run 0..65280 by 256, descending ones 65535..255; register 0x08 follows
    // channel 0's direction.
    const Case cases[] = {{1, false, 65280, 0x00}, {2, true, 255, 0x40}, {0, true, 255, 0x40}};
    // Gamma memory is not in channel order: channel 1 comes first, then channel 2, then channel 0,
    // with 256 words between them.
    const uint32_t address[3] = {0x200, 0x000, 0x100};
    for (const Case& c : cases) {
        Bench b;
        b.Up();
        ASSERT_TRUE(b.chip.SetGammaTable(c.channel, Ramp(c.descending)));
        Colour(b, 300);
        ASSERT_TRUE(b.chip.StartScan());
        EXPECT_EQ(b.Field(hw::field::GMMENB), 1u);
        EXPECT_EQ(b.sim.PeekRegister(0x08), c.reg08);
        for (int k = 0; k < 3; ++k) {
            // The last entry tells a set table from a filled one: 65535 against 65280 when
            // ascending, 0 against 255 when descending.
            const uint16_t last = b.sim.GammaWord(address[k] + 255);
            if (k == c.channel) {
                EXPECT_EQ(last, Ramp(c.descending)[255]) << "channel " << k;
                // Entry 1 shows that the table arrived in its own steps: 257 when ascending, 65278
                // when descending.
                EXPECT_EQ(b.sim.GammaWord(address[k] + 1), Ramp(c.descending)[1]) << "channel " << k;
            } else {
                EXPECT_EQ(last, c.rampEnd) << "channel " << k;
            }
        }
    }
}

TEST(GL841Gamma, GrayUsesItsOwnTableAndNoneSwitchesGammaOff)
{
    Bench b;
    b.Up();
    ASSERT_TRUE(b.chip.SetGammaTable(3, Ramp(true)));
    Gray(b, 300);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::GMMENB), 1u);
    EXPECT_EQ(b.sim.PeekRegister(0x08), 0x40);
    // The gray table starts at word 0, the place channel 1 has in a colour scan.
    for (uint32_t k : {0u, 1u, 128u, 255u})
        EXPECT_EQ(b.sim.GammaWord(k), Ramp(true)[k]) << k;
    b.chip.StopScan();

    // An empty table is accepted, unlike one of a wrong size, and is the way to remove a table.
    ASSERT_TRUE(b.chip.SetGammaTable(3, {}));
    b.chip.SetLineCount(10);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::GMMENB), 0u);
    b.chip.StopScan();

    // Colour without any table: off as well.
    Colour(b, 300);
    ASSERT_TRUE(b.chip.StartScan());
    EXPECT_EQ(b.Field(hw::field::GMMENB), 0u);
}

TEST(GL841Gamma, TablesOfAnotherSizeAreRefusedAndTheOldOneStays)
{
    Bench b;
    b.Up();
    ASSERT_TRUE(b.chip.SetGammaTable(3, Ramp(false)));
    EXPECT_FALSE(b.chip.SetGammaTable(3, std::vector<uint16_t>(255, 7)));
    EXPECT_FALSE(b.chip.SetGammaTable(3, std::vector<uint16_t>(257, 7)));
    EXPECT_FALSE(b.chip.SetGammaTable(3, std::vector<uint16_t>(1, 7)));
    // An unknown channel reports success even with a bad size, so the channel is judged before the
    // length.
    EXPECT_TRUE(b.chip.SetGammaTable(9, std::vector<uint16_t>(3, 7))) << "other channels are ignored";
    Gray(b, 300);
    ASSERT_TRUE(b.chip.StartScan());
    // A refused table filled with 7 would show here; 65535 at the end and 257 in entry 1 prove
    // that the first one was kept.
    EXPECT_EQ(b.sim.GammaWord(255), Ramp(false)[255]);
    EXPECT_EQ(b.sim.GammaWord(1), Ramp(false)[1]);

    // Bring-up empties the tables.
    b.chip.StopScan();
    ASSERT_TRUE(b.chip.Initialize());
    EXPECT_TRUE(b.chip.GammaTable(3).empty());
}

TEST(GL841CalibrationBlock, SavedBlockLoadsIntoAnotherControllerAsItWas)
{
    Bench b;
    b.Up();
    ASSERT_TRUE(b.chip.SetExposurePercent(0, 50));
    ASSERT_TRUE(b.chip.SetExposurePercent(1, 60));
    ASSERT_TRUE(b.chip.SetExposurePercent(2, 70));
    b.chip.SetShadingOffsets(0, {1, 2, 3});
    b.chip.SetShadingGains(0, {1.0f, 2.0f, 3.0f});
    b.chip.SetShadingOffsets(1, {-1});
    b.chip.SetShadingOffsets(3, {9, 8});
    // The channels differ on purpose: several entries with gains, a single negative offset,
    // nothing at all, and offsets without gains.
    MemoryFile file;
    ASSERT_TRUE(b.chip.Serialize(file, true));

    // Three times, then per channel a count and its entries: 12 + (4 + 12) + (4 + 4) + 4 + (4 + 8).
    ASSERT_EQ(file.data.size(), 52u);
    EXPECT_EQ(file.Word(0), 1348636u);  // 50 % of 2697272 ns
    // The count leaves out the three leading entries, although the vector in memory has six.
    EXPECT_EQ(file.Word(12), 3u);
    EXPECT_EQ(file.Word(16), 0x40000001u) << "offset 1, gain 1.0 as 0x4000";
    EXPECT_EQ(file.Word(28), 1u);
    // The upper half is 0 because no gain was set for this entry; setting offsets does not supply
    // one.
    EXPECT_EQ(file.Word(32), 0x0000FFFFu) << "offset -1 keeps its low 16 bits";
    EXPECT_EQ(file.Word(36), 0u) << "channel 2 holds nothing";
    EXPECT_EQ(file.Word(40), 2u);

    Bench other;
    other.Up();
    other.chip.SetShadingOffsets(2, {42});  // loading n = 0 leaves only the leading entries
    // Saving left the position at the end of the block, so loading has to start over from the
    // first time.
    file.pos = 0;
    ASSERT_TRUE(other.chip.Serialize(file, false));
    for (int ch = 0; ch < 4; ++ch) {
        const std::vector<ShadingEntry>& want = b.chip.ShadingVector(ch);
        const std::vector<ShadingEntry>& got = other.chip.ShadingVector(ch);
        // Channel 2 had four entries here and is cut back to the three leading ones by the count
        // of 0, so its size is stated and not compared with the saving side.
        ASSERT_EQ(got.size(), ch == 2 ? 3u : want.size()) << "channel " << ch;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].offset, want[i].offset) << ch << "/" << i;
            EXPECT_EQ(got[i].gain, want[i].gain) << ch << "/" << i;
        }
    }
    // Times are saved in whole nanoseconds, and one of 2697272 is about 0.00004 percent, far below
    // the tolerance.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(other.chip.GetExposurePercent(ch), b.chip.GetExposurePercent(ch), 1e-3f);

    // A loaded block counts as shading present.
    Gray(other, 600);
    ASSERT_TRUE(other.chip.StartScan());
    EXPECT_EQ(other.Field(hw::field::DVDSET), 1u);
}

TEST(GL841CalibrationBlock, OversizedCountsAndLongTimesAreNotTaken)
{
    MemoryFile file;
    auto put = [&](uint32_t v) { file.Write(&v, 4); };
    put(0xFFFFFFFFu);  // longer than the line allows
    put(1000);
    put(2000);
    put(1);
    // The low half is the offset and the high half the gain, so this entry is offset 1 and gain 2.
    put(0x00020001u);
    put(0x10001);  // channel 1: more entries than any sensor has
    file.pos = 0;

    Bench b;
    b.Up();
    b.chip.SetShadingOffsets(1, {5, 6});
    b.chip.SetShadingOffsets(3, {7});
    // The load succeeds although no data follow the count of 65537, so the count has to be turned
    // down before its entries are read. A time that is too long is skipped on its own and does not
    // stop the load.
    ASSERT_TRUE(b.chip.Serialize(file, false));
    EXPECT_FLOAT_EQ(b.chip.GetExposurePercent(0), 100.0f);
    ASSERT_EQ(b.chip.ShadingVector(0).size(), 4u);
    EXPECT_EQ(b.chip.ShadingVector(0)[3].offset, 1u);
    EXPECT_EQ(b.chip.ShadingVector(0)[3].gain, 2u);
    // Channel 1 and those after it keep what they had.
    EXPECT_EQ(b.chip.ShadingVector(1).size(), 5u);
    EXPECT_EQ(b.chip.ShadingVector(3).size(), 4u);
}

TEST(GL841CalibrationBlock, AShortBlockFailsWithoutHalfFilledVectors)
{
    MemoryFile file;
    auto put = [&](uint32_t v) { file.Write(&v, 4); };
    put(1000);
    put(1000);
    put(1000);
    put(4);  // four entries announced, one present
    put(0x00010001u);
    file.pos = 0;

    Bench b;
    b.Up();
    b.chip.SetShadingOffsets(0, {5});
    // The entries need 16 bytes and 4 are left. Unlike an oversized count, which ends the load
    // quietly, missing data make it fail.
    EXPECT_FALSE(b.chip.Serialize(file, false));
    ASSERT_EQ(b.chip.ShadingVector(0).size(), 4u);
    // The one entry present has offset 1. The old 5 shows that the vector is replaced only after
    // its entries have been read in full.
    EXPECT_EQ(b.chip.ShadingVector(0)[3].offset, 5u);
}
