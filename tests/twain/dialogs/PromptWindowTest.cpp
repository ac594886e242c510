// The prompt in its three layouts and the progress window, as real windows: what each layout
// shows in English and German (every text whole inside its control, no control over another),
// how each ends, and the progress window's bar, thumbnail, cancel and suspend answers.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/WindowLayout.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "twain/dialogs/CalibrationDlg.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/dialogs/ScanProgressDlg.h"
#include "twain/image/ImageHelpers.h"
#include "twain/settings/Settings.h"

namespace {

using namespace quarn::twain::test;

// For every later run of the program in this prefix.
const bool g_whole = (DrawWindowsWhole("twain_dialog_tests.exe"), true);

// The texts list is also the full set of controls that may be visible: the test compares its
// length with the number it finds shown.
struct LayoutCase {
    UINT layout;
    std::vector<std::pair<int, int>> texts;  // visible control, text row
    int defaultId;
    // Expected as the caption when the dialog is given none of its own.
    const char* templateTitle;
};

const LayoutCase kLayouts[] = {
    {IDD_CALIBRATE_OR_CLEAN, {{IDC_CALIBRATE, 29}, {IDC_CLEAN, 30}, {IDCANCEL, 20}, {IDC_CALIBRATION_TEXT, 26}, {IDC_CLEANING_TEXT, 28}},
     IDC_CALIBRATE, "Calibration Page"},
    {IDD_CALIBRATE_ONLY, {{IDC_CALIBRATE, 29}, {IDCANCEL, 20}, {IDC_CALIBRATION_NEEDED_TEXT, 23}, {IDC_CALIBRATION_TEXT, 26}},
     IDC_CALIBRATE, "Calibration Page"},
    {IDD_CLEAN_ONLY, {{IDC_CLEAN, 30}, {IDCANCEL, 20}, {IDC_CLEANING_TEXT, 28}}, IDC_CLEAN, "Clean Page"},
};

TEST(PromptWindow, LayoutsInEnglishAndGerman)
{
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_GERMAN}) {
        SetCurrentLanguage(language);
        for (const LayoutCase& c : kLayouts) {
            SCOPED_TRACE("layout " + std::to_string(c.layout) + " language " + std::to_string(language));
            // Shows that the callback ran at all; without it a window that never came would leave
            // every check inside unmade and unnoticed.
            bool looked = false;
            // Capturing by reference holds because the callback runs from the robot's timer during
            // DoModal, while this scope is still alive.
            auto look = [&](HWND dialog) {
                looked = true;
                SeenWindow w = DialogRobot::Describe(dialog);
                EXPECT_EQ(w.caption, c.templateTitle);
                EXPECT_EQ(w.defaultId, c.defaultId);
                int visibleTexts = 0;
                // Goes through all six ids, not just the expected ones, so a control that should
                // be hidden is noticed. An id the layout lacks yields a null window, which counts
                // as not visible. The clean-only layout must come to exactly 3.
                for (int id : {IDC_CALIBRATION_NEEDED_TEXT, IDC_CALIBRATION_TEXT, IDC_CLEANING_TEXT, IDC_CALIBRATE, IDC_CLEAN, IDCANCEL})
                    visibleTexts += IsWindowVisible(GetDlgItem(dialog, id)) ? 1 : 0;
                EXPECT_EQ(visibleTexts, int(c.texts.size()));
                for (auto [id, row] : c.texts) {
                    HWND control = GetDlgItem(dialog, id);
                    EXPECT_TRUE(IsWindowVisible(control)) << id;
                    EXPECT_EQ(DialogRobot::TextOf(control), LocalizedText(language, row)) << id;
                }
                // Run for both languages, since a text that fits its control in English may be too
                // long in German.
                CheckLayout(dialog);
            };
            // The look comes before the press, so everything is checked while the window still
            // stands; Cancel then ends it.
            DialogRobot robot({{IDCANCEL, {}, look}});
            EXPECT_EQ(CCalibrationDlg(nullptr, c.layout, nullptr).DoModal(), IDCANCEL);
            EXPECT_TRUE(looked);
        }
    }
    // The language outlasts this test, so it is put back for the ones that follow.
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
}

// Each way of ending the prompt, by the control a person would use.
TEST(PromptWindow, EndsWithThePressedButton)
{
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    // Builds an action for one key. The key is captured by value, because the returned function
    // runs long after this call has ended.
    auto key = [](WPARAM vk) {
        return [vk](HWND dialog) {
            HWND focus = GetFocus();
            // Posted, not sent: only a message taken from the queue by the modal loop gets the
            // dialog's handling of Escape and Enter, while a sent one would go straight to the
            // control's window procedure.
            PostMessageA(focus ? focus : dialog, WM_KEYDOWN, vk, 0);
            // The last argument has the repeat count 1 and the top two bits set, as a real key
            // release carries them.
            PostMessageA(focus ? focus : dialog, WM_KEYUP, vk, 0xC0000001);
        };
    };
    // Either press or act ends the window; result is what DoModal must then return.
    struct EndCase {
        const char* name;
        UINT layout;
        std::function<void(HWND)> act;
        int press;  // 0: the act alone ends it
        INT_PTR result;
    };
    // Escape and the close box must both come out as IDCANCEL, and Enter as the layout's default
    // button, here Clean. The last case posts the notification a click would cause, without any
    // click.
    const EndCase cases[] = {
        {"Calibrate", IDD_CALIBRATE_OR_CLEAN, {}, IDC_CALIBRATE, IDC_CALIBRATE},
        {"Clean", IDD_CALIBRATE_OR_CLEAN, {}, IDC_CLEAN, IDC_CLEAN},
        {"Cancel", IDD_CALIBRATE_ONLY, {}, IDCANCEL, IDCANCEL},
        {"Calibrate only", IDD_CALIBRATE_ONLY, {}, IDC_CALIBRATE, IDC_CALIBRATE},
        {"Clean only", IDD_CLEAN_ONLY, {}, IDC_CLEAN, IDC_CLEAN},
        {"Escape", IDD_CALIBRATE_ONLY, key(VK_ESCAPE), 0, IDCANCEL},
        {"Enter presses the default", IDD_CLEAN_ONLY, key(VK_RETURN), 0, IDC_CLEAN},
        {"close box", IDD_CALIBRATE_OR_CLEAN, [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0, IDCANCEL},
        {"WM_COMMAND from the Clean button", IDD_CALIBRATE_OR_CLEAN,
         [](HWND d) { PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_CLEAN, BN_CLICKED), LPARAM(GetDlgItem(d, IDC_CLEAN))); }, 0, IDC_CLEAN},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An act that failed to close the window would leave the robot's stuck-window count to end
        // it with another result, so the comparison fails and the test does not hang.
        if (c.press) {
            DialogRobot robot({RobotStep(c.press)});
            EXPECT_EQ(CCalibrationDlg(nullptr, c.layout, "Quarn").DoModal(), c.result);
        } else {
            // The robot's own press is a button that does not exist: only the act ends the run.
            DialogRobot robot({RobotStep(0, {}, c.act)});
            EXPECT_EQ(CCalibrationDlg(nullptr, c.layout, "Quarn").DoModal(), c.result);
        }
    }
}

TEST(PromptWindow, CaptionGivenReplacesTheTitle)
{
    std::string caption;
    // The title is copied while the window is open, as there is no window left to ask once DoModal
    // has returned.
    DialogRobot robot({{IDCANCEL, {}, [&](HWND d) { caption = DialogRobot::TextOf(d); }}});
    CCalibrationDlg(nullptr, IDD_CLEAN_ONLY, "Quarn").DoModal();
    EXPECT_EQ(caption, "Quarn");
}

// Runs the thread's pending messages (what a person's clicks and keys become).
void Pump()
{
    MSG m;
    // Fifty rounds with a 2 ms sleep give about a tenth of a second or more, so messages that
    // arrive only after the queue was first emptied are handled too.
    for (int i = 0; i < 50; ++i) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(2);
    }
}

// Sized by the stride and not by the width, so padding at the end of a line is included. Every
// byte has the same value, which makes an 8-bit page one even gray, and with 0xFF sets every pixel
// of a 1-bit page.
std::vector<uint8_t> Rows(int bits, int width, int lines, uint8_t value)
{
    return std::vector<uint8_t>(size_t(DibStride(bits, width)) * size_t(lines), value);
}

TEST(ProgressWindow, ShowsItselfCentredWithItsTexts)
{
    SetCurrentLanguage(UI_LANGUAGE_GERMAN);
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 24, 2550, 3300);
    ASSERT_NE(dialog, nullptr);
    // Kept apart from the dialog, because the handle is still needed after the close to show that
    // the window is gone.
    HWND hwnd = dialog->Hwnd();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(DialogRobot::TextOf(hwnd), "Quarn");
    EXPECT_EQ(DialogRobot::TextOf(GetDlgItem(hwnd, IDCANCEL)), LocalizedText(UI_LANGUAGE_GERMAN, 20));
    EXPECT_FALSE(dialog->GrayPalette());
    CheckLayout(hwnd);
    CloseScanProgress(dialog);
    EXPECT_FALSE(IsWindow(hwnd));
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
}

TEST(ProgressWindow, PageInBlocksMovesTheBarAndCompletesTheThumbnailAtTheLastLine)
{
    // 3300 lines in blocks of 150 make 22 updates, and the bar's 100 steps over 22 come to about
    // 4.55 each. Whole positions therefore move by 4 or 5 at a time and must land on exactly 100.
    const int width = 850, lines = 3300, block = 150;
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 8, width, lines);
    ASSERT_NE(dialog, nullptr);
    HWND bar = GetDlgItem(dialog->Hwnd(), IDC_PROGRESS_BAR);
    ASSERT_GT(dialog->ThumbnailHeight(), 0);
    EXPECT_EQ(dialog->ThumbnailWidth() % 4, 0);
    EXPECT_LE(dialog->ThumbnailWidth(), width);
    std::vector<uint8_t> rows = Rows(8, width, block, 200);
    int last = 0;
    for (int done = 0; done < lines; done += block) {
        // Checked before each block, the last included: the thumbnail may be complete only once
        // the final line has come.
        EXPECT_LT(dialog->ThumbnailRowsDone(), dialog->ThumbnailHeight());
        ASSERT_TRUE(dialog->UpdateProgress(rows.data(), block));
        const int pos = int(SendMessageA(bar, PBM_GETPOS, 0, 0));
        EXPECT_GE(pos - last, 4);
        EXPECT_LE(pos - last, 5);
        last = pos;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(dialog->LinesReceived(), lines);
    EXPECT_EQ(dialog->ThumbnailRowsDone(), dialog->ThumbnailHeight());
    // Every filled row is the page's gray.
    const uint8_t* thumb = dialog->ThumbnailRows();
    EXPECT_EQ(thumb[0], 200);
    // Offset of the last row; adding 3 * (width - 1) + 2 reaches the last byte of its last pixel.
    // In a thumbnail 100 pixels wide that is byte 299 of the row. With the first byte checked
    // above, both ends of the picture are covered.
    const size_t lastRow = size_t(dialog->ThumbnailHeight() - 1) * size_t(DibStride(24, dialog->ThumbnailWidth()));
    EXPECT_EQ(thumb[lastRow + 3 * (dialog->ThumbnailWidth() - 1) + 2], 200);
    CloseScanProgress(dialog);
}

// The page is smaller than the area, so it must not be enlarged; a width of 40 also meets the
// multiple of 4 expected of the larger page.
TEST(ProgressWindow, SmallPageShownAtItsOwnSize)
{
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 24, 40, 30);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ThumbnailWidth(), 40);
    EXPECT_EQ(dialog->ThumbnailHeight(), 30);
    CloseScanProgress(dialog);
}

TEST(ProgressWindow, LineArtThroughTheGrayPalette)
{
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 1, 1700, 2200);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->GrayPalette());
    // Half of the 2200 lines, enough for some thumbnail rows to be finished while the page is
    // still going.
    std::vector<uint8_t> white = Rows(1, 1700, 1100, 0xFF);
    ASSERT_TRUE(dialog->UpdateProgress(white.data(), 1100));
    ASSERT_GT(dialog->ThumbnailRowsDone(), 0);
    // Set bits of the 1-bit page must come out as full white in the gray thumbnail.
    EXPECT_EQ(dialog->ThumbnailRows()[0], 255);
    CloseScanProgress(dialog);
}

// A page without a shape must not divide by zero or draw.
TEST(ProgressWindow, EmptyPageShapeIsHarmless)
{
    // No width, no height, and a page so small that no thumbnail row is expected from it.
    for (auto [w, h] : {std::pair{0, 100}, std::pair{100, 0}, std::pair{2, 2}}) {
        CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 8, w, h);
        ASSERT_NE(dialog, nullptr);
        // The minimum of 4 keeps the buffer from being empty at width 0, so the first update gets
        // real memory.
        std::vector<uint8_t> rows = Rows(8, std::max(w, 4), 4, 1);
        EXPECT_TRUE(dialog->UpdateProgress(rows.data(), 4));
        // A null block with a line count must also be accepted. By now 8 lines have been reported,
        // more than the 0 or 2 lines that two of these pages have.
        EXPECT_TRUE(dialog->UpdateProgress(nullptr, 4));
        EXPECT_EQ(dialog->ThumbnailRowsDone(), 0);
        CloseScanProgress(dialog);
    }
}

// The picture stands on the area's bottom: after the first half of a red page the lower part of
// the area is red and the upper part is not.
TEST(ProgressWindow, ThumbnailGrowsUpFromTheBottom)
{
    const int width = 600, lines = 800;
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 24, width, lines);
    ASSERT_NE(dialog, nullptr);
    // Zeroed first, so only the red bytes need to be set; 400 lines are exactly half the page.
    std::vector<uint8_t> rows(size_t(DibStride(24, width)) * 400, 0);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < width; ++x) rows[size_t(y) * DibStride(24, width) + 3 * x] = 255;  // red first
    ASSERT_TRUE(dialog->UpdateProgress(rows.data(), 400));
    Pump();
    // Paints the window and its children before returning, so the pixels read below show the
    // finished picture.
    RedrawWindow(dialog->Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HWND area = GetDlgItem(dialog->Hwnd(), IDC_THUMBNAIL);
    RECT r;
    GetClientRect(area, &r);
    HDC dc = GetDC(area);
    // Aims at the middle of the filled part: with 60 rows done the point is 34 pixels above the
    // bottom edge. The other point, 8 pixels below the top, lies in the half that has not been
    // filled yet.
    const COLORREF low = GetPixel(dc, r.right / 2, r.bottom - 4 - dialog->ThumbnailRowsDone() / 2);
    const COLORREF high = GetPixel(dc, r.right / 2, 8);
    ReleaseDC(area, dc);
    EXPECT_EQ(low, RGB(255, 0, 0));
    EXPECT_NE(high, RGB(255, 0, 0));
    CloseScanProgress(dialog);
}

struct CancelCase {
    const char* name;
    std::function<void(HWND)> act;
};

TEST(ProgressWindow, CancelAsksAndTheWindowStays)
{
    // The button press and the suspend message are sent and take effect at once; the keys and the
    // close box are posted and wait until the next update pumps them.
    const CancelCase cases[] = {
        {"Cancel button", [](HWND d) { DialogRobot::Press(d, IDCANCEL); }},
        {"Escape", [](HWND d) {
             // The key is posted to whatever has the focus, so the focus must first be on a
             // control of this dialog.
             SetFocus(GetDlgItem(d, IDCANCEL));
             PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
         }},
        {"Enter", [](HWND d) {
             SetFocus(GetDlgItem(d, IDCANCEL));
             PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
         }},
        {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"forced suspend", [](HWND d) { SendMessageA(d, WM_POWERBROADCAST, PBT_APMSUSPEND, 0); }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 8, 850, 1100);
        ASSERT_NE(dialog, nullptr);
        std::vector<uint8_t> rows = Rows(8, 850, 100, 50);
        // Must succeed before the act, so that the refusal afterwards can only come from the
        // request.
        ASSERT_TRUE(dialog->UpdateProgress(rows.data(), 100));
        c.act(dialog->Hwnd());
        // The next block after the request (its messages are pumped by the update itself).
        bool going = dialog->UpdateProgress(rows.data(), 100);
        EXPECT_FALSE(going);
        EXPECT_TRUE(IsWindow(dialog->Hwnd()));
        // The request sticks: later updates go on answering false, and the window remains until
        // CloseScanProgress.
        EXPECT_FALSE(dialog->UpdateProgress(rows.data(), 100));
        CloseScanProgress(dialog);
    }
}

// The application closes its window in the middle of the page: the progress window goes with it,
// the page stops as if cancelled and the owner's close is still safe.
TEST(ProgressWindow, ParentClosedMidPage)
{
    // The plain STATIC class leaves WM_CLOSE to the default handling, which destroys the window
    // and with it the windows it owns.
    HWND parent = CreateWindowExA(0, "STATIC", "application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    CScanProgressDlg* dialog = CScanProgressDlg::Create(parent, 8, 850, 1100);
    ASSERT_NE(dialog, nullptr);
    HWND hwnd = dialog->Hwnd();
    std::vector<uint8_t> rows = Rows(8, 850, 100, 50);
    ASSERT_TRUE(dialog->UpdateProgress(rows.data(), 100));
    PostMessageA(parent, WM_CLOSE, 0, 0);  // handled inside the next update's message pump
    EXPECT_FALSE(dialog->UpdateProgress(rows.data(), 100));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(hwnd));
    // The object outlives its window: it must still take an update, answer false and then be
    // closed in the usual way.
    EXPECT_FALSE(dialog->UpdateProgress(rows.data(), 100));
    CloseScanProgress(dialog);
}

TEST(ProgressWindow, RefusesSuspendWhileItExists)
{
    CScanProgressDlg* dialog = CScanProgressDlg::Create(nullptr, 24, 100, 100);
    ASSERT_NE(dialog, nullptr);
    // The query is refused, but it is no cancel request: the update below still answers true. A
    // forced suspend, which cannot be refused, stops the page instead.
    EXPECT_EQ(SendMessageA(dialog->Hwnd(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY);
    EXPECT_EQ(SendMessageA(dialog->Hwnd(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    // No data and no lines: the call only pumps messages and reports whether the page may go on.
    EXPECT_TRUE(dialog->UpdateProgress(nullptr, 0));
    CloseScanProgress(dialog);
}

}  // namespace
