// The identity EEPROM read by bit-banging the controller's pins, against the simulated chip.
#include <gtest/gtest.h>

#include "engine/gl841/GL841.h"
#include "engine/model/EepromIdentity.h"
#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

using EepromRead = ModelBench;

// Word 63 has all six address bits set, so a dropped or shifted address bit would select another
// word.
TEST_F(EepromRead, OneWordIsThreePlusSixPlusSixteenPulsesWithChipSelectHighThenPinsReleased)
{
    auto quarn = OpenModel();
    SetEeprom(sim_, "word63", 0xBEEF);
    // ReadEepromWord leaves driving the pins to its caller, so they are made outputs first and
    // released after it.
    quarn->SetEepromPins(true);
    // The simulated chip's pulse count is cumulative, hence the difference taken below.
    const uint32_t pulsesBefore = sim_.EepromClockPulses();
    uint16_t word = 0;
    ASSERT_TRUE(quarn->ReadEepromWord(63, &word));
    EXPECT_EQ(word, 0xBEEF);
    // The model counts only pulses seen with chip select high.
    EXPECT_EQ(sim_.EepromClockPulses() - pulsesBefore, 3u + 6u + 16u);
    EXPECT_FALSE(PinLevel(sim_, eeprom::kChipSelectPin)) << "chip select left high";
    quarn->SetEepromPins(false);
    for (int pin : {eeprom::kDataToEepromPin, eeprom::kClockPin, eeprom::kChipSelectPin})
        EXPECT_FALSE(PinIsOutput(sim_, pin)) << "pin " << pin << " still driven";
    // A released pin reads the line, not the latch: the last level written is the driver's.
    auto* gl841 = dynamic_cast<GL841*>(quarn->GetController());
    ASSERT_NE(gl841, nullptr);
    // Register 0x6d holds pins 1 to 8, with pin n at bit n - 1.
    EXPECT_EQ(gl841->ShadowValue(0x6d) & (1u << (eeprom::kDataToEepromPin - 1)), 0u) << "data line left high";
}

// 64 is the first address that needs a seventh bit. The refusal has to come before any transfer,
// and the caller's word keeps its preset 0x1234.
TEST_F(EepromRead, AnAddressAbove63TouchesNoPin)
{
    auto quarn = OpenModel();
    quarn->SetEepromPins(true);
    const uint64_t before = port_->transfers;
    uint16_t word = 0x1234;
    EXPECT_FALSE(quarn->ReadEepromWord(64, &word));
    EXPECT_FALSE(quarn->ReadEepromWord(255, &word));
    EXPECT_EQ(port_->transfers, before);
    EXPECT_EQ(word, 0x1234);
    quarn->SetEepromPins(false);
}

// The low byte of word6 ends up as the top byte of dateCode: 0x3412 and 0x7856 give 12 34 56 78.
struct DateWords {
    uint16_t word6;
    uint16_t word7;
    uint32_t dateCode;
};

TEST_F(EepromRead, TheDateCodeIsTheFourBytesOfWords6And7LowByteFirst)
{
    // 0x0520 0x2110: bytes 20 05 10 21 -> 0x20051021.
    const DateWords cases[] = {
        {0x0520, 0x2110, 0x20051021},
        {0x0420, 0x2010, 0x20041020},
        {0x0000, 0x0000, 0x00000000},
        {0xFFFF, 0x00FF, 0xFFFFFF00},
        {0x3412, 0x7856, 0x12345678},
    };
    // One model serves all the cases, so a date code remembered from an earlier case would fail
    // the next.
    auto quarn = OpenModel();
    for (const DateWords& c : cases) {
        SetEeprom(sim_, "word6", c.word6);
        SetEeprom(sim_, "word7", c.word7);
        // The plain conversion is checked apart from the pin reading, which tells a wrong byte
        // order from a wrong read.
        EXPECT_EQ(eeprom::DateCodeFromWords(c.word6, c.word7), c.dateCode);
        EXPECT_EQ(quarn->ReadDateCode(), c.dateCode) << std::hex << c.word6 << ' ' << c.word7;
        // Unlike ReadEepromWord, ReadDateCode drives and releases the pins itself.
        EXPECT_FALSE(PinIsOutput(sim_, eeprom::kChipSelectPin));
    }
}

TEST_F(EepromRead, IdentityWordsAreReadOnEveryCall)
{
    auto quarn = OpenModel();
    int32_t vendor = 0;
    int32_t product = 0;
    // The cast picks which callback's GetValue runs on the one model object.
    static_cast<VendorIDCallback&>(*quarn).GetValue(&vendor);
    static_cast<ProductIDCallback&>(*quarn).GetValue(&product);
    EXPECT_EQ(vendor, 0x4F3D);
    EXPECT_EQ(product, 0x7C2A);
    // Zero-extended: a word with the top bit set is not negative.
    SetEeprom(sim_, "vendor", 0x8001);
    // Sign extension would give -32767 here, and a remembered first read 0x4F3D.
    static_cast<VendorIDCallback&>(*quarn).GetValue(&vendor);
    EXPECT_EQ(vendor, 0x8001);
}

TEST_F(EepromRead, AFailedWord4ReadAnswersFalseAndTheNextReadWorks)
{
    auto quarn = OpenModel();
    SetEeprom(sim_, "word4", 0x0A0B);
    std::string error;
    // Armed after OpenModel, so that the single fault hits the read and not the opening.
    ASSERT_TRUE(sim_.InjectFault("register-fail", 1, &error)) << error;
    uint16_t word = 0;
    // ReadEepromWord4 turns the failed transfer into false, whereas GetValue and ReadDateCode let
    // DeviceIOException through.
    EXPECT_FALSE(quarn->ReadEepromWord4(&word));
    ASSERT_TRUE(quarn->ReadEepromWord4(&word));
    EXPECT_EQ(word, 0x0A0B);
}

TEST_F(EepromRead, ASequenceCutShortByAFailedTransferDoesNotSpoilTheNextRead)
{
    auto quarn = OpenModel();
    // Fail a transfer in the middle of the vendor word's cycle: chip select stays high.
    port_->failAt = port_->transfers + 40;
    int32_t vendor = 0;
    EXPECT_THROW(static_cast<VendorIDCallback&>(*quarn).GetValue(&vendor), DeviceIOException);
    // The chip is still selected in mid-cycle, so this read must start a fresh cycle; clocking on
    // in the old one would yield misplaced bits.
    static_cast<VendorIDCallback&>(*quarn).GetValue(&vendor);
    EXPECT_EQ(vendor, 0x4F3D);
}

TEST_F(EepromRead, ATransferFailureInTheDateCodeReachesTheCaller)
{
    auto quarn = OpenModel();
    std::string error;
    ASSERT_TRUE(sim_.InjectFault("register-fail", 1, &error)) << error;
    EXPECT_THROW(quarn->ReadDateCode(), DeviceIOException);
}

}  // namespace
}  // namespace modeltest
