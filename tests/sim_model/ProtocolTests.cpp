// The register protocol as the driver sees it: what the device accepts, what it refuses with a
// stall, and the faults a test bench can inject.
#include "tests/sim_model/Bus.h"

#include <gtest/gtest.h>

namespace quarnsim {
namespace {

using test::Bus;

// Sends raw control and bulk requests to the simulated device and checks the outcome, the byte
// count and the state left behind. A register is read by first writing its number alone as a
// select, then issuing the read; a bulk transfer needs a selected data port and an 8-byte header
// giving direction and length. Malformed requests end in a stall and are counted as refused, while
// injected faults and a missing device have outcomes of their own. The last tests cover input
// events, the transfer log and random requests.
struct Malformed {
    const char* what;
    bool in;  // a control-in request
    uint32_t value, index;
    std::vector<uint8_t> data;
};

class MalformedRequest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedRequest, IsRefusedAsAStallAndChangesNothing) {
    SimScanner s;
    Bus bus(s);
    // A known value to check afterwards. The bad pair writes below try to put 1 into this
    // register, so a write applied only in part would show.
    bus.Write(0x10, 0x5A);
    const Malformed& m = GetParam();
    std::vector<uint8_t> data = m.data;
    // Starts at a value the device would not report, so the zero expected below must have been set
    // by the refused read itself.
    uint32_t got = 99;
    // For a read, the case's data serves only as the receiving buffer: its size is the requested
    // length and its contents don't matter.
    Outcome o = m.in ? s.ReadRegisters(m.value, m.index, data.data(), uint32_t(data.size()), &got)
                     : s.WriteRegisters(m.value, m.index, data.data(), uint32_t(data.size()));
    EXPECT_EQ(o, Outcome::Stall) << m.what;
    EXPECT_EQ(s.GetLog().refused, 1u) << m.what;
    if (m.in) {
        EXPECT_EQ(got, 0u);
    }
    EXPECT_EQ(s.PeekRegister(0x10), 0x5A) << m.what;
    // The clock cases would change this if a bad code, or a good code without its index, were
    // accepted.
    EXPECT_EQ(s.ClockHz(), 30000000u) << m.what;
}

// Each row breaks one rule. The valid forms next to them are one select byte up to 0x87, one to
// three register/value pairs with index 0, one-byte reads, and a header with direction 0 or 1 and
// 0x82 in its third byte.
INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRequest,
    ::testing::Values(
        Malformed{"select past the register file", false, 0x83, 0, {0x88}},
        Malformed{"odd pair length", false, 0x83, 0, {0x10, 1, 0x11}},
        Malformed{"four pairs in one write", false, 0x83, 0, {0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4}},
        Malformed{"pair naming a register past 0x87 spoils the whole write", false, 0x83, 0, {0x10, 1, 0x90, 2}},
        Malformed{"empty register write", false, 0x83, 0, {}},
        Malformed{"register write with an index", false, 0x83, 1, {0x10, 1}},
        Malformed{"read value sent as a write", false, 0x84, 0, {0x10}},
        Malformed{"write value sent as a read", true, 0x83, 0, {0}},
        Malformed{"register read of two bytes", true, 0x84, 0, {0, 0}},
        Malformed{"register read with an index", true, 0x84, 1, {0}},
        Malformed{"USB mode read of two bytes", true, 0x8e, 0, {0, 0}},
        Malformed{"header of seven bytes", false, 0x82, 0, {1, 0, 0x82, 0, 4, 0, 0}},
        Malformed{"header with a bad marker", false, 0x82, 0, {1, 0, 0x83, 0, 4, 0, 0, 0}},
        Malformed{"header with direction 2", false, 0x82, 0, {2, 0, 0x82, 0, 4, 0, 0, 0}},
        Malformed{"clock code not in the table", false, 0x8c, 0x10, {0xA1}},
        Malformed{"clock code without its index", false, 0x8c, 0, {0xA0}},
        Malformed{"unknown control value", false, 0x90, 0, {0}},
        Malformed{"unknown control-in value", true, 0x85, 0, {0}}));

TEST(BulkTransfer, WithoutItsHeaderIsRefused) {
    SimScanner s;
    Bus bus(s);
    uint8_t port = 0x3c, buf[16] = {};
    uint32_t got = 7;
    // Selects a data port, so the missing header is the only reason for the next two stalls.
    s.WriteRegisters(0x83, 0, &port, 1);
    EXPECT_EQ(s.BulkWrite(buf, 16, &got), Outcome::Stall);
    EXPECT_EQ(s.BulkRead(buf, 16, &got), Outcome::Stall);
    EXPECT_EQ(got, 0u);
    // A write header does not let a read through, and a header covers its length only.
    ASSERT_TRUE(bus.Header(true, 8));
    // Neither the read in the wrong direction nor the write that is one byte too long uses up the
    // header, so the exact 8-byte write after them still succeeds. That write consumes it, and the
    // repeat stalls.
    EXPECT_EQ(s.BulkRead(buf, 8, &got), Outcome::Stall);
    EXPECT_EQ(s.BulkWrite(buf, 9, &got), Outcome::Stall);
    EXPECT_EQ(s.BulkWrite(buf, 8, &got), Outcome::Ok);
    EXPECT_EQ(s.BulkWrite(buf, 8, &got), Outcome::Stall);
    // A data port must be selected.
    port = 0x10;
    s.WriteRegisters(0x83, 0, &port, 1);
    // The header is accepted whatever register is selected; the port is checked when the bulk
    // transfer comes.
    ASSERT_TRUE(bus.Header(true, 8));
    EXPECT_EQ(s.BulkWrite(buf, 8, &got), Outcome::Stall);
    // Two stalls without a header, three around the first header and one for the wrong port.
    EXPECT_EQ(s.GetLog().refused, 6u);
}

TEST(Registers, ThreePairsPerWriteReadBackOneByOne) {
    SimScanner s;
    Bus bus(s);
    // 0x87 is the last register, so the third pair also tests the upper end of the range.
    uint8_t pairs[6] = {0x10, 0x12, 0x2e, 0x34, 0x87, 0x56};
    ASSERT_EQ(s.WriteRegisters(0x83, 0, pairs, 6), Outcome::Ok);
    EXPECT_EQ(bus.Read(0x10), 0x12);
    EXPECT_EQ(bus.Read(0x2e), 0x34);
    EXPECT_EQ(bus.Read(0x87), 0x56);
    TransferLog log = s.GetLog();
    EXPECT_EQ(log.registerWrites, 4u);  // the pair write and three selects
    EXPECT_EQ(log.registerReads, 3u);
}

TEST(Registers, HardwareOwnedRegistersIgnoreWrites) {
    SimScanner s;
    Bus bus(s);
    // Writing all ones and reading zero shows that these registers keep the device's own state.
    // The write itself is not refused.
    for (uint8_t reg : {0x41, 0x42, 0x43, 0x44, 0x4c, 0x4d}) {
        bus.Write(reg, 0xFF);
        EXPECT_EQ(bus.Read(reg), 0x00) << int(reg);
    }
}

TEST(Registers, PowerBitSurvivesUntilThePowerIsLost) {
    SimScanner s;
    Bus bus(s);
    EXPECT_EQ(bus.Read(0x06) & 0x10, 0);
    // 0xB8 includes the power bit 0x10.
    bus.Write(0x06, 0xB8);
    EXPECT_EQ(bus.Read(0x06) & 0x10, 0x10);
    s.Unplug();
    uint8_t v = 0;
    uint32_t got = 0;
    uint8_t reg = 0x06;
    // An absent device answers Gone rather than Stall, so a host can tell unplugging from a bad
    // request.
    EXPECT_EQ(s.WriteRegisters(0x83, 0, &reg, 1), Outcome::Gone);
    EXPECT_EQ(s.ReadRegisters(0x84, 0, &v, 1, &got), Outcome::Gone);
    EXPECT_FALSE(s.IsPresent());
    s.Plug();
    // The bit reads zero again after replugging, which is how a host can tell that the chip lost
    // its setup.
    EXPECT_EQ(bus.Read(0x06) & 0x10, 0);
}

TEST(Registers, UsbModeAndClockCode) {
    SimScanner s;
    uint8_t mode = 0xFF;
    uint32_t got = 0;
    ASSERT_EQ(s.ReadRegisters(0x8e, 0, &mode, 1, &got), Outcome::Ok);
    EXPECT_EQ(mode & 0x08, 0);  // high speed: 512-byte packets
    s.SetFullSpeed(true);
    s.ReadRegisters(0x8e, 0, &mode, 1, &got);
    EXPECT_EQ(mode & 0x08, 0x08);
    // Full speed also cuts the read alignment to 64 bytes, so buffer sizes depend on the mode.
    EXPECT_EQ(s.GetChannelInfo().readAlignment, 64u);

    struct {
        uint8_t code;
        uint32_t hz;
    } clocks[] = {{0x80, 12000000}, {0x90, 24000000}, {0xA0, 30000000},
                  {0xD0, 40000000}, {0xB0, 48000000}, {0xC0, 60000000}};
    for (auto c : clocks) {
        // The codes do not rise with the frequency: 0xD0 is 40 MHz but 0xB0 is 48 MHz. They have
        // to be looked up, not calculated.
        ASSERT_EQ(s.WriteRegisters(0x8c, 0x10, &c.code, 1), Outcome::Ok);
        EXPECT_EQ(s.ClockHz(), c.hz);
    }
}

TEST(Descriptor, FollowsTheEepromIdentity) {
    SimScanner s;
    DeviceDescriptor d{};
    ASSERT_EQ(s.GetDescriptor(&d), Outcome::Ok);
    EXPECT_EQ(d.vendorId, 0x4F3D);
    EXPECT_EQ(d.productId, 0x7C2A);
    EXPECT_EQ(s.LastDescriptorLength(), 8u);
    std::string error;
    // The EEPROM changes after a descriptor has already been read, so the next request must use
    // the current contents.
    ASSERT_TRUE(s.SetEeprom("product", 0x7C21, &error));
    s.GetDescriptor(&d);
    EXPECT_EQ(d.productId, 0x7C21);
}

TEST(Faults, RegisterFaultsHitTheNextRequestsOnly) {
    SimScanner s;
    std::string error;
    // The count covers reads and writes together: one of each fails here and the third request
    // goes through.
    ASSERT_TRUE(s.InjectFault("register-fail", 2, &error));
    uint8_t pair[2] = {0x10, 1}, v = 0;
    uint32_t got = 0;
    EXPECT_EQ(s.WriteRegisters(0x83, 0, pair, 2), Outcome::Stall);
    EXPECT_EQ(s.ReadRegisters(0x84, 0, &v, 1, &got), Outcome::Stall);
    EXPECT_EQ(s.WriteRegisters(0x83, 0, pair, 2), Outcome::Ok);
    ASSERT_TRUE(s.InjectFault("register-timeout", 1, &error));
    // A time-out is reported as NeverCompletes, and the USB mode read is hit like any other
    // register request.
    EXPECT_EQ(s.ReadRegisters(0x8e, 0, &v, 1, &got), Outcome::NeverCompletes);
    EXPECT_EQ(s.ReadRegisters(0x8e, 0, &v, 1, &got), Outcome::Ok);
    EXPECT_EQ(s.GetLog().refused, 0u);  // injected failures are not malformed requests
}

TEST(Faults, BulkShortAndHang) {
    SimScanner s;
    Bus bus(s);
    std::vector<uint8_t> pattern(256);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i);
    ASSERT_TRUE(bus.RamWrite(0x100, pattern));
    std::string error;
    ASSERT_TRUE(s.InjectFault("bulk-short", 1, &error));
    // A short transfer delivers half of what was asked, 128 of 256 bytes. The full read after it
    // shows that the stored data is unharmed and the fault is used up.
    EXPECT_EQ(bus.RamRead(0x100, 256).size(), 128u);
    EXPECT_EQ(bus.RamRead(0x100, 256), pattern);
    ASSERT_TRUE(s.InjectFault("bulk-hang", 1, &error));
    uint8_t buf[4];
    uint32_t got = 9;
    // Register 0x45 is the port for reading RAM. The steps are done by hand here because the
    // outcome and the byte count are both needed.
    uint8_t port = 0x45;
    s.WriteRegisters(0x83, 0, &port, 1);
    bus.Header(false, 4);
    EXPECT_EQ(s.BulkRead(buf, 4, &got), Outcome::NeverCompletes);
    EXPECT_EQ(got, 0u);
    // The hung read leaves the header in force, so the same read succeeds without a new one.
    EXPECT_EQ(s.BulkRead(buf, 4, &got), Outcome::Ok);
}

TEST(Faults, VanishEndsRequestsGoneUntilPlugged) {
    SimScanner s;
    std::string error;
    // The count includes the request that finds the device gone: with 2, the first still succeeds
    // and the second ends in Gone.
    ASSERT_TRUE(s.InjectFault("vanish", 2, &error));
    uint8_t v = 0;
    uint32_t got = 0;
    EXPECT_EQ(s.ReadRegisters(0x8e, 0, &v, 1, &got), Outcome::Ok);
    EXPECT_EQ(s.ReadRegisters(0x8e, 0, &v, 1, &got), Outcome::Gone);
    EXPECT_FALSE(s.IsPresent());
    DeviceDescriptor d{};
    EXPECT_EQ(s.GetDescriptor(&d), Outcome::Gone);
    s.Plug();
    EXPECT_EQ(s.GetDescriptor(&d), Outcome::Ok);
}

TEST(Faults, ShortDescriptorAndUnknownKinds) {
    SimScanner s;
    std::string error;
    ASSERT_TRUE(s.InjectFault("descriptor-short", 1, &error));
    DeviceDescriptor d{};
    ASSERT_EQ(s.GetDescriptor(&d), Outcome::Ok);
    // The call itself succeeds, so a host has to look at the length to notice the cut-off
    // descriptor.
    EXPECT_LT(s.LastDescriptorLength(), 8u);
    s.GetDescriptor(&d);
    EXPECT_EQ(s.LastDescriptorLength(), 8u);
    EXPECT_FALSE(s.InjectFault("melt", 1, &error));
    // The message names the unknown kind, so a typing error on the test bench is easy to find.
    EXPECT_NE(error.find("melt"), std::string::npos);
    ASSERT_TRUE(s.InjectFault("register-fail", 5, &error));
    EXPECT_NE(s.Status().find("register-fail:5"), std::string::npos);
    s.ClearFaults();
    EXPECT_NE(s.Status().find("faults=none"), std::string::npos);
}

TEST(Events, PaperAndButtonArriveAsInputLevels) {
    SimScanner s;
    uint8_t b = 0xFF;
    // False means that no input change is waiting.
    EXPECT_FALSE(s.TakeInterrupt(&b));
    s.InsertBuiltinPage(BuiltinPage::White);
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x01);
    s.PressButton();
    // One press queues two reports, 0x03 for button down with paper present and 0x01 for the
    // release, so both must be taken before the sheet is removed.
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x03);
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x01);
    s.RemovePage();
    ASSERT_TRUE(s.TakeInterrupt(&b));
    EXPECT_EQ(b, 0x00);
    EXPECT_FALSE(s.TakeInterrupt(&b));
}

TEST(Events, InputPinsReadActiveLow) {
    SimScanner s;
    Bus bus(s);
    EXPECT_EQ(bus.GetGpio(1), 1);
    EXPECT_EQ(bus.GetGpio(2), 1);
    s.InsertBuiltinPage(BuiltinPage::White);
    s.PressButton();
    // Both pins share one register, so reading the paper pin also uses up the press. In unpaced
    // mode a press lasts for a single read.
    EXPECT_EQ(bus.GetGpio(1), 0);
    EXPECT_EQ(bus.GetGpio(2), 1);  // the press was seen by the read before
    s.PressButton();
    // One read of the whole register catches both inputs low. In the next read the button bit,
    // 0x02, is high again.
    uint8_t v = bus.Read(0x6d);
    EXPECT_EQ(v & 0x03, 0x00);
    EXPECT_EQ(bus.Read(0x6d) & 0x03, 0x02);
    // A held button stays low however often it is read, unlike a press.
    s.SetButtonHeld(true);
    EXPECT_EQ(bus.GetGpio(2), 0);
    EXPECT_EQ(bus.GetGpio(2), 0);
}

TEST(Log, CountsEveryKindAndResets) {
    SimScanner s;
    Bus bus(s);
    bus.RamWrite(0, std::vector<uint8_t>(64, 1));
    bus.RamRead(0, 32);
    TransferLog log = s.GetLog();
    // The counts are payload bytes; the headers and port selects that go with them are counted as
    // register writes.
    EXPECT_EQ(log.bulkBytesOut, 64u);
    EXPECT_EQ(log.bulkBytesIn, 32u);
    EXPECT_EQ(log.bulkWrites, 1u);
    EXPECT_EQ(log.bulkReads, 1u);
    EXPECT_GT(log.registerWrites, 0u);
    s.ResetLog();
    EXPECT_EQ(s.GetLog().registerWrites, 0u);
}

TEST(Robustness, NullBuffersAndHugeLengthsAreRefused) {
    SimScanner s;
    uint32_t got = 0;
    EXPECT_EQ(s.WriteRegisters(0x83, 0, nullptr, 2), Outcome::Stall);
    EXPECT_EQ(s.ReadRegisters(0x84, 0, nullptr, 1, &got), Outcome::Stall);
    // The length is the largest a 32-bit count can hold, so it must be refused before any buffer
    // is touched or size is calculated from it.
    EXPECT_EQ(s.WriteRegisters(0x83, 0, nullptr, 0xFFFFFFFF), Outcome::Stall);
    EXPECT_EQ(s.BulkRead(nullptr, 0xFFFFFFFF, &got), Outcome::Stall);
    EXPECT_EQ(s.GetDescriptor(nullptr), Outcome::Stall);
    EXPECT_FALSE(s.TakeInterrupt(nullptr));
}

// Whatever a host passes on, the device answers within the call and keeps working.
TEST(Robustness, RandomRequestsNeverCrashOrWedgeTheDevice) {
    SimScanner s;
    s.InsertBuiltinPage(BuiltinPage::Chart);
    // The fixed seed makes each run send the same sequence, so a failure can be repeated. It must
    // not be zero, because the shifts and XORs below would then return zero forever.
    uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::vector<uint8_t> buf(1 << 16);
    const uint32_t values[] = {0x82, 0x83, 0x84, 0x8c, 0x8e, 0x00, 0xFF};
    for (int i = 0; i < 20000; ++i) {
        // Only the first eight bytes are refreshed, enough for a complete transfer header or three
        // register pairs.
        for (auto& b : std::vector<uint8_t*>{&buf[0], &buf[1], &buf[2], &buf[3], &buf[4], &buf[5], &buf[6], &buf[7]}) {
            *b = uint8_t(next());
        }
        // Mixes valid request values with unknown ones. Index 0x10, which the clock request needs,
        // is sent about one time in three.
        uint32_t value = values[next() % 7], index = next() % 3 == 0 ? 0x10 : 0;
        uint32_t length = next() % 10, got = 0;
        switch (next() % 4) {
        case 0: s.WriteRegisters(value, index, buf.data(), length); break;
        case 1: s.ReadRegisters(value, index, buf.data(), length, &got); break;
        // The remainder keeps the length below the buffer size, so the request stays within memory
        // the test owns.
        case 2: s.BulkRead(buf.data(), next() % uint32_t(buf.size()), &got); break;
        case 3: s.BulkWrite(buf.data(), next() % uint32_t(buf.size()), &got); break;
        }
        ASSERT_LE(got, uint32_t(buf.size()));
    }
    // Still answers properly afterwards.
    Bus bus(s);
    // A plain register write and read must still work whatever state the random requests left
    // behind.
    bus.Write(0x10, 0x42);
    EXPECT_EQ(bus.Read(0x10), 0x42);
}

}  // namespace
}  // namespace quarnsim
