// Chip RAM and gamma memory through their ports, at the addresses the host sets.
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

namespace quarnsim {
namespace {

using test::Bus;

// Writes byte patterns to chip RAM and gamma memory, then reads them back through the ports or
// peeks at the stored words directly. Addresses count 16-bit words while lengths count bytes.
// Pattern steps by 7 modulo 256, so its bytes repeat only after 256 positions and a block shifted
// by a few bytes no longer matches.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

struct RoundTrip {
    bool ram;
    uint32_t address;
    uint32_t length;
};

class MemoryRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MemoryRoundTrip, ReadsBackWhatWasWritten) {
    SimScanner s;
    Bus bus(s);
    const RoundTrip& c = GetParam();
    std::vector<uint8_t> data = Pattern(c.length, uint8_t(c.address));
    ASSERT_TRUE(c.ram ? bus.RamWrite(c.address, data) : bus.GammaWrite(c.address, data));
    EXPECT_EQ(c.ram ? bus.RamRead(c.address, c.length) : bus.GammaRead(c.address, c.length), data);
    // The peek sees the same words at the same place.
    uint16_t first = uint16_t(data[0] | data[1] << 8);
    // The low byte comes first in a word, so data starting with 0 and 7 is peeked as 0x0700.
    EXPECT_EQ(c.ram ? s.RamWord(c.address) : s.GammaWord(c.address), first);
}

// The odd length 0x10005 also covers a block that ends in the middle of a word.
INSTANTIATE_TEST_SUITE_P(Places, MemoryRoundTrip,
                         ::testing::Values(RoundTrip{true, 0x0000, 20748},     // gray shading, 600 dpi
                                           RoundTrip{true, 0x2A00, 20748},     // green shading
                                           RoundTrip{true, 0x8000, 120},       // slope table 1
                                           RoundTrip{true, 0x8800, 1024},      // slope table 5
                                           RoundTrip{true, 0x20000, 0x10005},  // beyond 64 K words
                                           RoundTrip{false, 0x000, 512},       // green / gray gamma
                                           RoundTrip{false, 0x200, 512}));     // red gamma

TEST(Memory, ColourShadingChannelsDoNotOverlap) {
    SimScanner s;
    Bus bus(s);
    for (uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(bus.RamWrite(k * 0x2A00, Pattern(20748, uint8_t(k * 50))));
    // Reading starts only after all three writes, so an overlap would show as damage. Each block
    // fills 10374 of the 10752 words (0x2A00) between two starts.
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(bus.RamRead(k * 0x2A00, 20748), Pattern(20748, uint8_t(k * 50)));
}

TEST(Memory, PortRegisterWritesStoreOneByteEach) {
    SimScanner s;
    Bus bus(s);
    // RAMADDR counts in steps of 16 words, so 0x10 selects word 0x100. GMMADDR below takes the
    // word address unscaled.
    bus.Set(hw::field::RAMADDR, 0x10);
    bus.WritePairs({{0x3c, 0x11}, {0x3c, 0x22}, {0x3c, 0x33}});
    EXPECT_EQ(s.RamWord(0x100), 0x2211);
    // The third byte fills only the low half of the next word, so the high half is masked out.
    EXPECT_EQ(s.RamWord(0x101) & 0xFF, 0x33);
    bus.Set(hw::field::GMMADDR, 0x100);
    bus.WritePairs({{0x28, 0xCD}, {0x28, 0xAB}});
    EXPECT_EQ(s.GammaWord(0x100), 0xABCD);
}

TEST(Memory, ChipMemoryIsLostWithThePower) {
    SimScanner s;
    Bus bus(s);
    // The first word stored is 0x0A03, so a zero after replugging can't be left over from this
    // write.
    bus.RamWrite(0x8000, Pattern(64, 3));
    s.Unplug();
    s.Plug();
    EXPECT_EQ(s.RamWord(0x8000), 0);
}

}  // namespace
}  // namespace quarnsim
