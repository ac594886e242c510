// The calibration and cleaning flow through the driver library against the simulated scanner:
// the paper the flow sees is the feeder's, and a calibration done here is the scanner's.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "sim/control/SimControl.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "twain/dialogs/CalibrationFlow.h"
#include "twain/ds/LibraryScannerLink.h"
#include "twain/settings/Settings.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;
using quarnsim::SimCommand;

// Runs RunCalibrationFlow over a LibraryScannerLink, so button presses by the robot travel through
// the driver library to a simulator that SimCommand controls from outside. Each test starts from a
// reset simulator with the interface open, sets the feeder, then compares the flow's result with
// the windows seen. The stored calibration outlives a process, so it is saved before the library
// is loaded and put back after it is unloaded.
const bool g_whole = (DrawWindowsWhole("twain_dialog_sim_tests.exe"), true);

// The library keeps its calibration for every process; the prefix gets its own back afterwards.
class KeptFile {
public:
    explicit KeptFile(std::string path) : path_(std::move(path))
    {
        std::ifstream in(path_, std::ios::binary);
        // A missing file is remembered as such, apart from an empty one: the first is deleted
        // again at the end, the second is written back with no bytes.
        had_ = bool(in);
        if (had_) bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~KeptFile()
    {
        if (!had_) {
            DeleteFileA(path_.c_str());
            return;
        }
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes_.data(), std::streamsize(bytes_.size()));
    }
    // Deletes the file for the test only; the saved bytes are kept, so the destructor still
    // restores it.
    void Remove() const { DeleteFileA(path_.c_str()); }

private:
    std::string path_;
    bool had_ = false;
    std::vector<char> bytes_;
};

std::string CalibrationFile()
{
    // Zeroed so that an unset variable gives an empty string instead of stray bytes.
    char data[MAX_PATH] = {};
    GetEnvironmentVariableA("ProgramData", data, MAX_PATH);
    return std::string(data) + "\\Mirovant\\Quarn\\Calibration.dat";
}

class SimFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
        ASSERT_TRUE(SimCommand("reset")) << "the simulated scanner is not running (scripts/sim start)";
        ASSERT_EQ(link.Load(), ScannerLink::LoadResult::Loaded);
        ASSERT_EQ(link.OpenInterface("Quarn"), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, so the library may not be
        // loaded here.
        if (link.IsLoaded()) link.CloseInterface();
        link.Unload();
        SimCommand("reset");
    }
    // Declared before link so that the file is read before the link exists and restored after the
    // link is gone.
    KeptFile kept{CalibrationFile()};
    LibraryScannerLink link{nullptr};
};

TEST_F(SimFlowTest, CalibratesOnTheSheetAndTheScannerKnowsIt)
{
    // SetUp opened the interface with the old file possibly in place. Closing and opening again
    // after the removal gives a session that began without one.
    kept.Remove();
    link.CloseInterface();
    ASSERT_EQ(link.OpenInterface("Quarn"), 0);
    ASSERT_TRUE(SimCommand("insert calibration"));
    DialogRobot robot({RobotStep(1103), RobotStep(IDOK)});
    EXPECT_TRUE(RunCalibrationFlow(link, nullptr, PromptKind::CalibrateOnly, PromptCaption::Product));
    ASSERT_EQ(robot.seen.size(), 2u);
    EXPECT_TRUE(robot.seen[0].prompt);
    EXPECT_NE(robot.seen[1].text.find("Calibration was successful."), std::string::npos) << robot.seen[1].text;
    EXPECT_EQ(link.IsCalibrationNeeded(), 0);
}

TEST_F(SimFlowTest, EmptyFeederAsksForTheSheetAndCancelSendsNothing)
{
    std::string after;
    SimCommand("log reset");
    // The feeder is left empty after the reset, so 1103 leads to the request for the sheet; OK
    // answers that, and the third window is cancelled.
    DialogRobot robot({RobotStep(1103), RobotStep(IDOK), RobotStep(IDCANCEL)});
    EXPECT_FALSE(RunCalibrationFlow(link, nullptr, PromptKind::CalibrateOnly, PromptCaption::Product));
    ASSERT_EQ(robot.seen.size(), 3u);
    EXPECT_NE(robot.seen[1].text.find("calibration paper face down"), std::string::npos) << robot.seen[1].text;
    // Only the paper sensor was read: the motor never ran.
    ASSERT_TRUE(SimCommand("status", &after));
    // The line break in each string pins the end of the value, so 0.000 cannot match the start of
    // a longer number.
    for (const char* line : {"motor idle\n", "scanning 0\n", "lines 0\n", "position 0.000\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << after;
}

TEST_F(SimFlowTest, CleansWithTheSheetIn)
{
    ASSERT_TRUE(SimCommand("insert white"));
    // A single step is enough because successful cleaning shows no window with an outcome.
    DialogRobot robot({RobotStep(1104)});
    EXPECT_TRUE(RunCalibrationFlow(link, nullptr, PromptKind::CleanOnly, PromptCaption::Product));
    EXPECT_EQ(robot.seen.size(), 1u);
    EXPECT_EQ(robot.unexpected, 0);
}

}  // namespace
