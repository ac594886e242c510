// The data source's session with its real windows: the calibration flow reached from the custom
// capabilities, the pre-scan check of a scan without the sheet, and the progress window over a
// native page, pressed through as a person would.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain_ds/SessionFixture.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/dialogs/DialogUi.h"
#include "twain/settings/Settings.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;

// Drives a DataSource through its one entry point as an application would, while a DialogRobot
// answers the real windows those calls open. A call does not return until its windows are
// answered, so a robot gets its steps before the call and its record of seen windows is checked
// after it. The source, the dialogs and the pipeline share one FakeScanner, so a robot step can
// change the paper or calibration state in the middle of a call. The comma expression makes the
// drawing setup run during static initialisation, before a test opens a window.
const bool g_whole = (DrawWindowsWhole("twain_dialog_session_tests.exe"), true);

constexpr TW_UINT16 kCalibrateCap = 0xBE01;
constexpr TW_UINT16 kCleanCap = 0xBE03;

class SessionWindowsTest : public ::testing::Test {
protected:
    SessionWindowsTest() : ui(scanner), pipeline(scanner, ui), ds(app, scanner, ui, pipeline, dsm)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The folder has the same name in each run, so a settings file left by an earlier run is
        // deleted before the source is pointed here. An already existing folder is no problem.
        folder = std::string(temp) + "twain_dialog_session_tests\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        DeleteFileA((folder + "QUARN.INI").c_str());
        ds.SetSettingsFolder(folder.c_str());
        std::strcpy(appId.ProductName, "Test Application 3");
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    }

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return ds.Entry(&appId, dg, dat, msg, data); }
    TW_UINT16 Condition()
    {
        TW_STATUS s{};
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }
    TW_UINT16 Open()
    {
        TW_IDENTITY source{};
        source.Id = 7;
        return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    }
    // With ShowUI FALSE the source makes its pre-scan checks and goes straight to the transfer:
    // state 6 on success, while a refused enable leaves it at 4, open but not enabled.
    TW_UINT16 EnableWithoutSheet()
    {
        TW_USERINTERFACE u{FALSE, 0, nullptr};
        return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &u);
    }
    // The container is unlocked before the call so that the source can lock it itself, and it is
    // freed here afterwards because in MSG_SET the memory stays the application's.
    TW_UINT16 SetBool(TW_UINT16 cap, bool value)
    {
        TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
        one->ItemType = TWTY_BOOL;
        one->Item = value ? 1 : 0;
        GlobalUnlock(h);
        TW_CAPABILITY c{cap, TWON_ONEVALUE, h};
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        GlobalFree(h);
        return rc;
    }

    // Construction follows this order, not the initialiser list: ui needs scanner, pipeline needs
    // both, and ds takes all of them and dsm, so it must come after them. It is also destroyed
    // before them.
    CWinAppBase app;
    FakeScanner scanner;
    DialogUi ui;
    ScanPipeline pipeline;
    RecordingDsm dsm;
    DataSource ds;
    TW_IDENTITY appId{};
    std::string folder;
};

// The order in which a window lists its buttons is not part of the test. IDCANCEL is 2, so it
// sorts ahead of 1103 and 1104 in the expected lists.
std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(SessionWindowsTest, CustomCapabilitiesRunTheFlowWithTheProductCaption)
{
    // One robot step answers one window, so the length of steps is also the number of windows
    // expected.
    struct Case {
        const char* name;
        TW_UINT16 cap;
        int calibrateResult;
        std::vector<RobotStep> steps;
        std::vector<int> promptButtons;
        TW_UINT16 rc;
        int cleans;
    };
    // Calibration shows a second window with its outcome, even for result 0, hence the extra IDOK
    // step; results 1 and 2 both count as success. Cancelling at the prompt, or cleaning, ends
    // after one window.
    const Case cases[] = {
        {"calibrated", kCalibrateCap, 1, {RobotStep(1103), RobotStep(IDOK)}, {IDCANCEL, 1103}, TWRC_SUCCESS, 0},
        {"white only", kCalibrateCap, 2, {RobotStep(1103), RobotStep(IDOK)}, {IDCANCEL, 1103}, TWRC_SUCCESS, 0},
        {"failed", kCalibrateCap, 0, {RobotStep(1103), RobotStep(IDOK)}, {IDCANCEL, 1103}, TWRC_FAILURE, 0},
        {"cancelled at the prompt", kCalibrateCap, 1, {RobotStep(IDCANCEL)}, {IDCANCEL, 1103}, TWRC_FAILURE, 0},
        {"cleaned", kCleanCap, 1, {RobotStep(1104)}, {IDCANCEL, 1104}, TWRC_SUCCESS, 1},
        {"cleaning cancelled", kCleanCap, 1, {RobotStep(IDCANCEL)}, {IDCANCEL, 1104}, TWRC_FAILURE, 0},
    };
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.paper = 1;
        scanner.calibrateResult = c.calibrateResult;
        // The cases share one open source and one scanner whose count keeps running, so only the
        // difference made by this case is compared.
        const int cleans = scanner.cleans;
        DialogRobot robot(c.steps);
        EXPECT_EQ(SetBool(c.cap, true), c.rc);
        if (c.rc == TWRC_FAILURE) {
            EXPECT_EQ(Condition(), TWCC_BUMMER);
        }
        EXPECT_EQ(scanner.cleans - cleans, c.cleans);
        EXPECT_EQ(robot.unexpected, 0);
        // Fatal on a mismatch, because seen[0] is read next and would not exist if no window had
        // come up.
        ASSERT_EQ(robot.seen.size(), c.steps.size());
        EXPECT_TRUE(robot.seen[0].prompt);
        EXPECT_EQ(robot.seen[0].caption, "Quarn");
        EXPECT_EQ(Sorted(robot.seen[0].buttons), c.promptButtons);
    }
}

TEST_F(SessionWindowsTest, UncalibratedScannerIsCalibratedBeforeTheFirstScan)
{
    scanner.calibrationNeeded = 1;
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    {
        // Refusing the calibration must also refuse the scan. This prompt has the text of row 22
        // as its caption, unlike the product word used when the flow is started by a capability.
        DialogRobot robot({RobotStep(IDCANCEL)});
        EXPECT_EQ(EnableWithoutSheet(), TWRC_FAILURE);
        EXPECT_EQ(ds.State(), 4);
        ASSERT_EQ(robot.seen.size(), 1u);
        EXPECT_EQ(robot.seen[0].caption, LocalizedText(UI_LANGUAGE_ENGLISH, 22));
        EXPECT_EQ(Sorted(robot.seen[0].buttons), (std::vector<int>{IDCANCEL, 1103}));
    }
    {
        // The calibration's own paper check comes first, then its result; the page is there.
        DialogRobot robot({RobotStep(1103, [this] { scanner.calibrationNeeded = 0; }), RobotStep(IDOK)});
        // The step on 1103 clears calibrationNeeded itself, and the enable that was refused above
        // now reaches state 6.
        EXPECT_EQ(EnableWithoutSheet(), TWRC_SUCCESS);
        EXPECT_EQ(ds.State(), 6);
        EXPECT_EQ(robot.seen.size(), 2u);
        EXPECT_EQ(robot.unexpected, 0);
    }
}

TEST_F(SessionWindowsTest, MissingPageIsAskedForBeforeTheScan)
{
    scanner.paper = 0;
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    // The page is put in as part of answering OK, so the check that follows finds it and the
    // question is asked just once.
    DialogRobot robot({RobotStep(IDOK, [this] { scanner.paper = 1; })});
    EXPECT_EQ(EnableWithoutSheet(), TWRC_SUCCESS);
    ASSERT_EQ(robot.seen.size(), 1u);
    EXPECT_EQ(robot.seen[0].caption, "Quarn");
    EXPECT_NE(robot.seen[0].text.find(LocalizedText(UI_LANGUAGE_ENGLISH, 1)), std::string::npos);
}

// Sets the flag on a match and never clears it, so later windows cannot undo a find. Returning
// TRUE keeps the enumeration going.
BOOL CALLBACK FindProgress(HWND hwnd, LPARAM found)
{
    if (GetDlgItem(hwnd, IDC_PROGRESS_BAR)) *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

bool ProgressWindowOpen()
{
    bool open = false;
    EnumThreadWindows(GetCurrentThreadId(), &FindProgress, reinterpret_cast<LPARAM>(&open));
    return open;
}

TEST_F(SessionWindowsTest, ProgressWindowOverAPageAndItsCancel)
{
    scanner.height = 3000;
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    {
        // A whole page: the window is there while it comes in and gone when it is done.
        bool seenDuring = false;
        // The callback looks for the bar while the transfer is still running; seenDuring stays
        // false if no window reaches the robot.
        DialogRobot robot({RobotStep(0, {}, [&](HWND d) { seenDuring = GetDlgItem(d, IDC_PROGRESS_BAR) != nullptr; })});
        ASSERT_EQ(EnableWithoutSheet(), TWRC_SUCCESS);
        Sleep(60);  // the robot's timer is due when the page's first block pumps the messages
        TW_HANDLE h = nullptr;
        EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
        GlobalFree(h);
        EXPECT_TRUE(seenDuring);
        EXPECT_FALSE(ProgressWindowOpen());
        TW_PENDINGXFERS pending{};
        // Walks the source back to state 4 so the next block can enable it again: ENDXFER finishes
        // this image, RESET drops pages still pending, and DISABLEDS closes the session. The
        // return codes are not checked; the state assertion covers the result.
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        TW_USERINTERFACE u{FALSE, 0, nullptr};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &u);
        ASSERT_EQ(ds.State(), 4);
    }
    {
        // Cancel pressed during the page.
        DialogRobot robot({RobotStep(IDCANCEL)});
        ASSERT_EQ(EnableWithoutSheet(), TWRC_SUCCESS);
        Sleep(60);
        TW_HANDLE h = nullptr;
        EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_CANCEL);
        // A cancelled transfer need not hand over an image, so the handle may still be null.
        if (h) GlobalFree(h);
        ASSERT_EQ(robot.seen.size(), 1u);
        EXPECT_EQ(robot.seen[0].caption, "Quarn");
        EXPECT_FALSE(ProgressWindowOpen());
        // Fewer rows than the page height shows that Cancel took effect partway through, not after
        // the last row.
        EXPECT_LT(scanner.rowsDone, scanner.height);
        EXPECT_FALSE(scanner.scanning);  // the scan was ended and the sheet ejected
    }
}

}  // namespace
