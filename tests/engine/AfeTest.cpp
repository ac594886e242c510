// The front end as the GL841 board wires it: what it sends, how offsets, gains and the
// reference level become register codes, which register each scanner channel lands in, and
// the calibration block it stores.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "engine/afe/WM8199GL.h"
#include "tests/engine/AfeFakes.h"

namespace {

using afetest::MemoryFile;
using afetest::RecordingController;

// The image as a map, to see which registers an operation touched.
std::map<uint16_t, uint16_t> Image(const WM8199& afe)
{
    // Keyed by address, so the sending order is lost; tests that care about order look at the
    // recorded writes instead.
    std::map<uint16_t, uint16_t> image;
    for (const AfeRegisterWrite& w : afe.GetRegisterImage())
        image[w.address] = w.value;
    return image;
}

std::map<uint16_t, uint16_t> Changed(const std::map<uint16_t, uint16_t>& before,
                                     const std::map<uint16_t, uint16_t>& after)
{
    // Both snapshots must hold the same registers: at() throws for an address that is new in the
    // second one, and an address missing from it would go unreported.
    std::map<uint16_t, uint16_t> changed;
    for (const auto& entry : after)
        if (before.at(entry.first) != entry.second)
            changed.insert(entry);
    return changed;
}

// The 9-byte block as the front end saves it now.
std::vector<uint8_t> SavedBlock(WM8199& afe)
{
    // A new file for each call, so byte 0 is the start of the block: offset codes of chip channels
    // 0 to 3, then their gain codes at 4 to 7, then the reference level at 8.
    MemoryFile file;
    EXPECT_TRUE(afe.Serialize(file, true));
    EXPECT_EQ(file.writes, 1);
    return file.bytes;
}

TEST(AfeProgram, SendsResetEnableAndTheImageInOrder)
{
    WM8199GL afe;
    RecordingController controller;
    afe.SetController(&controller);
    afe.Program();
    // The order is part of the check: reset and enable must come before the image, so the lists
    // are compared by index and not as maps.
    const std::vector<AfeRegisterWrite> expected = {
        {0x04, 0x80}, {0x05, 0x01},  // pipeline reset, enable
        {0x01, 0x35}, {0x02, 0x20}, {0x03, 0x10}, {0x06, 0x07}, {0x08, 0x00}, {0x09, 0x00},
        {0x20, 0x80}, {0x21, 0x80}, {0x22, 0x80}, {0x28, 0x4B}, {0x29, 0x4B}, {0x2A, 0x4B},
    };
    // Stops here on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(controller.writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(controller.writes[i].address, expected[i].address) << i;
        EXPECT_EQ(controller.writes[i].value, expected[i].value) << i;
    }
    // The recorded writes look the same whether sent singly or as a list; this count shows that
    // all 14 went in one call.
    EXPECT_EQ(controller.listCalls, 1);
}

TEST(AfeProgram, NothingGoesBeforeTheControllerLinksIn)
{
    WM8199GL afe;
    // Setters work without a controller because they change only the stored codes.
    afe.SetOffset(0, 10);
    afe.Program();  // no controller: must not reach anything
    RecordingController controller;
    afe.SetController(&controller);
    // Passing null unlinks the controller again, so the second Program must leave the recorder
    // empty.
    afe.SetController(nullptr);
    afe.Program();
    EXPECT_TRUE(controller.writes.empty());
}

TEST(AfeProgram, SendsWhatWasSetSinceThenAndNothingBefore)
{
    WM8199GL afe;
    RecordingController controller;
    afe.SetController(&controller);
    afe.SetGain(0, 2.0f);  // scanner channel 0 is chip channel 1: register 0x29
    afe.SetOffset(1, -8);  // chip channel 2: register 0x22
    afe.SetReferenceLevel(6);
    afe.SetMode(false, 3);
    // Four setters and still nothing sent: changes wait in the image until Program.
    EXPECT_TRUE(controller.writes.empty());
    afe.Program();
    std::map<uint16_t, uint16_t> sent;
    // Skips the reset and enable writes, leaving the image registers.
    for (size_t i = 2; i < controller.writes.size(); ++i)
        sent[controller.writes[i].address] = controller.writes[i].value;
    EXPECT_EQ(sent[0x29], 179);  // trunc(283 - 104 + 0.5)
    // Offset -8 is stored as -8 + 128 = 120.
    EXPECT_EQ(sent[0x22], 120);
    // The level fills the low four bits and the 0x10 above it stays: 0x10 | 6.
    EXPECT_EQ(sent[0x03], 0x16);
    EXPECT_EQ(sent[0x06], 5);
}

TEST(AfeCodes, GainToCodeAndBack)
{
    // A code stands for the gain 208 / (283 - code), so the way back is trunc(283 - 208 / gain +
    // 0.5), limited to 0..255. Gain 1 gives trunc(75.5) = 75 = 0x4B; gain 100 gives 281 and is
    // held at 255; gain 0.5 gives a negative number and is held at 0.
    struct Case {
        const char* name;
        float gain;
        int code;
    } cases[] = {
        {"unity is the power-up code", 1.0f, 0x4B},
        {"smallest gain", 0.7349823f, 0},
        {"largest gain", 7.428571f, 255},
        {"above the largest", 100.0f, 255},
        {"below the smallest", 0.5f, 0},
        {"2: 283 - 104 + 0.5", 2.0f, 179},
        // no code stands for these: the smallest gain, not a wrap to the top of the register
        {"zero", 0.0f, 0},
        {"negative", -1.0f, 0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
        {"infinite", std::numeric_limits<float>::infinity(), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WM8199GL afe;
        // Channel 3 has no register of its own in the image, so its code is read from the saved
        // block, at 4 + 3 = 7.
        afe.SetGain(3, c.gain);
        EXPECT_EQ(SavedBlock(afe)[7], c.code);
        // The getter decodes the stored code, not the gain asked for: after asking for 100 it
        // answers 208 / 28 = 7.43.
        EXPECT_FLOAT_EQ(afe.GetGain(3), 208.0f / (283.0f - c.code));
    }
    // 208 / (283 - 128) = 208 / 155.
    EXPECT_NEAR(WM8199::CodeToGain(128), 1.341935f, 1e-6f);
}

TEST(AfeCodes, OffsetToCodeAndBack)
{
    // The code is the offset plus 128, so -16 becomes 112 = 0x70 and the range -128..127 fills the
    // register exactly.
    struct Case {
        const char* name;
        int offset, code, readBack;
    } cases[] = {
        {"lowest", -128, 0, -128},
        {"highest", 127, 255, 127},
        {"zero", 0, 128, 0},
        {"-16", -16, 0x70, -16},
        // the register is 8 bits: past the range takes the nearest end instead of wrapping
        {"below the range", -129, 0, -128},
        {"above the range", 128, 255, 127},
        {"far above", 100000, 255, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WM8199GL afe;
        afe.SetOffset(3, c.offset);
        EXPECT_EQ(SavedBlock(afe)[3], c.code);
        EXPECT_EQ(afe.GetOffset(3), c.readBack);
    }
}

TEST(AfeCodes, FreshFrontEndAndItsLimits)
{
    WM8199GL afe;
    for (int channel = 0; channel < 4; ++channel) {
        // The power-up codes 0x80 and 0x4B decode to offset 128 - 128 = 0 and gain 208 / 208 = 1.
        EXPECT_EQ(afe.GetOffset(channel), 0) << channel;
        EXPECT_FLOAT_EQ(afe.GetGain(channel), 1.0f) << channel;
    }
    EXPECT_EQ(afe.GetReferenceLevel(), 0);
    EXPECT_EQ(afe.GetMinOffset(), -128);
    EXPECT_EQ(afe.GetMaxOffset(), 127);
    // The gain limits are what codes 0 and 255 decode to: 208 / 283 and 208 / 28.
    EXPECT_NEAR(afe.GetMinGain(), 0.7349823f, 1e-6f);
    EXPECT_NEAR(afe.GetMaxGain(), 7.428571f, 1e-5f);
    EXPECT_EQ(afe.GetMinReferenceLevel(), 0);
    EXPECT_EQ(afe.GetMaxReferenceLevel(), 15);
}

TEST(AfeCodes, ReferenceLevelKeepsTheUpperBitsOfItsRegister)
{
    // Levels 16 and -1 tell limiting from masking: keeping just the low four bits would turn them
    // into 0 and 15, where 15 and 0 are expected.
    struct Case {
        int level, stored;
    } cases[] = {{0, 0}, {9, 9}, {15, 15}, {0x1F, 15}, {16, 15}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        WM8199GL afe;
        afe.SetReferenceLevel(c.level);
        EXPECT_EQ(afe.GetReferenceLevel(), c.stored);
        EXPECT_EQ(afe.GetRegister(0x03), 0x10 | c.stored);
    }
}

// Which registers a setter on a scanner channel changes, and where the code is kept: the
// board's wiring puts scanner channels 0, 1, 2 on chip channels 1, 2, 0.
TEST(AfeChannels, EachScannerChannelLandsOnItsChipChannel)
{
    struct Case {
        int channel;
        // An empty map means the setter must leave the image alone, as for channel 3.
        std::map<uint16_t, uint16_t> offsetRegisters, gainRegisters;  // changed by offset -16 / gain 2
        int blockIndex;  // where the code shows in the block (chip channel)
    } cases[] = {
        {0, {{0x21, 0x70}}, {{0x29, 179}}, 1},
        {1, {{0x22, 0x70}}, {{0x2A, 179}}, 2},
        {2, {{0x20, 0x70}}, {{0x28, 179}}, 0},  // chip channel 0 is also the channel in use
        {3, {}, {}, 3},                         // the monochrome channel lives beside the image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        WM8199GL afe;
        auto before = Image(afe);
        afe.SetOffset(c.channel, -16);
        EXPECT_EQ(Changed(before, Image(afe)), c.offsetRegisters);
        // Taken again after the offset change, so the next comparison shows only what SetGain
        // touched.
        before = Image(afe);
        afe.SetGain(c.channel, 2.0f);
        EXPECT_EQ(Changed(before, Image(afe)), c.gainRegisters);

        const std::vector<uint8_t> block = SavedBlock(afe);
        // Checks all four chip positions, so a code written to a second channel by mistake also
        // fails.
        for (int chip = 0; chip < 4; ++chip) {
            EXPECT_EQ(block[chip], chip == c.blockIndex ? 0x70 : 0x80) << chip;
            EXPECT_EQ(block[4 + chip], chip == c.blockIndex ? 179 : 0x4B) << chip;
        }
        // Reading back by scanner channel proves that getters use the same wiring as setters. Code
        // 179 decodes to 208 / 104, exactly 2.
        for (int other = 0; other < 4; ++other) {
            EXPECT_EQ(afe.GetOffset(other), other == c.channel ? -16 : 0) << other;
            EXPECT_FLOAT_EQ(afe.GetGain(other), other == c.channel ? 208.0f / 104.0f : 1.0f) << other;
        }
    }
}

TEST(AfeChannels, ChannelsTheScannerDoesNotHaveChangeNothing)
{
    // Just below the range, just above it, and far outside.
    for (int channel : {-1, 4, 100}) {
        SCOPED_TRACE(channel);
        WM8199GL afe;
        const auto before = Image(afe);
        const std::vector<uint8_t> blockBefore = SavedBlock(afe);
        afe.SetOffset(channel, 50);
        afe.SetGain(channel, 3.0f);
        // The mode is ignored too: a fresh front end holds 7 in register 0x06, and gray would have
        // changed it to 5.
        afe.SetMode(false, channel);
        EXPECT_EQ(Image(afe), before);
        EXPECT_EQ(SavedBlock(afe), blockBefore);
        // Zero is also a valid offset, so an offset of 0 does not tell a caller that the channel
        // is missing. A gain of 0 does, as the smallest real gain is about 0.735.
        EXPECT_EQ(afe.GetOffset(channel), 0);
        EXPECT_EQ(afe.GetGain(channel), 0.0f);
    }
}

// Each scanner channel set apart, then the mode: registers 0x20/0x28 carry the channel in use.
TEST(AfeChannels, ModeCopiesTheChannelInUse)
{
    struct Case {
        const char* name;
        bool colour;
        int channel;
        uint16_t mode, offset, gain;  // registers 0x06, 0x20, 0x28 afterwards
    } cases[] = {
        {"colour", true, 0, 7, 0x82, 0x52},
        {"gray through channel 0 (chip 1)", false, 0, 5, 0x80, 0x50},
        {"gray through channel 1 (chip 2)", false, 1, 5, 0x81, 0x51},
        {"gray through channel 2 (chip 0)", false, 2, 5, 0x82, 0x52},
        {"gray through the monochrome channel", false, 3, 5, 0x83, 0x53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WM8199GL afe;
        for (int channel = 0; channel < 4; ++channel) {
            afe.SetOffset(channel, channel);
            // Going through CodeToGain gives each channel an exact code: 0x50 is 208 / 203, which
            // SetGain turns back into trunc(80.5) = 80.
            afe.SetGain(channel, WM8199::CodeToGain(uint8_t(0x50 + channel)));
        }
        afe.SetMode(false, 3);  // start from another channel in use
        afe.SetMode(c.colour, c.channel);
        EXPECT_EQ(afe.GetRegister(0x06), c.mode);
        // Register 0x20 serves both chip channel 0 and the channel in use. Gray through channel 1
        // puts 0x81 there, while chip channel 0's own 0x82 survives in the saved block.
        EXPECT_EQ(afe.GetRegister(0x20), c.offset);
        EXPECT_EQ(afe.GetRegister(0x28), c.gain);
        // the channels' own codes are untouched by the copy
        EXPECT_EQ(SavedBlock(afe), (std::vector<uint8_t>{0x82, 0x80, 0x81, 0x83, 0x52, 0x50, 0x51, 0x53, 0}));
    }
}

TEST(AfeCalibrationBlock, LoadsInChipChannelOrderAndLeavesTheChannelInUse)
{
    WM8199GL afe;
    MemoryFile file;
    // The low digit of each offset and gain code is its chip channel, so a swapped channel shows
    // in the value.
    file.bytes = {0x70, 0x71, 0x72, 0x73, 0x40, 0x41, 0x42, 0x43, 0x09};
    EXPECT_TRUE(afe.Serialize(file, false));
    EXPECT_EQ(file.reads, 1);
    // The load takes the nine bytes of the block and leaves the file right behind them.
    EXPECT_EQ(file.position, 9u);

    const std::map<uint16_t, uint16_t> image = Image(afe);
    EXPECT_EQ(image.at(0x21), 0x71);
    EXPECT_EQ(image.at(0x22), 0x72);
    EXPECT_EQ(image.at(0x29), 0x41);
    EXPECT_EQ(image.at(0x2A), 0x42);
    EXPECT_EQ(image.at(0x03), 0x19);
    // the channel in use keeps the power-up codes until the next mode
    EXPECT_EQ(image.at(0x20), 0x80);
    EXPECT_EQ(image.at(0x28), 0x4B);
    // scanner channels 0, 1, 2, 3 read chip channels 1, 2, 0, 3
    EXPECT_EQ(afe.GetOffset(0), 0x71 - 128);
    EXPECT_EQ(afe.GetOffset(1), 0x72 - 128);
    // Offset -16 is answered although register 0x20 still holds 0x80: getters read the channel's
    // kept code, not the register of the channel in use.
    EXPECT_EQ(afe.GetOffset(2), 0x70 - 128);
    EXPECT_EQ(afe.GetOffset(3), 0x73 - 128);
    EXPECT_FLOAT_EQ(afe.GetGain(2), WM8199::CodeToGain(0x40));
    EXPECT_FLOAT_EQ(afe.GetGain(3), WM8199::CodeToGain(0x43));
    EXPECT_EQ(afe.GetReferenceLevel(), 9);

    // After a load, SetMode has to run before Program; otherwise 0x20 and 0x28 would go out with
    // the codes from before the load.
    afe.SetMode(true, 0);
    EXPECT_EQ(afe.GetRegister(0x20), 0x70);
    EXPECT_EQ(afe.GetRegister(0x28), 0x40);
    afe.SetMode(false, 3);
    EXPECT_EQ(afe.GetRegister(0x20), 0x73);
    EXPECT_EQ(afe.GetRegister(0x28), 0x43);

    // Neither the load nor the two mode changes altered the kept codes, so saving gives back the
    // same nine bytes.
    EXPECT_EQ(SavedBlock(afe), file.bytes);
}

TEST(AfeCalibrationBlock, SavesAtTheFilePositionInOneWrite)
{
    WM8199GL afe;
    // Offsets are set in scanner order but saved in chip order: scanner channel 0 gives -15 + 128
    // = 0x71 at block position 1.
    afe.SetOffset(0, -15);  // chip 1
    afe.SetOffset(1, -14);  // chip 2
    afe.SetOffset(2, -16);  // chip 0
    afe.SetOffset(3, -13);
    afe.SetGain(0, WM8199::CodeToGain(0x41));
    afe.SetGain(1, WM8199::CodeToGain(0x42));
    afe.SetGain(2, WM8199::CodeToGain(0x40));
    afe.SetGain(3, WM8199::CodeToGain(0x43));
    afe.SetReferenceLevel(9);
    MemoryFile file;
    // The header must come through unchanged, with the block following it. It is placed directly
    // in the bytes, so it does not count as a write.
    file.bytes = {'S', 'I', 3, 0, 0x3D, 0x4F, 0x2A, 0x7C};  // a header written before
    ASSERT_TRUE(afe.Serialize(file, true));
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(file.bytes, (std::vector<uint8_t>{'S', 'I', 3, 0, 0x3D, 0x4F, 0x2A, 0x7C, 0x70, 0x71,
                                                0x72, 0x73, 0x40, 0x41, 0x42, 0x43, 0x09}));
}

TEST(AfeCalibrationBlock, ShortBlockLoadsZerosForWhatIsMissing)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> loaded;
    } cases[] = {
        {"nothing after the header", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"five of nine", {0x70, 0x71, 0x72, 0x73, 0x40}, {0x70, 0x71, 0x72, 0x73, 0x40, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh front end holds 0x80 and 0x4B, so zeros in the result show that missing bytes
        // overwrite the old codes instead of leaving them.
        WM8199GL afe;
        MemoryFile file;
        file.bytes = c.bytes;
        // A false answer does not mean nothing changed. After an empty read every channel has
        // offset code 0, which is offset -128, and the smallest gain.
        EXPECT_FALSE(afe.Serialize(file, false));
        EXPECT_EQ(SavedBlock(afe), c.loaded);
    }
}

TEST(AfeCalibrationBlock, ReferenceLevelOutOfRangeInAFileStaysInItsBits)
{
    WM8199GL afe;
    MemoryFile file;
    file.bytes = {0x80, 0x80, 0x80, 0x80, 0x4B, 0x4B, 0x4B, 0x4B, 0xFF};
    EXPECT_TRUE(afe.Serialize(file, false));
    EXPECT_EQ(afe.GetReferenceLevel(), 15);
    // Only the low four bits come from the file; the upper bits of 0xFF do not reach the register.
    EXPECT_EQ(afe.GetRegister(0x03), 0x1F);
}

// Through the platform's calibration file: the bytes on disk, and a fresh front end that
// reads them back.
TEST(AfeCalibrationBlock, RoundTripThroughTheCalibrationFile)
{
    char directory[MAX_PATH] = {}, path[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    // With 0 as its number argument, the call picks an unused name and creates the file, so
    // parallel runs do not share one.
    ASSERT_NE(GetTempFileNameA(directory, "afe", 0, path), 0u);

    WM8199GL saved;
    saved.SetOffset(0, 12);
    saved.SetOffset(3, -100);
    saved.SetGain(1, 3.5f);
    saved.SetGain(2, 0.8f);
    saved.SetReferenceLevel(4);
    const std::vector<uint8_t> block = SavedBlock(saved);

    std::unique_ptr<CalibrationFile> file(CalibrationFile::Create());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Open(path, CalibrationFile::kWrite));
    // The length is given explicitly because the header contains a zero byte, where a string
    // length would stop.
    ASSERT_TRUE(file->Write("SI\x03\x00", 4));
    ASSERT_TRUE(saved.Serialize(*file, true));
    // Closed before the bytes are checked, so buffered data is on disk and the file can be opened
    // again.
    file->Close();

    // Read with a plain stream, so a mistake shared by the file class's Write and Read cannot
    // hide.
    std::ifstream disk(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
    disk.close();
    // Four header bytes and the nine of the block.
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), block);

    WM8199GL loaded;
    ASSERT_TRUE(file->Open(path, CalibrationFile::kRead));
    // Serialize reads from the current position, so the caller has to step over the header first.
    ASSERT_TRUE(file->Seek(4));
    EXPECT_TRUE(loaded.Serialize(*file, false));
    file->Close();
    DeleteFileA(path);
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(loaded.GetOffset(channel), saved.GetOffset(channel)) << channel;
        // Compared with the saved front end's gains, not the numbers set above, because codes
        // round: 3.5 becomes code 224, which reads back as 208 / 59 = 3.525.
        EXPECT_FLOAT_EQ(loaded.GetGain(channel), saved.GetGain(channel)) << channel;
    }
    EXPECT_EQ(loaded.GetReferenceLevel(), 4);
}

}  // namespace
