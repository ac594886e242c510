// The identity EEPROM read by bit-banging the controller's GPIO pins, as the driver does.
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

namespace quarnsim {
namespace {

using test::Bus;

// Drives the simulated identity EEPROM pin by pin and compares the words that come out with the
// factory values, with values stored through SetEeprom, or with words written over the pins. Each
// test switches the pins over with EepromPins(true), clocks its commands and then releases the
// pins. DateCode swaps the bytes of words 6 and 7 into one number, so 0x0520 and 0x2110 give
// 0x20051021.
uint32_t DateCode(uint16_t w6, uint16_t w7) {
    return uint32_t(w6 & 0xFF) << 24 | uint32_t(w6 >> 8) << 16 | uint32_t(w7 & 0xFF) << 8 | (w7 >> 8);
}

TEST(Eeprom, FactoryIdentityReadsOverThePins) {
    SimScanner s;
    Bus bus(s);
    bus.EepromPins(true);
    EXPECT_EQ(bus.EepromRead(0), 0x4F3D);
    EXPECT_EQ(bus.EepromRead(1), 0x7C2A);
    EXPECT_EQ(bus.EepromRead(4), 0x0001);
    uint16_t w6 = bus.EepromRead(6), w7 = bus.EepromRead(7);
    bus.EepromPins(false);
    EXPECT_EQ(DateCode(w6, w7), 0x20051021u);
    EXPECT_EQ(w6, 0x0520);
    EXPECT_EQ(w7, 0x2110);
}

struct DateCase {
    uint32_t code;
    uint16_t word6, word7;
};

class EepromDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(EepromDate, StoredInWordsSixAndSeven) {
    SimScanner s;
    Bus bus(s);
    std::string error;
    // The date goes in as one number and must come out as two byte-swapped words: 0x20041020 is
    // read as 0x0420 and 0x2010.
    ASSERT_TRUE(s.SetEeprom("date", GetParam().code, &error));
    bus.EepromPins(true);
    uint16_t w6 = bus.EepromRead(6), w7 = bus.EepromRead(7);
    bus.EepromPins(false);
    EXPECT_EQ(w6, GetParam().word6);
    EXPECT_EQ(w7, GetParam().word7);
    EXPECT_EQ(DateCode(w6, w7), GetParam().code);
}

// Both sides of each date-code branch the driver takes.
INSTANTIATE_TEST_SUITE_P(Branches, EepromDate,
                         ::testing::Values(DateCase{0x20041020, 0x0420, 0x2010}, DateCase{0x20041021, 0x0420, 0x2110},
                                           DateCase{0x20050120, 0x0520, 0x2001}, DateCase{0x20050121, 0x0520, 0x2101},
                                           DateCase{0x20051021, 0x0520, 0x2110}));

TEST(Eeprom, EveryWordAndTheLastAddress) {
    SimScanner s;
    Bus bus(s);
    std::string error;
    ASSERT_TRUE(s.SetEeprom("word63", 0xBEEF, &error));
    ASSERT_TRUE(s.SetEeprom("word4", 0x1234, &error));
    ASSERT_TRUE(s.SetEeprom("vendor", 0x1111, &error));
    // Six address bits reach words 0 to 63, so word64 is refused, as are trailing characters after
    // the number, a value wider than 16 bits and an unknown name.
    EXPECT_FALSE(s.SetEeprom("word64", 1, &error));
    EXPECT_FALSE(s.SetEeprom("word1x", 1, &error));
    EXPECT_FALSE(s.SetEeprom("vendor", 0x10000, &error));
    EXPECT_FALSE(s.SetEeprom("colour", 1, &error));
    bus.EepromPins(true);
    EXPECT_EQ(bus.EepromRead(63), 0xBEEF);
    EXPECT_EQ(bus.EepromRead(4), 0x1234);
    EXPECT_EQ(bus.EepromRead(0), 0x1111);
    bus.EepromPins(false);
}

TEST(Eeprom, OneWordTakesTwentyFiveClockPulses) {
    SimScanner s;
    Bus bus(s);
    bus.EepromPins(true);
    // Taken after the pins are set up, so the difference covers the single read: 3 command bits, 6
    // address bits and 16 data bits.
    uint32_t before = s.EepromClockPulses();
    bus.EepromRead(6);
    EXPECT_EQ(s.EepromClockPulses() - before, 3u + 6u + 16u);
    bus.EepromPins(false);
    // Released pins read as inputs again and the EEPROM no longer listens.
    EXPECT_EQ(s.PeekRegister(0x6f) & 0x38, 0);
    uint32_t after = s.EepromClockPulses();
    // Pin 5 is the clock line, so this is a full pulse that the released EEPROM must not count.
    bus.SetGpio(5, 1);
    bus.SetGpio(5, 0);
    EXPECT_EQ(s.EepromClockPulses(), after);
}

TEST(Eeprom, WritesNeedWriteEnable) {
    SimScanner s;
    Bus bus(s);
    bus.EepromPins(true);
    // Pin 6 is chip select. It has to stay high for the whole command and drop before the next
    // one.
    auto command = [&](uint32_t bits, int n) {
        bus.SetGpio(6, 1);
        bus.EepromCommand(bits, n);
        bus.SetGpio(6, 0);
    };
    // From the top, the 25 bits are command 0x5, the word address and the data. Word 9 still
    // reading 0xFFFF shows that the write was ignored.
    command((0x5u << 22) | (9u << 16) | 0xCAFE, 3 + 6 + 16);  // write word 9, not enabled
    EXPECT_EQ(bus.EepromRead(9), 0xFFFF);
    command((0x4u << 6) | 0x30, 3 + 6);                        // write enable
    command((0x5u << 22) | (9u << 16) | 0xCAFE, 3 + 6 + 16);
    EXPECT_EQ(bus.EepromRead(9), 0xCAFE);
    bus.EepromPins(false);
}

TEST(Eeprom, WithoutChipSelectNothingIsRead) {
    SimScanner s;
    Bus bus(s);
    bus.EepromPins(true);
    // Chip select never raised: the data line floats high.
    bus.EepromCommand(0x6, 3);
    bus.EepromCommand(0, 6);
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        bus.SetGpio(5, 1);
        // Bits arrive highest first, one per clock, so sixteen ones build up 0xFFFF.
        word = uint16_t(word * 2 + bus.GetGpio(3));
        bus.SetGpio(5, 0);
    }
    EXPECT_EQ(word, 0xFFFF);
    bus.EepromPins(false);
}

}  // namespace
}  // namespace quarnsim
