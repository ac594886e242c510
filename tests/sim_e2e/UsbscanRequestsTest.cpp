// The usbscan requests the driver library makes, through the Wine host to the model.
#include "tests/sim_e2e/SimFixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sime2e {
namespace {

using RequestsTest = SimTest;

// The port has to be selected before the buffer header and the bulk read. One Select serves any
// number of chunks, but each chunk needs its own header.
constexpr uint8_t kRamReadPort = 0x45;

// 16 gray lines at 300 dpi over 1024 pixels, lamp on, no feed before the scan.
bool StartSmallScan(UsbscanDevice& d) {
    // Order matters at the end: area, exposure and line count must be in place before SCAN is set,
    // and MOTORSTART comes last. Multi-byte values go high byte first, so 0x01 and 0x2c make 300.
    const uint8_t program[][2] = {
        {0x03, 0x10},                              // LAMPPWR
        {0x10, 0x20}, {0x11, 0x00},                // EXPR
        {0x12, 0x20}, {0x13, 0x00},                // EXPG
        {0x14, 0x20}, {0x15, 0x00},                // EXPB
        {0x38, 0x40}, {0x39, 0x00},                // LPERIOD
        {0x04, 0x04},                              // FILTER gray, 8 bits
        {0x2c, 0x01}, {0x2d, 0x2c},                // DPISET 300
        {0x30, 0x00}, {0x31, 0x80},                // STRPIXEL 128
        {0x32, 0x04}, {0x33, 0x80},                // ENDPIXEL 1152
        {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x10},  // LINCNT 16
        {0x3d, 0x00}, {0x3e, 0x00}, {0x3f, 0x00},  // FEEDL 0
        {0x01, 0x81},                              // CISSET, SCAN
        {0x0f, 0x01},                              // MOTORSTART
    };
    // Each pair is its own request, and the first refusal ends the loop, so a setup that fails
    // early never reaches the start registers.
    for (auto& pair : program)
        if (!d.SetRegister(pair[0], pair[1])) return false;
    return true;
}

// The low byte of each EEPROM word comes first in the date. Words 0x0420 and 0x2010 give
// 0x20041020.
uint32_t DateCode(uint16_t w6, uint16_t w7) {
    return (uint32_t(w6 & 0xFF) << 24) | (uint32_t(w6 >> 8) << 16) | (uint32_t(w7 & 0xFF) << 8) | (w7 >> 8);
}

// The count has 20 bits, with the upper half of 0x42 masked off: 0x01, 0x02, 0x03 give 0x10203. It
// counts two-byte words, so callers double it for bytes. If a read fails, *words keeps its old
// value.
bool BufferedWords(UsbscanDevice& d, uint32_t* words) {
    uint8_t b42 = 0, b43 = 0, b44 = 0;
    if (!d.GetRegister(0x42, &b42) || !d.GetRegister(0x43, &b43) || !d.GetRegister(0x44, &b44)) return false;
    *words = (uint32_t(b42 & 0x0F) << 16) | (uint32_t(b43) << 8) | b44;
    return true;
}

TEST_F(RequestsTest, DescriptorGivesTheScannersIdsInEightBytes) {
    DEVICE_DESCRIPTOR d;
    DWORD bytes = 0;
    ASSERT_TRUE(Device().Descriptor(&d, &bytes));
    EXPECT_EQ(8u, bytes);
    EXPECT_EQ(0x4F3D, d.usVendorId);
    EXPECT_EQ(0x7C2A, d.usProductId);
}

TEST_F(RequestsTest, DescriptorIntoATooSmallBufferFails) {
    uint8_t small[4] = {};
    // Four bytes is half a descriptor. The test only asks for some error and does not fix which
    // one.
    Ended e = Device().Ioctl(IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, small, sizeof small);
    EXPECT_NE(0u, e.error);
}

TEST_F(RequestsTest, ShortDescriptorFaultDeliversFewerThanEightBytes) {
    std::string reply;
    ASSERT_TRUE(quarnsim::SimCommand("fault descriptor-short", &reply)) << reply;
    DEVICE_DESCRIPTOR d;
    DWORD bytes = 0;
    ASSERT_TRUE(Device().Descriptor(&d, &bytes));
    EXPECT_LT(bytes, 8u) << "the port skips such a device";
    ASSERT_TRUE(Device().Descriptor(&d, &bytes));
    EXPECT_EQ(8u, bytes) << "one short descriptor, then whole ones again";
}

TEST_F(RequestsTest, ChannelInfoIsTwelveBytes) {
    // The fill pattern makes a field that the host never wrote stand out, which a zero start value
    // would not do.
    CHANNEL_INFO info{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    Ended e = Device().Ioctl(IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, &info, sizeof info);
    ASSERT_EQ(0u, e.error);
    EXPECT_EQ(12u, e.bytes);
    EXPECT_NE(0xAAAAAAAAu, info.EventChannelSize);
}

TEST_F(RequestsTest, RegisterWrittenInPairsReadsBack) {
    // Three pairs in one transfer, as the controller driver batches them.
    uint8_t pairs[6] = {0x2e, 0x5a, 0x2f, 0xa5, 0x34, 0x11};
    Ended w = Device().WriteRegisters(kCtlSelect, 0, pairs, sizeof pairs);
    ASSERT_EQ(0u, w.error);
    EXPECT_EQ(6u, w.bytes) << "the library checks the count of a register write";
    struct { uint8_t reg, value; } expect[] = {{0x2e, 0x5a}, {0x2f, 0xa5}, {0x34, 0x11}};
    for (auto& x : expect) {
        uint8_t v = 0;
        ASSERT_TRUE(Device().GetRegister(x.reg, &v)) << std::hex << int(x.reg);
        EXPECT_EQ(x.value, v) << "register 0x" << std::hex << int(x.reg);
    }
    // These are lower bounds, so extra requests made along the way do not break the test.
    EXPECT_GE(Field("log", "register-writes"), 4u);
    EXPECT_GE(Field("log", "register-reads"), 3u);
}

TEST_F(RequestsTest, LogResetClearsTheCounts) {
    // One write first, so that the reset has a count above zero to clear.
    ASSERT_TRUE(Device().SetRegister(0x2e, 1));
    ASSERT_GE(Field("log", "register-writes"), 1u);
    Run("log reset");
    EXPECT_EQ(0u, Field("log", "register-writes"));
    EXPECT_EQ(0u, Field("log", "bulk-bytes-in"));
}

TEST_F(RequestsTest, MalformedTransfersAreRefusedAsStalls) {
    // Seven bytes is one more than the three pairs a single transfer may carry. The two-byte cases
    // use the front of the same array, so only their control value is wrong.
    uint8_t seven[7] = {0x2e, 1, 0x2f, 2, 0x34, 3, 4};
    uint8_t byte = 0;
    struct Case {
        const char* what;
        uint32_t value;
        const uint8_t* data;
        uint32_t length;
        bool read;
    } cases[] = {
        {"more than three pairs", kCtlSelect, seven, 7, false},
        {"an unknown control value", 0x99, seven, 2, false},
        {"a read of the wrong length", kCtlRead, nullptr, 2, true},
        {"an unknown read value", 0x99, nullptr, 1, true},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        Ended e = c.read ? Device().ReadRegisters(c.value, 0, out, c.length)
                         : Device().WriteRegisters(c.value, 0, c.data, c.length);
        // A stall reaches the client as ERROR_GEN_FAILURE, so this exact code is expected and not
        // just any error.
        EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), e.error) << c.what;
    }
    // The device still answers afterwards.
    EXPECT_TRUE(Device().GetRegister(0x2e, &byte));
}

TEST_F(RequestsTest, RequestsTheHostCannotDecodeFailWithoutHarm) {
    // The length says two bytes while the data pointer is null, so the block has a valid size but
    // nothing to send. The 20-byte case below falls between the 16 bytes this structure takes with
    // 32-bit pointers and the 24 it takes with 64-bit ones.
    IO_BLOCK block{kCtlSelect, 2, nullptr, 0};
    uint8_t buffer[64] = {};
    struct Case {
        const char* what;
        DWORD code;
        const void* in;
        DWORD inLength;
        void* out;
        DWORD outLength;
    } cases[] = {
        {"IO_BLOCK of neither size", DWORD(IOCTL_WRITE_REGISTERS), buffer, 20, nullptr, 0},
        {"no IO_BLOCK", DWORD(IOCTL_READ_REGISTERS), nullptr, 0, buffer, 1},
        {"null pbyData", DWORD(IOCTL_WRITE_REGISTERS), &block, sizeof block, nullptr, 0},
        {"unknown control code", DWORD(CTL_CODE(0x8000, 0x8f0, METHOD_BUFFERED, FILE_ANY_ACCESS)), buffer, 8, buffer, 8},
        {"event wait without a buffer", DWORD(IOCTL_WAIT_ON_DEVICE_EVENT), nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The two-second limit turns a request that is never answered into WAIT_TIMEOUT. The
        // second check below rejects that, since the host has to refuse and not just stay silent.
        Ended e = Device().Ioctl(c.code, c.in, c.inLength, c.out, c.outLength, 2000);
        EXPECT_NE(0u, e.error) << c.what;
        EXPECT_NE(static_cast<DWORD>(WAIT_TIMEOUT), e.error) << c.what;
    }
    // Address 0x10 passes a test for null, so the failure has to come from trying to read the
    // memory.
    IO_BLOCK wild{kCtlSelect, 2, reinterpret_cast<PUCHAR>(static_cast<uintptr_t>(0x10)), 0};
    EXPECT_NE(0u, Device().Ioctl(IOCTL_WRITE_REGISTERS, &wild, sizeof wild, nullptr, 0, 2000).error) << "wild pbyData";
    IO_BLOCK huge{kCtlRead, 0xFFFFFFFFu, buffer, 0};
    EXPECT_NE(0u, Device().Ioctl(IOCTL_READ_REGISTERS, &huge, sizeof huge, buffer, sizeof buffer, 2000).error)
        << "a length of 4 GiB";
    uint8_t v = 0;
    EXPECT_TRUE(Device().GetRegister(0x2e, &v)) << "the host must survive all of these";
}

TEST_F(RequestsTest, ResetPipeSucceeds) {
    ULONG pipe = ALL_PIPE;
    EXPECT_EQ(0u, Device().Ioctl(IOCTL_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0).error);
}

// The EEPROM on GPIO pins 3-6 (register 0x6d, directions in 0x6f), read by bit-banging: chip
// select, start bit and read opcode 1 1 0, six address bits, sixteen data bits on pin 3.
class EepromBitBang {
public:
    // Keeps only a reference, so the device must outlive this object. Call Setup first, then
    // ReadWord as often as needed, then Release.
    explicit EepromBitBang(UsbscanDevice& d) : d_(d) {}

    // Reads the current directions and levels first, so that later writes change only the EEPROM's
    // pins and leave the others on these registers as they were. Pin 3 becomes an input because
    // the EEPROM drives it. The clock starts low, so the first bit gets a clean rising edge.
    bool Setup() {
        uint8_t dir = 0;
        if (!d_.GetRegister(0x6f, &dir) || !d_.GetRegister(0x6d, &pins_)) return false;
        dir_ = static_cast<uint8_t>(dir | kData | kClock | kSelect);
        dir_ = static_cast<uint8_t>(dir_ & ~kOut);
        return d_.SetRegister(0x6f, dir_) && Pin(kClock, 0);
    }
    // Data goes low before the three driven pins turn back into inputs. It works from the
    // directions that Setup stored.
    bool Release() { return Pin(kData, 0) && d_.SetRegister(0x6f, static_cast<uint8_t>(dir_ & ~(kData | kClock | kSelect))); }

    // Only the low six bits of the address are sent, so it must be below 64. *word is written only
    // after all sixteen bits have been read.
    bool ReadWord(uint8_t address, uint16_t* word) {
        if (!Pin(kSelect, 1)) return false;
        const int command[3] = {1, 1, 0};
        for (int bit : command)
            if (!Clock(bit)) return false;
        // The highest address bit goes first: address 6 is sent as 0 0 0 1 1 0.
        for (uint8_t mask = 0x20; mask; mask >>= 1)
            if (!Clock((address & mask) ? 1 : 0)) return false;
        uint16_t w = 0;
        for (int i = 0; i < 16; ++i) {
            uint8_t level = 0;
            // The data pin is sampled while the clock is high, and the clock falls before the next
            // bit. The level goes into a local, so pins_ keeps the levels last written.
            if (!Pin(kClock, 1) || !d_.GetRegister(0x6d, &level) || !Pin(kClock, 0)) return false;
            // Bits arrive highest first, so each step doubles the word and adds the new one: 1, 0,
            // 1 gives 5.
            w = static_cast<uint16_t>(w * 2 + ((level & kOut) ? 1 : 0));
        }
        *word = w;
        // Dropping chip select ends the cycle, so the next ReadWord starts with a fresh rising
        // select.
        return Pin(kSelect, 0);
    }

private:
    // GPIO pin n is bit n - 1 of the register, so pin 3 is 1 << 2.
    static constexpr uint8_t kOut = 1u << 2, kData = 1u << 3, kClock = 1u << 4, kSelect = 1u << 5;

    bool Pin(uint8_t mask, int level) {
        pins_ = static_cast<uint8_t>(level ? (pins_ | mask) : (pins_ & ~mask));
        return d_.SetRegister(0x6d, pins_);
    }
    // The data level is set before the clock rises and held until it has fallen, so it is stable
    // across the whole pulse.
    bool Clock(int bit) { return Pin(kData, bit) && Pin(kClock, 1) && Pin(kClock, 0); }

    UsbscanDevice& d_;
    uint8_t pins_ = 0;
    uint8_t dir_ = 0;
};

TEST_F(RequestsTest, EepromIdentityByBitBangingMatchesTheDescriptor) {
    DEVICE_DESCRIPTOR d;
    DWORD bytes = 0;
    ASSERT_TRUE(Device().Descriptor(&d, &bytes));
    EepromBitBang eeprom(Device());
    ASSERT_TRUE(eeprom.Setup());
    uint16_t vendor = 0, product = 0, w6 = 0, w7 = 0;
    // Words 0 and 1 hold the ids, and words 6 and 7 the date code.
    ASSERT_TRUE(eeprom.ReadWord(0, &vendor));
    ASSERT_TRUE(eeprom.ReadWord(1, &product));
    ASSERT_TRUE(eeprom.ReadWord(6, &w6));
    ASSERT_TRUE(eeprom.ReadWord(7, &w7));
    ASSERT_TRUE(eeprom.Release());
    EXPECT_EQ(d.usVendorId, vendor);
    EXPECT_EQ(d.usProductId, product);
    uint32_t date = DateCode(w6, w7);
    EXPECT_EQ(0x20u, date >> 24) << "a date code of the 2000s, BCD: 0x" << std::hex << date;
}

// The contents set through the control device are what the bit-banged read cycle returns, so
// both date-code branches of the open sequence can be reached.
TEST_F(RequestsTest, EepromContentsSetByControlAreReadBack) {
    Run("eeprom product=0x7C21");
    Run("eeprom date=0x20041020");
    Run("eeprom word4=4660");
    EepromBitBang eeprom(Device());
    ASSERT_TRUE(eeprom.Setup());
    uint16_t product = 0, w4 = 0, w6 = 0, w7 = 0;
    ASSERT_TRUE(eeprom.ReadWord(1, &product));
    ASSERT_TRUE(eeprom.ReadWord(4, &w4));
    ASSERT_TRUE(eeprom.ReadWord(6, &w6));
    ASSERT_TRUE(eeprom.ReadWord(7, &w7));
    ASSERT_TRUE(eeprom.Release());
    EXPECT_EQ(0x7C21, product);
    EXPECT_EQ(4660, w4);
    EXPECT_EQ(0x20041020u, DateCode(w6, w7)) << std::hex << w6 << " " << w7;
}

TEST_F(RequestsTest, BulkReadInChunksDeliversTheAnnouncedBytes) {
    constexpr uint32_t kChunk = 0xF000, kTotal = 3 * kChunk;
    std::vector<uint8_t> page(kTotal);
    ASSERT_TRUE(Device().Select(kRamReadPort));
    uint32_t at = 0;
    while (at < kTotal) {
        ASSERT_TRUE(Device().BufferHeader(0, kChunk));
        Ended e = Device().Read(page.data() + at, kChunk);
        ASSERT_EQ(0u, e.error) << "chunk at " << at;
        ASSERT_EQ(kChunk, e.bytes);
        at += e.bytes;
    }
    // An exact match, which holds only if the count stood at zero when the test began.
    EXPECT_EQ(uint64_t(kTotal), Field("log", "bulk-bytes-in"));
}

// A tiny gray scan of a white sheet: program the area and line count, start the motor, then
// read what the buffered-word count announces, chunk by chunk, each behind its header.
TEST_F(RequestsTest, SmallScanReadsInBulkChunks) {
    Run("insert white");
    ASSERT_TRUE(StartSmallScan(Device()));
    uint32_t words = 0;
    for (int poll = 0; poll < 50 && words == 0; ++poll) {
        ASSERT_TRUE(BufferedWords(Device(), &words));
        if (words == 0) Sleep(10);
    }
    ASSERT_GT(words, 0u) << "no lines buffered";
    ASSERT_TRUE(Device().Select(kRamReadPort));
    std::vector<uint8_t> data(words * 2);
    uint32_t at = 0;
    while (at < data.size()) {
        uint32_t chunk = std::min<uint32_t>(0x1000, static_cast<uint32_t>(data.size()) - at);
        ASSERT_TRUE(Device().BufferHeader(0, chunk));
        Ended e = Device().Read(data.data() + at, chunk);
        ASSERT_EQ(0u, e.error) << "chunk at " << at;
        ASSERT_EQ(chunk, e.bytes) << "chunk at " << at;
        at += chunk;
    }
    size_t bright = 0;
    for (uint8_t v : data) bright += v > 128;
    EXPECT_GT(bright, data.size() / 2) << "a white sheet scans mostly bright";
}

// Paced, the lines come at the device's own speed: a read of the whole scan waits for them
// and completes late; a read that the client gives up on is cancelled cleanly.
TEST_F(RequestsTest, PacedScanReadCompletesLateAndIsCancellable) {
    Run("pace on");
    Run("insert white");
    ASSERT_TRUE(StartSmallScan(Device()));
    ASSERT_TRUE(Device().Select(kRamReadPort));
    constexpr uint32_t kWant = 0x1000;
    std::vector<uint8_t> data(kWant);
    ASSERT_TRUE(Device().BufferHeader(0, kWant));
    DWORD t0 = GetTickCount();
    Ended e = Device().Read(data.data(), kWant, 10000);
    DWORD took = GetTickCount() - t0;
    ASSERT_EQ(0u, e.error);
    EXPECT_EQ(kWant, e.bytes);
    EXPECT_GE(took, 20u) << "paced lines take device time";

    // Far more than the scan will ever produce: the read pends until the client cancels it.
    ASSERT_TRUE(Device().BufferHeader(0, 0x100000));
    std::vector<uint8_t> big(0x100000);
    Ended late = Device().Read(big.data(), 0x100000, 1500);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), late.error);
    EXPECT_EQ(0u, Field("status", "queued-reads"));
    uint8_t v = 0;
    EXPECT_TRUE(Device().GetRegister(0x2e, &v)) << "the device answers after the cancel";
}

TEST_F(RequestsTest, PacedReadWaitingForLinesEndsWhenItsHandleCloses) {
    Run("pace on");
    Run("insert white");
    ASSERT_TRUE(StartSmallScan(Device()));
    ASSERT_TRUE(Device().Select(kRamReadPort));
    ASSERT_TRUE(Device().BufferHeader(0, 0x100000));
    std::vector<uint8_t> big(0x100000);
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL done = ReadFile(Device().Handle(), big.data(), 0x100000, nullptr, &o);
    ASSERT_TRUE(!done && GetLastError() == ERROR_IO_PENDING);
    Sleep(200);
    Device().Close();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(o.hEvent, 3000));
    CloseHandle(o.hEvent);
    UsbscanDevice again(0);
    ASSERT_TRUE(again.IsOpen());
    uint8_t v = 0;
    EXPECT_TRUE(again.GetRegister(0x2e, &v));
}

TEST_F(RequestsTest, BulkReadWithoutItsHeaderIsRefused) {
    uint8_t data[512];
    // Neither a port select nor a header comes first. The read must be refused with an error, so
    // running into the two-second limit would fail the test as well.
    Ended e = Device().Read(data, sizeof data, 2000);
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), e.error);
}

}  // namespace
}  // namespace sime2e
