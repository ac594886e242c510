// The control interface that tests and scripts steer the simulator with.
#include "tests/sim_e2e/SimFixture.h"

#include <cstdio>

namespace sime2e {
namespace {

using ControlTest = SimTest;
using quarnsim::SimStatus;

// The list covers an empty line, an unknown verb, and missing, surplus or bad arguments. The reply
// is declared inside the loop, so a reason given for one line cannot pass for the next.
TEST_F(ControlTest, MalformedCommandsAreBadCommandsWithAReason) {
    const char* lines[] = {"", "frobnicate", "pace maybe", "fault", "fault register-fail many", "eeprom novalue",
                           "unit 7 press", "units 3", "insert purple", "log everything", "press now"};
    for (const char* line : lines) {
        std::string reply;
        EXPECT_EQ(SimStatus::BadCommand, quarnsim::SimRun(line, &reply)) << "`" << line << "`";
        EXPECT_FALSE(reply.empty()) << "`" << line << "`";
    }
}

TEST_F(ControlTest, AMissingPageFileIsRefusedWithItsName) {
    std::string reply;
    EXPECT_EQ(SimStatus::Refused, quarnsim::SimInsertPageFile("no-such-page.pnm", &reply));
    EXPECT_NE(std::string::npos, reply.find("no-such-page.pnm"));
}

// Returns the full path, or an empty string when the file cannot be created. Binary mode keeps
// each newline a single byte. A file of the same name is overwritten, and deleting it is left to
// the caller.
std::string TempFile(const char* name, const std::string& bytes) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST_F(ControlTest, PageFileIsInsertedAndGarbageRefusedWithAReason) {
    // The header announces 8 by 4 samples of one byte each, so exactly 8 * 4 = 32 bytes follow it.
    std::string pnm = "P5\n# dpi 100\n8 4\n255\n" + std::string(32, '\x80');
    std::string good = TempFile("quarnsim-e2e-page.pnm", pnm);
    std::string bad = TempFile("quarnsim-e2e-garbage.pnm", "this is not an image\n");
    ASSERT_FALSE(good.empty());
    std::string reply;
    EXPECT_EQ(SimStatus::Done, quarnsim::SimInsertPageFile(good, &reply)) << reply;
    // Takes the good page out again, so the bad file is tried without it in the scanner.
    Run("remove");
    EXPECT_EQ(SimStatus::Refused, quarnsim::SimInsertPageFile(bad, &reply));
    EXPECT_FALSE(reply.empty());
    DeleteFileA(good.c_str());
    DeleteFileA(bad.c_str());
}

TEST_F(ControlTest, BuiltinPagesInsertAndRemove) {
    for (const char* page : {"white", "calibration", "chart"}) {
        Run(std::string("insert ") + page);
        Run("remove");
    }
}

TEST_F(ControlTest, SecondUnitAppearsAndGoesOnRequest) {
    // The constructor already tries to open unit 1; the same object is reused for Open once the
    // unit exists.
    UsbscanDevice second(1);
    EXPECT_FALSE(second.IsOpen()) << "one unit by default";
    EXPECT_EQ(2u, Field("units 2", "units"));
    ASSERT_TRUE(second.Open(1)) << second.OpenError();
    DEVICE_DESCRIPTOR d;
    DWORD bytes = 0;
    EXPECT_TRUE(second.Descriptor(&d, &bytes));
    // Units are separate devices: a register of one is not the other's.
    ASSERT_TRUE(Device().SetRegister(0x2e, 0x11));
    // Both units are written before either is read: if they shared the register, unit 0 would read
    // back 0x22 instead of 0x11.
    ASSERT_TRUE(second.SetRegister(0x2e, 0x22));
    uint8_t v0 = 0, v1 = 0;
    ASSERT_TRUE(Device().GetRegister(0x2e, &v0));
    ASSERT_TRUE(second.GetRegister(0x2e, &v1));
    EXPECT_EQ(0x11, v0);
    EXPECT_EQ(0x22, v1);
    // No register call uses up these five failures before the unit goes off, so a surviving fault
    // would fail the SetRegister after the unit returns.
    Run("unit 1 fault register-fail 5");
    EXPECT_EQ(1u, Field("units 1", "units"));
    EXPECT_FALSE(second.Descriptor(&d, &bytes)) << "a switched-off unit's handle is dead";
    UsbscanDevice gone(1);
    EXPECT_FALSE(gone.IsOpen());
    // Switched on again, it is a fresh scanner: the fault left behind is gone.
    Run("units 2");
    ASSERT_TRUE(gone.Open(1));
    EXPECT_TRUE(gone.SetRegister(0x2e, 1));
    Run("units 1");
}

}  // namespace
}  // namespace sime2e
