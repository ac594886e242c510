// Register fields: the table itself, and field set/get over one, two and three registers.
#include <gtest/gtest.h>

#include <map>

#include "engine/gl841/GL841Registers.h"
#include "tests/ports/FakePort.h"

namespace {

// Checks how named register fields map onto chip registers and how GL841Registers keeps its shadow
// copy in step with the device. The table test proves the layout, the parameterised test merges
// values into preset registers, and the later tests follow refresh reads and immediate writes
// through FakePort's log. A field wider than a byte has its low byte at the highest address.
// SetField without the at-once flag changes only the shadow and the dirty marks, while a refresh
// or an at-once write goes to the port.
TEST(GL841FieldTable, FieldsNeverShareABitAndStayInsideTheRegisterFile)
{
    // Each field's bits, as (register, bit), must be claimed exactly once.
    std::map<std::pair<int, int>, size_t> owner;
    for (size_t i = 0; i < kGL841FieldCount; ++i) {
        const FieldDescriptor* d = GetFieldDescriptor(static_cast<GL841Field>(i));
        ASSERT_NE(d, nullptr);
        ASSERT_GE(d->width, 1);
        ASSERT_LE(d->width, 20);
        ASSERT_LT(d->lsb, 8);
        ASSERT_LE(d->reg, 0x87);
        for (int b = 0; b < d->width; ++b) {
            const int bit = d->lsb + b;
            // Bits past 7 continue at bit 0 of the next lower address: LINCNT starts at bit 0 of
            // 0x27, so its bit 8 is 0x26 bit 0 and its bit 19 is 0x25 bit 3.
            const std::pair<int, int> at{d->reg - bit / 8, bit % 8};
            ASSERT_GE(at.first, 0) << "field " << i;
            // emplace refuses a key that is present and keeps the first owner, so owner[at] in the
            // message names the earlier field.
            EXPECT_TRUE(owner.emplace(at, i).second)
                << "field " << i << " overlaps field " << owner[at] << " at register " << at.first << " bit " << at.second;
        }
    }
    EXPECT_EQ(GetFieldDescriptor(static_cast<GL841Field>(kGL841FieldCount)), nullptr);
}

struct FieldCase {
    const char* name;
    GL841Field field;
    uint32_t value;
    // Register bytes after setting value over registers that all held 0xFF.
    std::vector<std::pair<uint8_t, uint8_t>> bytes;
};

// The 0xFF background makes a bit lost outside the field visible. VSMP 10 is 01010 in bits 7 to 3,
// which with the three untouched low bits gives 0x57; MAXWD 0x1F0001 loses bit 20 and stores
// 0xF0001, so 0x35 becomes 0xFF.
const FieldCase kFieldCases[] = {
    {"single bit 0", GL841Field::SCAN, 0, {{0x01, 0xFE}}},
    {"single bit 7", GL841Field::CISSET, 0, {{0x01, 0x7F}}},
    {"two bits in the middle", GL841Field::FILTER, 1, {{0x04, 0xF7}}},
    {"upper three bits", GL841Field::SCANMOD, 5, {{0x06, 0xBF}}},
    {"five bits at 3", GL841Field::VSMP, 10, {{0x58, 0x57}}},
    {"value wider than the field is cut", GL841Field::TGW, 0x42, {{0x17, 0xC2}}},
    {"whole byte", GL841Field::DUMMY, 27, {{0x34, 27}}},
    {"16 bits over two registers", GL841Field::EXPR, 0x0C60, {{0x10, 0x0C}, {0x11, 0x60}}},
    {"9 bits keep the high register's other bits", GL841Field::AFEDATA, 0x0AB, {{0x3a, 0xFE}, {0x3b, 0xAB}}},
    {"11 bits", GL841Field::DPISET, 0x258, {{0x2c, 0xFA}, {0x2d, 0x58}}},
    {"10 bits", GL841Field::GMMADDR, 0x3FF, {{0x5b, 0xFF}, {0x5c, 0xFF}}},
    {"20 bits over three registers", GL841Field::LINCNT, 0xABCDE, {{0x25, 0xFA}, {0x26, 0xBC}, {0x27, 0xDE}}},
    {"20 bits, zero", GL841Field::FEEDL, 0, {{0x3d, 0xF0}, {0x3e, 0x00}, {0x3f, 0x00}}},
    {"20 bits cut at bit 20", GL841Field::MAXWD, 0x1F0001, {{0x35, 0xFF}, {0x36, 0x00}, {0x37, 0x01}}},
};

class FieldSetGet : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldSetGet, MergesIntoTheShadowMarksDirtyAndReadsBack)
{
    const FieldCase& c = GetParam();
    FakePort port;
    for (uint8_t& r : port.registers)
        r = 0xFF;
    GL841Registers chip(port);
    chip.GetField(c.field, true);  // loads the 0xFF bytes into the shadow
    for (const auto& b : c.bytes)
        ASSERT_EQ(chip.ShadowValue(b.first), 0xFF);
    // The refresh above logged its own reads; without clearing them the empty-log check below
    // would fail.
    port.Clear();

    chip.SetField(c.field, c.value);
    EXPECT_TRUE(port.log.empty()) << "setting without atOnce must not touch the device";
    for (const auto& b : c.bytes) {
        EXPECT_EQ(chip.ShadowValue(b.first), b.second) << "register 0x" << std::hex << int(b.first);
        EXPECT_TRUE(chip.IsDirty(b.first));
    }
    const FieldDescriptor* d = GetFieldDescriptor(c.field);
    // The table test holds widths to 20 or less, so the shift stays in range. For the six-bit TGW
    // the mask is 0x3F, and 0x42 reads back as 0x02.
    const uint32_t mask = (1u << d->width) - 1;
    EXPECT_EQ(chip.GetField(c.field), c.value & mask);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldSetGet, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(GL841Field, RefreshReadsEachByteUnderItsOwnLockHighAddressFirst)
{
    FakePort port;
    // Only the low nibble of 0x42 belongs to the field, so 0xA5 contributes 5 and the result is
    // 0x51234.
    port.registers[0x42] = 0xA5;
    port.registers[0x43] = 0x12;
    port.registers[0x44] = 0x34;
    GL841Registers chip(port);
    EXPECT_EQ(chip.GetField(GL841Field::VALIDWORD, true), 0x51234u);

    // Per byte: lock, select (0x83, 1 byte), read (0x84, 1 byte), unlock.
    ASSERT_EQ(port.log.size(), 12u);
    const uint8_t order[] = {0x44, 0x43, 0x42};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(port.log[4 * k].kind, Transfer::Lock);
        EXPECT_EQ(port.log[4 * k + 1].value, 0x83u);
        EXPECT_EQ(port.log[4 * k + 1].bytes, std::vector<uint8_t>{order[k]});
        EXPECT_EQ(port.log[4 * k + 2].value, 0x84u);
        EXPECT_EQ(port.log[4 * k + 3].kind, Transfer::Unlock);
    }
}

TEST(GL841Field, ClosedPortFallsBackToTheShadow)
{
    FakePort port;
    port.registers[0x34] = 0x55;
    GL841Registers chip(port);
    chip.SetField(GL841Field::DUMMY, 27);
    port.open = false;
    // The device byte 0x55 must not appear: the refresh cannot be done, so the value last set
    // comes back.
    EXPECT_EQ(chip.GetField(GL841Field::DUMMY, true), 27u);
    EXPECT_TRUE(port.Transfers().empty());
}

TEST(GL841Field, WideFieldWrittenAtOnceGoesOutLowByteFirstAndLeavesMarks)
{
    FakePort port;
    GL841Registers chip(port);
    // A mark set beforehand shows that an at-once write neither clears existing marks nor adds new
    // ones: 0x26 stays marked, 0x25 and 0x27 stay unmarked.
    chip.SetDirty(0x26, true);
    chip.SetField(GL841Field::LINCNT, 1, true);

    const std::vector<Transfer> t = port.Transfers();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x27, 0x01}));
    EXPECT_EQ(t[1].bytes, (std::vector<uint8_t>{0x26, 0x00}));
    EXPECT_EQ(t[2].bytes, (std::vector<uint8_t>{0x25, 0x00}));
    EXPECT_EQ(port.Count(Transfer::Lock), 3u);
    EXPECT_FALSE(chip.IsDirty(0x25));
    EXPECT_TRUE(chip.IsDirty(0x26));
    EXPECT_FALSE(chip.IsDirty(0x27));
}

TEST(GL841Field, WriteRegisterChangesTheShadowOnlyWhenReleased)
{
    FakePort port;
    GL841Registers chip(port);
    EXPECT_TRUE(chip.WriteRegister(0x0f, 1));
    EXPECT_EQ(chip.ShadowValue(0x0f), 1);

    // The port is open and the lock is granted, and only the release fails; that alone makes the
    // call fail and leaves the shadow at 1.
    port.unlockResult = false;
    EXPECT_FALSE(chip.WriteRegister(0x0f, 2));
    EXPECT_EQ(chip.ShadowValue(0x0f), 1);

    port.unlockResult = true;
    port.open = false;
    EXPECT_FALSE(chip.WriteRegister(0x0f, 3));
    EXPECT_EQ(chip.ShadowValue(0x0f), 1);
}

}  // namespace
