// The scanning sheet over a session: the custom-settings page's controls and what each does to
// the current settings, the sheet's result codes with their settings-file writes and beeps, the
// paper watch's feed, the language change, the info page's readouts, the texts in every language,
// and what happens to a preview scan when the sheet is closed under it.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/twain/WindowLayout.h"
#include "tests/twain/sheet/SheetFixture.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/sheet/InfoPage.h"
#include "twain/sheet/LanguagePage.h"
#include "twain/sheet/PresetsPage.h"
#include "twain/sheet/PreviewWnd.h"
#include "twain/sheet/SheetIds.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;

// The comma expression makes the call part of a static initialiser, so it runs before the tests
// below are registered. The constant itself carries no information.
const bool g_whole = (DrawWindowsWhole("twain_sheet_tests.exe"), true);

using Step = SheetDriver::Step;

// Runs f on the custom-settings page, once.
Step OnMainPage(std::function<void(HWND page)> f)
{
    // With a message box in front the step answers false and is tried again on a later tick. f is
    // copied, but what it captures by reference must live until the sheet has closed; Run blocks
    // until then, so locals of the test will do.
    return [f](HWND front) {
        if (!IsSheet(front)) return false;
        f(ShowPage(front, CScanSheet::kMainPage));
        return true;
    };
}

// Ends a sheet that would otherwise stay open after the last step. The tests see this way out as
// the result -1.
Step PressCancel()
{
    return [](HWND front) {
        if (!IsSheet(front)) return false;
        SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
        return true;
    };
}

// A click on preset i's picture button (the page records it and asks the sheet for OK).
Step ClickPreset(int preset)
{
    return [preset](HWND front) {
        if (!IsSheet(front)) return false;
        // The picture buttons have consecutive ids from 1120, so preset 3 is button 1123. The
        // sheet's result follows the same count from 1000, giving 1003.
        Click(ShowPage(front, CScanSheet::kPresetsPage), 1120 + preset);
        return true;
    };
}

// ---------------------------------------------------------------------------------------------
// The custom-settings page's controls.

struct ControlCase {
    const char* what;
    // May be empty, in which case the defaults stand. It runs before the sheet is built, so the
    // page opens with these values.
    std::function<void(ScanSettings&)> before;
    std::function<void(HWND page)> act;
    // Runs in the same step as act, while the sheet is still open. That is what shows that a
    // control writes its setting at once and not when the sheet closes, and it is also why the
    // page's controls can still be read.
    std::function<void(const ScanSettings&, HWND page)> check;
};

class MainPageControls : public SheetTest {};

// The table's cases share one session, so the loop at the end reloads the settings and builds a
// new sheet for each of them. A new control needs only a row here.
TEST_F(MainPageControls, EachControlWritesTheSettingsAtOnce)
{
    const std::vector<ControlCase> cases = {
        {"colour radio", {}, [](HWND p) { Click(p, IDC_MODE_COLOR); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.mode, 4); }},
        {"gray radio", {}, [](HWND p) { Click(p, IDC_MODE_GRAY); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.mode, 1); }},
        {"black/white radio", [](ScanSettings& s) { s.mode = 4; }, [](HWND p) { Click(p, IDC_MODE_BW); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.mode, 2); }},
        {"resolution 200", {},
         [](HWND p) {
             HWND list = GetDlgItem(p, IDC_RESOLUTION);
             // The entry is looked up by its text, so the case doesn't depend on the position of
             // 200 in the list. A start index of -1 searches from the top.
             SelectItem(p, IDC_RESOLUTION, int(SendMessageA(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("200"))));
         },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.dpi, 200); }},
        {"scan size A4", {}, [](HWND p) { SelectItem(p, IDC_SCAN_SIZE, 3); },
         [](const ScanSettings& s, HWND) {
             EXPECT_EQ(s.top, 0);
             EXPECT_EQ(s.left, 0);
             // Frames are in hundredths of an inch: A4 is 11.69 by 8.27 inches, hence 1169 and
             // 827.
             EXPECT_EQ(s.bottom, 1169);
             EXPECT_EQ(s.right, 827);
         }},
        {"scan size User Defined changes nothing",
         [](ScanSettings& s) {
             s.top = 100;
             s.left = 50;
             s.bottom = 700;
             s.right = 550;
         },
         [](HWND p) { SelectItem(p, IDC_SCAN_SIZE, 0); },
         [](const ScanSettings& s, HWND) {
             // Entry 0 stands for whatever frame is set, so choosing it must not replace the frame
             // with a preset size. The odd numbers in before match no standard sheet.
             EXPECT_EQ(s.top, 100);
             EXPECT_EQ(s.left, 50);
             EXPECT_EQ(s.bottom, 700);
             EXPECT_EQ(s.right, 550);
         }},
        {"filter descreen", {}, [](HWND p) { SelectItem(p, IDC_FILTER, 1); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.filter, 1); }},
        {"filter none", [](ScanSettings& s) { s.filter = 1; }, [](HWND p) { SelectItem(p, IDC_FILTER, 0); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.filter, 0); }},
        {"invert", {}, [](HWND p) { Click(p, IDC_INVERT); }, [](const ScanSettings& s, HWND) { EXPECT_EQ(s.invert, 1); }},
        {"end-of-page detection off", [](ScanSettings& s) { s.endOfPageDetect = 1; },
         [](HWND p) { Click(p, IDC_DETECT_EOP); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.endOfPageDetect, 0); }},
        {"double-sided", {}, [](HWND p) { Click(p, IDC_DOUBLE_SIDED); },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.duplex, 1); }},
        {"brightness 50", {}, [](HWND p) { Slide(p, IDC_BRIGHTNESS, 50); },
         [](const ScanSettings& s, HWND p) {
             EXPECT_EQ(s.brightness, 50);
             EXPECT_EQ(ItemText(p, IDC_BRIGHTNESS_VALUE), "50%");
         }},
        {"contrast -30", {}, [](HWND p) { Slide(p, IDC_CONTRAST, -30); },
         [](const ScanSettings& s, HWND p) {
             // WM_HSCROLL carries the position in 16 bits, where -30 travels as 65506. The case
             // fails if the page takes that for a large positive number.
             EXPECT_EQ(s.contrast, -30);
             EXPECT_EQ(ItemText(p, IDC_CONTRAST_VALUE), "-30%");
         }},
        {"gamma 2.5", {}, [](HWND p) { Slide(p, IDC_GAMMA, 25); },
         [](const ScanSettings& s, HWND p) {
             // The slider and the stored code count tenths, so 25 reads as 2.5. The blank in front
             // belongs to the expected text.
             EXPECT_EQ(s.gammaCode, 25);
             EXPECT_EQ(ItemText(p, IDC_GAMMA_VALUE), " 2.5");
         }},
        {"highlight 100 pushes shadow 98 down to 95", [](ScanSettings& s) { s.shadow = 98; },
         [](HWND p) { Slide(p, IDC_HIGHLIGHT, 100); },
         [](const ScanSettings& s, HWND p) {
             EXPECT_EQ(s.highlight, 100);
             // Highlight must stay at least 5 above shadow. The slider being moved wins and the
             // other gives way: 100 - 5 = 95. The next checks make sure that the shadow slider and
             // its readout follow, not just the stored value.
             EXPECT_EQ(s.shadow, 95);
             EXPECT_EQ(SendMessageA(GetDlgItem(p, IDC_SHADOW), TBM_GETPOS, 0, 0), 95);
             EXPECT_EQ(ItemText(p, IDC_SHADOW_VALUE), " 95");
         }},
        {"shadow 250 pushes highlight 200 up to 255", [](ScanSettings& s) { s.highlight = 200; },
         [](HWND p) { Slide(p, IDC_SHADOW, 250); },
         [](const ScanSettings& s, HWND p) {
             EXPECT_EQ(s.shadow, 250);
             // The same rule the other way: 250 + 5 = 255, which is also the top of the highlight
             // range.
             EXPECT_EQ(s.highlight, 255);
             EXPECT_EQ(SendMessageA(GetDlgItem(p, IDC_HIGHLIGHT), TBM_GETPOS, 0, 0), 255);
         }},
        {"reset keeps mode, resolution and frame",
         [](ScanSettings& s) {
             // Mode and resolution are set away from their defaults to show that reset leaves them
             // alone; the values after them are set away from theirs to show that reset restores
             // them.
             s.mode = 4;
             s.dpi = 200;
             s.brightness = 40;
             s.contrast = -20;
             s.gammaCode = 30;
             s.highlight = 200;
             s.shadow = 20;
             s.filter = 1;
             s.invert = 1;
             s.endOfPageDetect = 1;
             s.rotation = 1;
             s.deskew = 1;
             s.autocrop = 1;
         },
         [](HWND p) { Click(p, IDC_RESET); },
         [](const ScanSettings& s, HWND p) {
             EXPECT_EQ(s.mode, 4);
             EXPECT_EQ(s.dpi, 200);
             // The frame was not touched above, so this is still the default bottom edge of 11
             // inches.
             EXPECT_EQ(s.bottom, 1100);
             EXPECT_EQ(s.brightness, 0);
             EXPECT_EQ(s.contrast, 0);
             EXPECT_EQ(s.gammaCode, 18);
             EXPECT_EQ(s.highlight, 255);
             EXPECT_EQ(s.shadow, 0);
             EXPECT_EQ(s.filter, 0);
             EXPECT_EQ(s.invert, 0);
             EXPECT_EQ(s.endOfPageDetect, 0);
             // All three were set to 1 above; a sum of 0 covers them in one check.
             EXPECT_EQ(s.rotation + s.deskew + s.autocrop, 0);
             EXPECT_EQ(ItemText(p, IDC_GAMMA_VALUE), " 1.8");
             EXPECT_EQ(IsDlgButtonChecked(p, IDC_RANGE_MODE), BST_CHECKED);
         }},
        {"a slider moved back where it was before a reset", {},
         [](HWND p) {
             Slide(p, IDC_BRIGHTNESS, 50);
             Click(p, IDC_RESET);
             // Reset has put the value back to 0, so this drag to 50 is a real change, although 50
             // is also where the previous drag ended. A page that compared it with that drag would
             // skip the write and leave brightness at 0.
             Slide(p, IDC_BRIGHTNESS, 50);
         },
         [](const ScanSettings& s, HWND) { EXPECT_EQ(s.brightness, 50); }},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A section that doesn't exist gives the defaults, which clears what the previous case
        // changed. This has to come before c.before, whose values it would overwrite.
        LoadScanSettings("NOSUCHSECTION", &ds.MutableSettings());
        if (c.before) c.before(ds.MutableSettings());
        HWND seen = nullptr;
        int result = Run(CScanSheet::kMainPage, {OnMainPage([&](HWND p) {
                                                     seen = p;
                                                     c.act(p);
                                                     c.check(ds.Settings(), p);
                                                 }),
                                                 PressCancel()});
        // Shows that the step really ran; without it, a sheet that never came up would skip the
        // checks inside the step.
        EXPECT_NE(seen, nullptr);
        // Cancelling gives -1 even though the settings have already changed: the controls write
        // directly and cancel does not take that back.
        EXPECT_EQ(result, -1);
    }
}

TEST_F(MainPageControls, SlidersAndListsHaveTheirRanges)
{
    struct Range {
        int id, low, high, page;
    };
    // The columns are control, lowest, highest and page step. Gamma is in tenths, so 10 to 40
    // means 1.0 to 4.0. Highlight starts at 5 and shadow ends at 250, which leaves room for the
    // gap of 5 between them at both ends.
    const Range ranges[] = {{IDC_BRIGHTNESS, -100, 100, 10}, {IDC_CONTRAST, -100, 100, 10}, {IDC_GAMMA, 10, 40, 2},
                            {IDC_HIGHLIGHT, 5, 255, 5}, {IDC_SHADOW, 0, 250, 5}};
    std::vector<std::string> sizes, filters, resolutions;
    Run(CScanSheet::kMainPage, {OnMainPage([&](HWND p) {
                                    for (const Range& r : ranges) {
                                        SCOPED_TRACE(r.id);
                                        HWND s = GetDlgItem(p, r.id);
                                        EXPECT_EQ(SendMessageA(s, TBM_GETRANGEMIN, 0, 0), r.low);
                                        EXPECT_EQ(SendMessageA(s, TBM_GETRANGEMAX, 0, 0), r.high);
                                        EXPECT_EQ(SendMessageA(s, TBM_GETPAGESIZE, 0, 0), r.page);
                                    }
                                    auto items = [&](int id, std::vector<std::string>& out) {
                                        HWND list = GetDlgItem(p, id);
                                        for (int i = 0; i < SendMessageA(list, CB_GETCOUNT, 0, 0); ++i) {
                                            // CB_GETLBTEXT is given no buffer size, so this array
                                            // must be longer than the longest entry.
                                            char text[256] = {};
                                            SendMessageA(list, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
                                            out.push_back(text);
                                        }
                                    };
                                    items(IDC_SCAN_SIZE, sizes);
                                    items(IDC_FILTER, filters);
                                    items(IDC_RESOLUTION, resolutions);
                                }),
                                PressCancel()});
    // The lists are compared after the sheet has closed, so a failed ASSERT leaves no window
    // behind. The size is checked first because entries up to 8 are read below.
    ASSERT_EQ(sizes.size(), 9u);
    EXPECT_EQ(sizes[0], "User Defined");
    EXPECT_EQ(sizes[3], LocalizedText(UI_LANGUAGE_ENGLISH, 74));
    EXPECT_EQ(sizes[8], LocalizedText(UI_LANGUAGE_ENGLISH, 80));
    EXPECT_EQ(filters, (std::vector<std::string>{"None", "Descreen"}));
    EXPECT_EQ(resolutions, (std::vector<std::string>{"75", "100", "150", "200", "300", "400", "500", "600"}));
}

TEST_F(MainPageControls, WhatTheApplicationAllowsShapesThePage)
{
    // One transfer only: no double-sided scan. Resolutions 200 and 300 left out.
    TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    // A capability travels in a global memory block that is locked to be filled and unlocked
    // before its handle is passed on. For MSG_SET the block remains the application's, so the test
    // frees it after the call.
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
    one->ItemType = TWTY_INT16;
    one->Item = 1;
    GlobalUnlock(h);
    TW_CAPABILITY count{CAP_XFERCOUNT, TWON_ONEVALUE, h};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &count), TWRC_SUCCESS);
    GlobalFree(h);

    // Switched on beforehand to show that the page not only disables the button but also clears a
    // setting that is no longer possible.
    ds.MutableSettings().duplex = 1;
    ds.MutableSettings().dpi = 250;  // no such resolution: the list shows the nearest
    bool doubleEnabled = true;
    std::string shown;
    Run(CScanSheet::kMainPage, {OnMainPage([&](HWND p) {
                                    doubleEnabled = IsWindowEnabled(GetDlgItem(p, IDC_DOUBLE_SIDED)) != FALSE;
                                    HWND list = GetDlgItem(p, IDC_RESOLUTION);
                                    char text[32] = {};
                                    // With nothing selected CB_GETCURSEL gives -1, the text stays
                                    // empty and the comparison below fails.
                                    SendMessageA(list, CB_GETLBTEXT, SendMessageA(list, CB_GETCURSEL, 0, 0), LPARAM(text));
                                    shown = text;
                                }),
                                PressCancel()});
    EXPECT_FALSE(doubleEnabled);
    EXPECT_EQ(ds.Settings().duplex, 0);
    // 250 lies midway between 200 and 300, so the expected text comes from the session's own
    // choice and not from a fixed number.
    EXPECT_EQ(shown, std::to_string(ds.NearestResolution(250, true)));
    EXPECT_EQ(ds.Settings().dpi, 250) << "the stored resolution stays until one is picked";
}

TEST(FreeSpace, MegabytesUpTo1024ThenGigabytes)
{
    const uint64_t mb = 1024 * 1024;
    struct Row {
        bool known;
        uint64_t bytes;
        const char* text;
    };
    // The unit changes exactly at 1024 MB: 1023 MB is still shown in MB, 1024 MB is 1.00 GB and
    // 1536 / 1024 gives 1.50 GB. 4095 bytes are about 0.004 MB and round to 0.00. An unknown size
    // shows xxx whatever the byte count says.
    const Row rows[] = {
        {true, 0, "Free: 0.00 MB"},
        {true, 4095, "Free: 0.00 MB"},
        {true, 512 * mb + mb / 2, "Free: 512.50 MB"},
        {true, 1023 * mb, "Free: 1023.00 MB"},
        {true, 1024 * mb, "Free: 1.00 GB"},
        {true, 1536 * mb, "Free: 1.50 GB"},
        {false, 1024 * mb, "Free: xxx"},
    };
    for (const Row& r : rows) EXPECT_EQ(FormatFreeSpace("Free", r.known, r.bytes), r.text) << r.bytes;
}

// ---------------------------------------------------------------------------------------------
// Result codes.

class SheetResults : public SheetTest {};

// The click on Scan ends the sheet by itself, so no cancel step follows. With paper and
// calibration left as the fixture has them, no box comes up in between.
TEST_F(SheetResults, ScanFromTheMainPageSavesTheSettingsAndPresetZero)
{
    // Must differ from the default of 300, or the file checks could not tell a saved choice from a
    // default.
    ds.MutableSettings().dpi = 400;
    ds.MutableSettings().mode = 1;
    int result = Run(CScanSheet::kMainPage, {OnMainPage([](HWND p) { Click(p, IDC_SCAN); })});
    EXPECT_EQ(result, 1000);
    // The section is the fixture's product name, "Test Application 3", in capitals without blanks
    // and digit. IniInt gives -12345 for a missing key, so a key that was not written can't pass
    // for a real value.
    EXPECT_EQ(IniInt("TESTAPPLICATION", "DPI"), 400);
    EXPECT_EQ(IniInt("TESTAPPLICATION", "ScanMode"), 1);
    // PropPage records the page the sheet was left from: 1 here, 0 when a preset is clicked.
    EXPECT_EQ(IniInt("TESTAPPLICATION", "PropPage"), 1);
    EXPECT_EQ(IniInt("PRESET_0", "DPI"), 400);
}

// Preset 0 holds the last used settings. Choosing it loads them, so there is nothing to copy back,
// unlike the other presets.
TEST_F(SheetResults, PresetZeroEndsWith1000AndIsNotRewritten)
{
    int result = Run(CScanSheet::kPresetsPage, {ClickPreset(0)});
    EXPECT_EQ(result, 1000);
    EXPECT_EQ(IniInt("PRESET_0", "DPI"), -12345) << "preset 0 was written";
    EXPECT_EQ(IniInt("TESTAPPLICATION", "PropPage"), 0);
    EXPECT_EQ(IniInt("TESTAPPLICATION", "DPI"), -12345) << "the application's section is not written";
    // The fixture starts without a settings file, so preset 0 has no section and the defaults
    // apply, 300 dpi among them.
    EXPECT_EQ(ds.Settings().dpi, 300);
}

TEST_F(SheetResults, PresetThreeIsLoadedAndCopiedIntoPresetZero)
{
    int result = Run(CScanSheet::kPresetsPage, {ClickPreset(3)});
    // The code is 1000 plus the preset's number.
    EXPECT_EQ(result, 1003);
    EXPECT_EQ(ds.Settings().mode, 1);
    EXPECT_EQ(ds.Settings().dpi, 200);
    // The copy makes this choice the one that preset 0 offers next time. The application's own
    // section gets just the page number, as the last two checks show.
    EXPECT_EQ(IniInt("PRESET_0", "ScanMode"), 1);
    EXPECT_EQ(IniInt("PRESET_0", "DPI"), 200);
    EXPECT_EQ(IniInt("TESTAPPLICATION", "PropPage"), 0);
    EXPECT_EQ(IniInt("TESTAPPLICATION", "DPI"), -12345);
}

TEST_F(SheetResults, OkWithoutAChoiceBeepsAndTheSheetStaysOpen)
{
    // Sends IDOK to the sheet itself and not through a page's button, so no page has recorded a
    // choice. Each of the three attempts should add one beep.
    auto okOn = [](int page) {
        return Step([page](HWND front) {
            if (!IsSheet(front)) return false;
            ShowPage(front, page);
            SendMessageA(front, WM_COMMAND, IDOK, 0);
            return true;
        });
    };
    int result = Run(CScanSheet::kPresetsPage, {okOn(CScanSheet::kInfoPage), okOn(CScanSheet::kPresetsPage),
                                                okOn(CScanSheet::kLanguagePage), PressCancel()});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(beeps, 3);
}

TEST_F(SheetResults, ARefusedPreScanCheckKeepsTheSheetWithoutABeep)
{
    scanner.paper = 0;
    int asked = 0;
    // The click on Scan is posted because the check opens a box with a loop of its own. A sent
    // click would keep the first step, and with it the driver's busy_ flag, waiting inside that
    // loop, and the step that answers the box could never run.
    int result = Run(CScanSheet::kMainPage,
                     {OnMainPage([](HWND p) { PostMessageA(GetDlgItem(p, IDC_SCAN), BM_CLICK, 0, 0); }),
                      [&](HWND front) {
                          // "Please insert the item to be scanned": declined.
                          if (IsSheet(front)) return false;
                          ++asked;
                          SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
                          return true;
                      },
                      SheetDriver::Wait(100), PressCancel()});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(asked, 1);
    // The box has already told the user why, so no beep is added, and the missing PropPage below
    // shows that nothing was saved for a refused scan.
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(IniInt("TESTAPPLICATION", "PropPage"), -12345);
}

TEST_F(SheetResults, ThePagesCancelButtonEndsTheSheetNotThePage)
{
    bool pageAliveBeforeEnd = false;
    int result = Run(CScanSheet::kMainPage, {[&](HWND front) {
                         if (!IsSheet(front)) return false;
                         HWND page = ShowPage(front, CScanSheet::kMainPage);
                         Click(page, IDCANCEL);
                         // Looked at in the same step, before the modal loop can take the sheet
                         // down. EndDialog on the page would hide it at once, which is why
                         // visibility is tested along with existence.
                         pageAliveBeforeEnd = IsWindow(page) && IsWindowVisible(page);
                         return true;
                     }});
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(pageAliveBeforeEnd) << "the page ended itself instead of the sheet";
}

TEST_F(SheetResults, SuspendCancelsTheSheet)
{
    int result = Run(CScanSheet::kMainPage, {[](HWND front) {
                         if (!IsSheet(front)) return false;
                         // Windows sends this to top-level windows before it suspends. The sheet
                         // must answer as it does to cancel, with -1.
                         SendMessageA(front, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
                         return true;
                     }});
    EXPECT_EQ(result, -1);
}

TEST_F(SheetResults, InterfaceOnlyScansWithoutChecksAndClosesWithOk)
{
    // Either of these would normally hold up a scan. With the interface alone nothing is scanned,
    // so neither may stop the sheet from closing.
    scanner.paper = 0;
    scanner.calibrationNeeded = 1;
    std::string scanText;
    // Built by hand because the session creates the sheet itself in the call below, which returns
    // once the sheet is closed. The button's text has to be read before the click, as the click
    // ends the sheet.
    SheetDriver driver({OnMainPage([&](HWND p) {
        scanText = ItemText(p, IDC_SCAN);
        Click(p, IDC_SCAN);
    })});
    TW_USERINTERFACE u{TRUE, 0, owner};
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &u), TWRC_SUCCESS);
    EXPECT_FALSE(driver.GaveUp());
    EXPECT_EQ(scanText, "OK");
    // State 5 means the source is still enabled: the closed sheet only reports to the application,
    // which has to disable the source itself. The report is MSG_CLOSEDSOK, posted to the owner
    // window.
    EXPECT_EQ(ds.State(), 5);
    EXPECT_EQ(PostedEvents(), (std::vector<WPARAM>{MSG_CLOSEDSOK}));
    EXPECT_EQ(IniInt("TESTAPPLICATION", "PropPage"), 1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// ---------------------------------------------------------------------------------------------
// The paper watch.

TEST_F(SheetTest, APageInTheFeederAtOpenIsFedOnlyAfterItWasTakenOutAndPutBack)
{
    scanner.paper = 1;
    // -1 cannot be a feed count, so a step that never ran shows up in the checks.
    int fedWhileIn = -1, fedAfterReinsert = -1, fedWhileDisarmed = -1;
    // The waits give the watch time to poll. Paper lies in for 500 ms without a feed, is out for
    // 400 ms, then back for 600 ms and is fed once. After the watch is switched off the same out
    // and in is repeated, and the count has to stay at 1.
    int result = Run(CScanSheet::kMainPage,
                     {SheetDriver::Wait(500), [&](HWND) { return fedWhileIn = scanner.feeds, scanner.paper = 0, true; },
                      SheetDriver::Wait(400), [&](HWND) { return scanner.paper = 1, true; }, SheetDriver::Wait(600),
                      [&](HWND front) {
                          // Read before the watch is switched off and the paper taken away, so it
                          // counts just the first reinsertion.
                          fedAfterReinsert = scanner.feeds;
                          // As during a preview scan: the watch is off.
                          SendMessageA(front, CScanSheet::WM_ENABLE_AUTOSCAN, 0, 0);
                          scanner.paper = 0;
                          return true;
                      },
                      SheetDriver::Wait(400), [&](HWND) { return scanner.paper = 1, true; }, SheetDriver::Wait(500),
                      [&](HWND) { return fedWhileDisarmed = scanner.feeds, true; }, PressCancel()});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fedWhileIn, 0);
    EXPECT_EQ(fedAfterReinsert, 1);
    EXPECT_EQ(fedWhileDisarmed, 1);
}

// ---------------------------------------------------------------------------------------------
// Language.

TEST_F(SheetTest, FrenchDisablesItsButtonAndSpanishEndsWith1212)
{
    SetCurrentLanguage(UI_LANGUAGE_FRENCH);
    std::vector<bool> enabled;
    int result = Run(CScanSheet::kLanguagePage, {[&](HWND front) {
                         if (!IsSheet(front)) return false;
                         // Uses the current page instead of selecting one, so the test also
                         // depends on the sheet opening on the page it was given.
                         HWND page = CurrentPage(front);
                         for (int id : CLanguagePage::kButtonIds)
                             enabled.push_back(IsWindowEnabled(GetDlgItem(page, id)) != FALSE);
                         Click(page, IDC_LANG_SPANISH);
                         return true;
                     }});
    // A language choice ends the sheet with the language's own id. The same number goes into the
    // settings file and becomes the current language, as the checks below show.
    EXPECT_EQ(result, 1212);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, true, true, true}));
    EXPECT_EQ(IniInt("MAIN", "Language"), 1212);
    EXPECT_EQ(GetCurrentLanguage(), 1212);
}

TEST_F(SheetTest, ALanguageChangeRebuildsTheSheetInThatColumn)
{
    std::vector<std::string> titles;
    std::string brightness, caption;
    int activeAfter = -1;
    bool germanDisabled = false;
    // The driver outlives the first sheet and goes on with the second. Its second step is retried
    // until a sheet is in front and the language is German, so it can't act on the old sheet while
    // that one is closing.
    SheetDriver driver({[&](HWND front) {
                            if (!IsSheet(front)) return false;
                            Click(ShowPage(front, CScanSheet::kLanguagePage), IDC_LANG_GERMAN);
                            return true;
                        },
                        [&](HWND front) {
                            // The new sheet, in German, on the language page.
                            if (!IsSheet(front) || GetCurrentLanguage() != UI_LANGUAGE_GERMAN) return false;
                            HWND tabs = reinterpret_cast<HWND>(SendMessageA(front, PSM_GETTABCONTROL, 0, 0));
                            for (int i = 0; i < 4; ++i) {
                                char text[128] = {};
                                TCITEMA item = {};
                                item.mask = TCIF_TEXT;
                                item.pszText = text;
                                item.cchTextMax = sizeof text;
                                SendMessageA(tabs, TCM_GETITEMA, WPARAM(i), LPARAM(&item));
                                titles.push_back(text);
                            }
                            // The active tab and the disabled button have to be read before
                            // ShowPage below, which switches to another page.
                            activeAfter = int(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
                            germanDisabled = !IsWindowEnabled(GetDlgItem(CurrentPage(front), IDC_LANG_GERMAN));
                            brightness = ItemText(ShowPage(front, CScanSheet::kMainPage), IDC_BRIGHTNESS_LABEL);
                            caption = WindowText(front);
                            SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
                            return true;
                        }});
    TW_USERINTERFACE u{TRUE, 0, owner};
    // Returns after the second sheet is closed: the session runs both within this one call, so the
    // application sees a single enable and, on cancel, a single MSG_CLOSEDSREQ.
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &u), TWRC_SUCCESS);
    EXPECT_FALSE(driver.GaveUp());
    EXPECT_TRUE(driver.Done());
    const int g = UI_LANGUAGE_GERMAN;
    // The text rows in tab order. They are looked up in the German column by the language passed
    // in, not by the current language.
    EXPECT_EQ(titles, (std::vector<std::string>{LocalizedText(g, 19), LocalizedText(g, 37), LocalizedText(g, 31),
                                                LocalizedText(g, 18)}));
    EXPECT_EQ(activeAfter, CScanSheet::kLanguagePage);
    EXPECT_TRUE(germanDisabled);
    EXPECT_EQ(brightness, LocalizedText(g, 48));
    EXPECT_NE(caption.find("Quarn"), std::string::npos);
    EXPECT_EQ(ds.State(), 5);
    EXPECT_EQ(PostedEvents(), (std::vector<WPARAM>{MSG_CLOSEDSREQ}));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(SheetTest, LanguageButtonsArePicturesOverTheFlags)
{
    struct Seen {
        bool visible = false, ownerDrawn = false, abovePicture = false, onPicture = false;
        int width = 0, height = 0;
        POINT atPicture = {};  // the corner, in the picture's pixels
    };
    std::vector<Seen> seen;
    Run(CScanSheet::kLanguagePage, {[&](HWND front) {
            if (!IsSheet(front)) return false;
            HWND page = CurrentPage(front);
            HWND picture = GetDlgItem(page, IDC_FLAGS_PICTURE);
            RECT area = {};
            // Both rectangles are in screen coordinates, so their difference is a position inside
            // the picture wherever the sheet stands.
            GetWindowRect(picture, &area);
            for (int id : CLanguagePage::kButtonIds) {
                HWND button = GetDlgItem(page, id);
                Seen s;
                s.visible = IsWindowVisible(button) != FALSE;
                // The button's kind is a number in the low style bits, not a flag of its own.
                // Without the mask other kinds that share bits with BS_OWNERDRAW could not be told
                // apart from it.
                s.ownerDrawn = (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
                RECT r = {};
                GetWindowRect(button, &r);
                s.width = r.right - r.left;
                s.height = r.bottom - r.top;
                s.atPicture = {r.left - area.left, r.top - area.top};
                s.onPicture = r.left >= area.left && r.right <= area.right && r.top >= area.top && r.bottom <= area.bottom;
                // GW_HWNDNEXT walks down the z-order, so meeting the picture on the way means the
                // button lies above it. Below the picture, the button could be covered by it.
                for (HWND w = GetWindow(button, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
                    if (w == picture) s.abovePicture = true;
                seen.push_back(s);
            }
            SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
            return true;
        }});
    // Stops here on a wrong count, because the loop reads a table of exactly six corners.
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].visible);
        EXPECT_TRUE(seen[i].ownerDrawn);
        EXPECT_TRUE(seen[i].abovePicture);
        EXPECT_TRUE(seen[i].onPicture);
        EXPECT_EQ(seen[i].width, 35);
        EXPECT_EQ(seen[i].height, 36);
        // Beside its flag in the picture (the flags are drawn 38 pixels right of these corners).
        const POINT corners[6] = {{39, 211}, {39, 248}, {175, 211}, {175, 248}, {312, 211}, {312, 248}};
        EXPECT_EQ(seen[i].atPicture.x, corners[i].x);
        EXPECT_EQ(seen[i].atPicture.y, corners[i].y);
    }
}

TEST_F(SheetTest, PagesAreLaidOutToBeReadInEnglishAndGerman)
{
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_GERMAN}) {
        SCOPED_TRACE(language);
        SetCurrentLanguage(language);
        // A property sheet creates a page when it is first shown, so each page is selected before
        // its layout is checked. One sheet serves both pages, and a new one is needed for the next
        // language because the texts are set when the pages are built.
        Run(CScanSheet::kMainPage, {[&](HWND front) {
                if (!IsSheet(front)) return false;
                CheckLayout(ShowPage(front, CScanSheet::kMainPage));
                CheckLayout(ShowPage(front, CScanSheet::kInfoPage));
                SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
                return true;
            }});
    }
}

// Every text the pages take from the table reaches its control whole, in every language.
TEST_F(SheetTest, TextsReachTheirControlsWholeInEveryLanguage)
{
    struct Row {
        // The page index, the control's id and the row of the text table that the control should
        // show.
        int page, id, row;
    };
    const Row rows[] = {
        {CScanSheet::kMainPage, IDCANCEL, 20},           {CScanSheet::kMainPage, IDC_MAIN_CALIBRATE, 29},
        {CScanSheet::kMainPage, IDC_RESET, 56},          {CScanSheet::kMainPage, IDC_PREVIEW, 57},
        {CScanSheet::kMainPage, IDC_SCAN, 58},           {CScanSheet::kMainPage, IDC_MODE_BW, 38},
        {CScanSheet::kMainPage, IDC_MODE_GRAY, 39},      {CScanSheet::kMainPage, IDC_MODE_COLOR, 40},
        {CScanSheet::kMainPage, IDC_RESOLUTION_LABEL, 43}, {CScanSheet::kMainPage, IDC_SCAN_SIZE_LABEL, 44},
        {CScanSheet::kMainPage, IDC_FILTER_LABEL, 45},   {CScanSheet::kMainPage, IDC_INVERT, 46},
        {CScanSheet::kMainPage, IDC_DETECT_EOP, 47},     {CScanSheet::kMainPage, IDC_BRIGHTNESS_LABEL, 48},
        {CScanSheet::kMainPage, IDC_SHADOW_LABEL, 52},   {CScanSheet::kMainPage, IDC_RANGE_MODE, 53},
        {CScanSheet::kMainPage, IDC_ZOOM_MODE, 54},      {CScanSheet::kMainPage, IDC_LAMP_LABEL, 59},
        {CScanSheet::kInfoPage, IDC_INTERFACE_LABEL, 32}, {CScanSheet::kInfoPage, IDC_DATE_LABEL, 35},
        {CScanSheet::kInfoPage, IDC_NOTICE, 36},       {CScanSheet::kPresetsPage, 1000, 61},
    };
    // Counts through the language ids, which therefore have to be consecutive from English to
    // Portuguese.
    for (int language = UI_LANGUAGE_ENGLISH; language <= UI_LANGUAGE_PORTUGUESE; ++language) {
        SCOPED_TRACE(language);
        SetCurrentLanguage(language);
        std::vector<std::string> seen;
        Run(CScanSheet::kMainPage, {[&](HWND front) {
                                        if (!IsSheet(front)) return false;
                                        for (const Row& r : rows) seen.push_back(ItemText(ShowPage(front, r.page), r.id));
                                        SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
                                        return true;
                                    }});
        // The texts are compared by position with the rows, so the counts must agree before the
        // loop indexes both.
        ASSERT_EQ(seen.size(), sizeof rows / sizeof rows[0]);
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], LocalizedText(language, rows[i].row)) << rows[i].id;
    }
}

// ---------------------------------------------------------------------------------------------
// The info page.

std::string OwnPath()
{
    char path[MAX_PATH] = {};
    // A null module stands for the running program, which gives the readouts a real file with a
    // known version.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

TEST(InfoPageReadouts, VersionAsFourNumbersAndDateWithoutLeadingZeros)
{
    // This program carries file version 1.2.1.10.
    EXPECT_EQ(FileVersionText(OwnPath().c_str()), "1.2.1.10");
    // A file that can't be found gives dashes instead of an empty or stale version.
    EXPECT_EQ(FileVersionText("C:\\no\\such\\QUARNLLD.dll"), "---");

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "twain_sheet_dated.bin";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The fields are year, month, day of week, day and hour: 5 March 2011, noon. Noon keeps an
    // hour of daylight-saving difference from moving the date. File times are UTC, so the local
    // time is converted first.
    SYSTEMTIME local = {2011, 3, 0, 5, 12, 0, 0, 0}, utc = {};
    FILETIME ft = {};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    SystemTimeToFileTime(&utc, &ft);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    // The handle was opened without sharing, so it has to be closed before the file's time is read
    // by name.
    CloseHandle(h);
    EXPECT_EQ(FileDateText(FileModifiedTime(file.c_str())), "2011-3-5");
    DeleteFileA(file.c_str());
    // A missing file gives the time 0 and no error.
    EXPECT_EQ(FileModifiedTime("C:\\no\\such\\file"), 0);
}

TEST_F(SheetTest, InfoPageShowsTheLibrarysInterfaceConfigurationVersionAndDate)
{
    // Built here and not through Run because the library path must be set before the info page is
    // shown. The test program stands in for the library, so the expected version and date can be
    // taken from its own file.
    CScanSheet sheet(ds, owner, CScanSheet::kInfoPage);
    sheet.InfoPage().SetLibraryPath(OwnPath());
    std::string shown[4];
    bool logoInFrame = false;
    SheetDriver driver({[&](HWND front) {
        if (!IsSheet(front)) return false;
        HWND page = CurrentPage(front);
        const int ids[4] = {IDC_INTERFACE_VALUE, IDC_CONFIG_VALUE, IDC_VERSION_VALUE, IDC_DATE_VALUE};
        for (int i = 0; i < 4; ++i) shown[i] = ItemText(page, ids[i]);
        RECT logo, frame;
        GetWindowRect(GetDlgItem(page, IDC_LOGO), &logo);
        GetWindowRect(GetDlgItem(page, IDC_INFO_FRAME), &frame);
        // The logo must keep its own size of 196 by 37 pixels and lie in the left half of the
        // frame. The + 1 allows for the halving, which drops a fraction: edges 10 and 431 give
        // 220, and a right edge of 220 still passes.
        logoInFrame = logo.right - logo.left == 196 && logo.bottom - logo.top == 37 && logo.left > frame.left &&
                      logo.right < (frame.left + frame.right) / 2 + 1 && logo.top > frame.top && logo.bottom < frame.bottom;
        SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), -1);
    EXPECT_EQ(shown[0], "USB");
    EXPECT_EQ(shown[1], "Release");
    EXPECT_EQ(shown[2], "1.2.1.10");
    EXPECT_EQ(shown[3], FileDateText(FileModifiedTime(OwnPath().c_str())));
    EXPECT_TRUE(logoInFrame) << "the logo is centred in the upper frame's left half at its own size";
}

// ---------------------------------------------------------------------------------------------
// A preview scan that the sheet's end overtakes.

// A scanner whose page comes slowly, and which ends the sheet in the middle of it.
class InterruptingScanner : public FakeScanner {
public:
    std::function<void()> onBlock;
    int blocks = 0;
    int16_t GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* end, int32_t side) override
    {
        // Calls onBlock before the second block is delivered, when the scan is well under way. The
        // count goes on rising, so it fires once until blocks is set back to 0.
        if (++blocks == 2 && onBlock) onBlock();
        // Slows the page down so that there is still some of it left when the request to close is
        // handled.
        Sleep(5);
        return FakeScanner::GetImageBlock(buffer, lines, end, side);
    }
};

class PreviewUnderClose : public SheetTestOf<InterruptingScanner> {
protected:
    void SetUp() override
    {
        // The base opens the session and has to come first. The tall page then gives the scan many
        // blocks to be interrupted in, and a preview file left from an earlier run can't be
        // mistaken for this one's.
        SheetTestOf<InterruptingScanner>::SetUp();
        scanner.height = 600;
        DeleteFileA(CPreviewWnd::PreviewPath().c_str());
    }
    void TearDown() override { DeleteFileA(CPreviewWnd::PreviewPath().c_str()); }

    // Files named PRV*.tmp beside the preview file.
    int LeftoverTempFiles()
    {
        std::string path = CPreviewWnd::PreviewPath();
        // Keeps the path up to its last backslash and puts the pattern behind it. Any name
        // starting with PRV counts, so the preview file's own name must not: the last check
        // expects 0 while that file exists.
        std::string pattern = path.substr(0, path.find_last_of('\\') + 1) + "PRV*";
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA(pattern.c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return 0;
        int n = 0;
        // FindFirstFile has already delivered the first match, so it is counted before the next
        // one is asked for.
        do ++n;
        while (FindNextFileA(h, &found));
        FindClose(h);
        return n;
    }
};

// One case (both use the user's one preview file): a preview scan ended by the sheet's close
// leaves nothing; a finished one writes the preview file.
TEST_F(PreviewUnderClose, ThePreviewScanEndsBeforeTheSheetAndLeavesNothingAndAFinishedOneWritesTheFile)
{
    struct Way {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    const Way ways[] = {{"cancel", WM_COMMAND, IDCANCEL}, {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // Without this reset the count would already be past 2 in the second round and onBlock
        // would not fire.
        scanner.blocks = 0;
        HWND sheetWindow = nullptr;
        bool sheetAliveAtEnd = false, progressSeen = false;
        // Refers to variables of this round, so it must not be called after the round ends; the
        // next round replaces it and it is cleared before the last part. The message is posted
        // because the scanner is in the middle of a block, and the sheet handles it when the
        // preview next looks at its messages.
        scanner.onBlock = [&] {
            progressSeen = SheetDriver::Front() != nullptr;
            PostMessageA(sheetWindow, way.message, way.wParam, 0);
        };
        CScanSheet sheet(ds, owner, CScanSheet::kMainPage);
        SheetDriver driver({[&](HWND front) {
            if (!IsSheet(front)) return false;
            sheetWindow = front;
            // Posted so that this step is over before the preview starts. Otherwise the driver
            // would stay busy for the whole scan and could not cancel a sheet that hangs.
            PostMessageA(GetDlgItem(ShowPage(front, CScanSheet::kMainPage), IDC_PREVIEW), BM_CLICK, 0, 0);
            return true;
        }});
        const int endsBefore = scanner.endScans;
        int result = sheet.DoModal();
        // Asked right after DoModal returns: by then the window must be gone, and the scan must
        // have ended before it.
        sheetAliveAtEnd = IsWindow(sheetWindow) != FALSE;
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(progressSeen);
        EXPECT_FALSE(sheetAliveAtEnd);
        // Counted from the value before this sheet, as the scanner is shared by both rounds.
        // Exactly one more means that the page was ended, and not ended twice.
        EXPECT_EQ(scanner.endScans, endsBefore + 1) << "the preview's page was ended";
        EXPECT_FALSE(scanner.scanning);
        EXPECT_FALSE(pipeline.IsRunning());
        // The request comes at block 2. A few more blocks may pass before it is noticed, but the
        // scan must not run through the page.
        EXPECT_LT(scanner.blocks, 6) << "the preview ran on towards its end";
        EXPECT_EQ(LeftoverTempFiles(), 0);
        EXPECT_EQ(GetFileAttributesA(CPreviewWnd::PreviewPath().c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(SheetDriver::Front(), nullptr);
        EXPECT_EQ(scanner.feeds, 0);
    }

    // Now a preview scan that runs to its end.
    scanner.onBlock = nullptr;
    DeleteFileA(CPreviewWnd::PreviewPath().c_str());
    {
        scanner.height = 100;
        CScanSheet sheet(ds, owner, CScanSheet::kMainPage);
        SheetDriver driver({[&](HWND front) {
                                if (!IsSheet(front)) return false;
                                // Sent, unlike above: the driver stays busy while the click is
                                // handled, so the cancel step can't cut short a scan that runs
                                // inside it.
                                Click(ShowPage(front, CScanSheet::kMainPage), IDC_PREVIEW);
                                return true;
                            },
                            [&](HWND front) {
                                if (!IsSheet(front)) return false;
                                SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
                                return true;
                            }});
        EXPECT_EQ(sheet.DoModal(), -1);
        EXPECT_EQ(scanner.lastStarted.mode, 4);
        // The preview uses colour at 75 dpi over the whole area, whatever the current settings
        // say; their default is 300 dpi. The frame of 864 by 1100 hundredths of an inch comes to
        // 648 by 825 pixels.
        EXPECT_EQ(scanner.lastStarted.dpi, 75);
        EXPECT_EQ(scanner.lastStarted.right, 864);
        EXPECT_EQ(scanner.lastStarted.bottom, 1100);
        EXPECT_NE(GetFileAttributesA(CPreviewWnd::PreviewPath().c_str()), INVALID_FILE_ATTRIBUTES);
        // The preview file is there and no temporary file is left beside it, so a finished scan
        // cleans up as an interrupted one does.
        EXPECT_EQ(LeftoverTempFiles(), 0);
    }
}

}  // namespace
