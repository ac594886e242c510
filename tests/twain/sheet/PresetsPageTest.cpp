// The presets page in a property sheet and the preset editor behind its right-click, used as a
// person would: click, right-click and hover on the picture buttons, the editor's radios, lists
// and buttons; then what the settings file holds, what the tooltips say and what the sheet got.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/Screen.h"
#include "tests/twain/WindowLayout.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/sheet/PresetsFixture.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/PresetEditDlg.h"
#include "twain/sheet/PresetsPage.h"
#include "twain/skin/SkinControls.h"

namespace {

using namespace quarn::twain;
using namespace quarn::twain::test;

const bool g_whole = (DrawWindowsWhole("twain_presets_tests.exe"), true);

enum { kEditorCopy = CPresetEditDlg::kCopyButton };

std::string Row(int row, int language = UI_LANGUAGE_ENGLISH) { return LocalizedText(language, row); }

std::string ItemText(HWND control) { return DialogRobot::TextOf(control); }

// The text of a button's tooltip (tool 1), empty when it has none.
std::string ToolTipOf(HWND button)
{
    auto* tipButton = dynamic_cast<CHoverTipButton*>(CWindow::FromHandle(button));
    if (!tipButton || !tipButton->ToolTip()) return "";
    // The wide form: the narrow one hands back at most 80 bytes of the text.
    wchar_t wide[1024] = {};
    TOOLINFOW info = {};
    info.cbSize = TTTOOLINFOW_V1_SIZE;
    info.hwnd = button;
    info.uId = 1;
    info.lpszText = wide;
    SendMessageW(tipButton->ToolTip(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
    char text[2048] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// The mouse comes to rest on the button: the move starts its tracking, the hover shows the tip.
void Hover(HWND button)
{
    SendMessageA(button, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    SendMessageA(button, WM_MOUSEHOVER, 0, MAKELPARAM(10, 10));
}

void RightClick(HWND button)
{
    SendMessageA(button, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    SendMessageA(button, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::string text(size_t(SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, '\0');
        SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&text[0]));
        text.resize(text.size() - 1);
        items.push_back(text);
    }
    return items;
}

int Selected(HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); }

// A person picks an item of a drop-down list.
void Pick(HWND dialog, int id, int index)
{
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

ScanSettings Stored(int preset)
{
    ScanSettings s = {};
    LoadPreset(preset, &s);
    return s;
}

// Notes and cancels any dialog of this thread but the sheet that comes while it is alive (a dialog
// that should not have come would otherwise wait for a person).
class WindowWatch {
public:
    explicit WindowWatch(HWND sheet)
    {
        sheet_ = sheet;
        count_ = 0;
        timer_ = SetTimer(nullptr, 0, 25, &WindowWatch::Tick);
    }
    ~WindowWatch() { KillTimer(nullptr, timer_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    int Count() const { return count_; }

private:
    static BOOL CALLBACK Look(HWND hwnd, LPARAM)
    {
        if (hwnd != sheet_ && IsWindowVisible(hwnd) && DialogRobot::ClassOf(hwnd) == "#32770") {
            ++count_;
            EndDialog(hwnd, IDCANCEL);
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &Look, 0); }
    UINT_PTR timer_ = 0;
    static inline HWND sheet_ = nullptr;
    static inline int count_ = 0;
};

class PresetsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUARN_NEED_SCREEN();
        SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
        SetUnits(1);
    }
    void TearDown() override { SetCurrentLanguage(UI_LANGUAGE_ENGLISH); }

    // Runs the editor of a preset through a right-click on its button; look sees the editor and
    // leaves it to the press (IDOK or IDCANCEL). The editor and nothing else must come.
    void Edit(PresetsSheet& sheet, int preset, int press, std::function<void(HWND)> look)
    {
        DialogRobot robot({RobotStep(press, {}, std::move(look))});
        RightClick(sheet.Item(CPresetsPage::kFirstPresetButton + preset));
        EXPECT_EQ(robot.seen.size(), 1u) << "the editor of preset " << preset << " did not come";
        EXPECT_EQ(robot.unexpected, 0);
    }

    TempSettingsFile file;
    FakeSheetHost host;
};

TEST_F(PresetsPageTest, PageShowsItsTextsAndPictures)
{
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_GERMAN}) {
        SCOPED_TRACE(language);
        SetCurrentLanguage(language);
        PresetsSheet sheet(host);
        ASSERT_TRUE(sheet.sheet);
        // The longest row of the table (German row 61) reaches its control whole.
        EXPECT_EQ(ItemText(sheet.Item(CPresetsPage::kDescriptionText)), Row(61, language));
        EXPECT_EQ(ItemText(sheet.Item(CPresetsPage::kCalibrateButton)), Row(29, language));
        EXPECT_EQ(ToolTipOf(sheet.Item(CPresetsPage::kCalibrateButton)), Row(83, language));
        CheckLayout(sheet.Page());

        // Each picture at full scale, clipped to an ellipse.
        const SIZE sizes[] = {{84, 82}, {90, 94}, {96, 98}, {82, 92}, {86, 86}};
        for (int i = 0; i < kPresetCount; ++i) {
            HWND button = sheet.Item(CPresetsPage::kFirstPresetButton + i);
            RECT r;
            GetWindowRect(button, &r);
            EXPECT_EQ(r.right - r.left, sizes[i].cx) << "preset " << i;
            EXPECT_EQ(r.bottom - r.top, sizes[i].cy) << "preset " << i;
            EXPECT_EQ(GetWindowRgnBox(button, &r), COMPLEXREGION) << "preset " << i;
        }
    }
}

TEST_F(PresetsPageTest, TooltipsDescribeTheStoredPresets)
{
    struct Case {
        const char* name;
        int preset;
        bool store;
        ScanSettings settings;
        int language;
        std::string tip;
    };
    const std::string letterDe = Row(72, UI_LANGUAGE_GERMAN);
    const Case cases[] = {
        {"last scan, gray, letter", 0, true, Frame(1, 300, 0, 0, 1100, 850), UI_LANGUAGE_ENGLISH,
         Row(62) + "300 dpi, Grayscale, " + Row(72) + "."},
        {"a frame of no named size, in inches", 2, true, Frame(4, 150, 100, 50, 800, 550), UI_LANGUAGE_ENGLISH,
         "150 dpi, Color, 5.0\" x 7.0\"."},
        {"built in: preset 1", 1, false, {}, UI_LANGUAGE_ENGLISH, "200 dpi, Black/White, " + Row(74) + "."},
        {"built in: preset 3", 3, false, {}, UI_LANGUAGE_ENGLISH, "200 dpi, Grayscale, " + Row(72) + "."},
        {"built in: preset 4", 4, false, {}, UI_LANGUAGE_ENGLISH, "200 dpi, Color, " + Row(74) + "."},
        {"last scan in German", 0, true, Frame(2, 600, 0, 0, 1100, 850), UI_LANGUAGE_GERMAN,
         Row(62, UI_LANGUAGE_GERMAN) + "600 dpi, " + Row(38, UI_LANGUAGE_GERMAN) + ", " + letterDe + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(file.Path().c_str());
        SetCurrentLanguage(c.language);
        if (c.store) SavePreset(c.preset, &c.settings);
        PresetsSheet sheet(host);
        HWND button = sheet.Item(CPresetsPage::kFirstPresetButton + c.preset);
        EXPECT_EQ(ToolTipOf(button), c.tip);
        // Hovering makes the tip anew with the same text.
        Hover(button);
        EXPECT_TRUE(dynamic_cast<CHoverTipButton*>(CWindow::FromHandle(button))->IsHover());
        EXPECT_EQ(ToolTipOf(button), c.tip);
    }
}

TEST_F(PresetsPageTest, ClickChoosesThePresetAndAsksTheSheetToScan)
{
    PresetsSheet sheet(host);
    EXPECT_EQ(sheet.page.ChosenPreset(), -1);
    Click(sheet.Page(), CPresetsPage::kFirstPresetButton + 3);
    EXPECT_EQ(sheet.page.ChosenPreset(), 3);
    // Posted, not sent: the sheet acts once the click is over.
    EXPECT_EQ(sheet.okCommands, 0);
    PresetsSheet::Pump(50);
    EXPECT_EQ(sheet.okCommands, 1);
    Click(sheet.Page(), CPresetsPage::kFirstPresetButton + 0);
    PresetsSheet::Pump(50);
    EXPECT_EQ(sheet.page.ChosenPreset(), 0);
    EXPECT_EQ(sheet.okCommands, 2);
    EXPECT_EQ(sheet.cancelCommands, 0);
}

TEST_F(PresetsPageTest, RefusedRightClicksOnlyBeep)
{
    file.Write("PRESET_3", "DPI", 300);
    file.Write("PRESET_3", "Locked", 1);
    PresetsSheet sheet(host);
    for (int preset : {0, 3}) {
        SCOPED_TRACE(preset);
        const int before = sheet.page.beeps;
        WindowWatch watch(sheet.sheet);
        RightClick(sheet.Item(CPresetsPage::kFirstPresetButton + preset));
        PresetsSheet::Pump(100);
        EXPECT_EQ(sheet.page.beeps, before + 1);
        EXPECT_EQ(watch.Count(), 0) << "a window came";
    }
    // A right click neither presses the button nor chooses the preset.
    EXPECT_EQ(sheet.page.ChosenPreset(), -1);
    EXPECT_EQ(sheet.okCommands, 0);
}

TEST_F(PresetsPageTest, EditorOpensOnTheStoredPreset)
{
    struct Case {
        const char* name;
        int preset;
        ScanSettings stored;
        int units;
        int mode;  // the checked radio
        std::string resolution;
        std::vector<std::string> firstSizes;
        int sizeSelected;
        size_t sizeCount;
    };
    const Case cases[] = {
        {"letter: its name, no User Defined", 2, Frame(1, 300, 0, 0, 1100, 850), 1, CPresetEditDlg::kGray, "300",
         {Row(72), Row(73)}, 0, 8},
        {"business card", 4, Frame(4, 600, 0, 0, 217, 354), 1, CPresetEditDlg::kColour, "600", {Row(72)}, 5, 8},
        {"5 x 7 inches", 1, Frame(2, 200, 100, 50, 800, 550), 1, CPresetEditDlg::kBlackWhite, "200",
         {Row(13) + " (5.0\" x 7.0\")", Row(72)}, 0, 9},
        {"5 x 7 inches, metric", 1, Frame(2, 200, 100, 50, 800, 550), 0, CPresetEditDlg::kBlackWhite, "200",
         {Row(13) + " (127mm x 178mm)", Row(72)}, 0, 9},
        // 250 is no resolution at all, 75 and 400 are disabled: the list's first item stands.
        {"resolution not offered", 3, Frame(1, 250, 0, 0, 1100, 850), 1, CPresetEditDlg::kGray, "100", {Row(72)}, 0, 8},
        {"disabled resolution", 3, Frame(1, 400, 0, 0, 1100, 850), 1, CPresetEditDlg::kGray, "100", {Row(72)}, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(file.Path().c_str());
        SetUnits(c.units);
        SavePreset(c.preset, &c.stored);
        PresetsSheet sheet(host);
        bool looked = false;
        Edit(sheet, c.preset, IDCANCEL, [&](HWND d) {
            looked = true;
            EXPECT_EQ(ItemText(d), Row(19));
            for (int id : {CPresetEditDlg::kBlackWhite, CPresetEditDlg::kGray, CPresetEditDlg::kColour})
                EXPECT_EQ(Checked(d, id), id == c.mode) << id;
            const std::vector<std::string> dpis = ComboItems(GetDlgItem(d, CPresetEditDlg::kResolutionList));
            EXPECT_EQ(dpis, (std::vector<std::string>{"100", "150", "200", "300", "600", "1200"}));
            const int dpi = Selected(d, CPresetEditDlg::kResolutionList);
            ASSERT_GE(dpi, 0);
            EXPECT_EQ(dpis[size_t(dpi)], c.resolution);
            const std::vector<std::string> sizes = ComboItems(GetDlgItem(d, CPresetEditDlg::kSizeList));
            EXPECT_EQ(sizes.size(), c.sizeCount);
            for (size_t i = 0; i < c.firstSizes.size() && i < sizes.size(); ++i) EXPECT_EQ(sizes[i], c.firstSizes[i]);
            EXPECT_EQ(Selected(d, CPresetEditDlg::kSizeList), c.sizeSelected);
        });
        EXPECT_TRUE(looked);
    }
}

TEST_F(PresetsPageTest, EditorOkStoresWhatWasPicked)
{
    struct Case {
        const char* name;
        ScanSettings stored;
        std::function<void(HWND)> act;
        short mode, dpi, top, left, bottom, right;
    };
    const Case cases[] = {
        {"nothing changed", Frame(1, 300, 0, 0, 1100, 850), [](HWND) {}, 1, 300, 0, 0, 1100, 850},
        {"colour, 150 dpi, legal", Frame(1, 300, 0, 0, 1100, 850),
         [](HWND d) {
             Click(d, CPresetEditDlg::kColour);
             Pick(d, CPresetEditDlg::kResolutionList, 1);
             Pick(d, CPresetEditDlg::kSizeList, 1);
         },
         4, 150, 0, 0, 1400, 850},
        {"black/white, large photo", Frame(4, 600, 0, 0, 1169, 827),
         [](HWND d) {
             Click(d, CPresetEditDlg::kBlackWhite);
             Pick(d, CPresetEditDlg::kSizeList, 7);
         },
         2, 600, 0, 0, 400, 600},
        {"User Defined kept keeps the frame", Frame(2, 200, 100, 50, 800, 550), [](HWND) {}, 2, 200, 100, 50, 800, 550},
        {"from User Defined to A4", Frame(2, 200, 100, 50, 800, 550),
         [](HWND d) { Pick(d, CPresetEditDlg::kSizeList, 3); }, 2, 200, 0, 0, 1169, 827},
        {"a resolution not offered stores the first item", Frame(1, 250, 0, 0, 1100, 850), [](HWND) {}, 1, 100, 0, 0,
         1100, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(file.Path().c_str());
        ScanSettings stored = c.stored;
        stored.brightness = 30;
        stored.contrast = -40;
        stored.filter = 1;
        stored.invert = 1;
        SavePreset(2, &stored);
        PresetsSheet sheet(host);
        Edit(sheet, 2, IDOK, c.act);
        const ScanSettings s = Stored(2);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.dpi, c.dpi);
        EXPECT_EQ(s.top, c.top);
        EXPECT_EQ(s.left, c.left);
        EXPECT_EQ(s.bottom, c.bottom);
        EXPECT_EQ(s.right, c.right);
        // What the editor does not show is stored as it was loaded.
        EXPECT_EQ(s.brightness, 30);
        EXPECT_EQ(s.contrast, -40);
        EXPECT_EQ(s.filter, 1);
        EXPECT_EQ(s.invert, 1);
    }
}

// With every resolution disabled the list is empty: OK must not store a resolution of 0, which
// would make the section read as new and the preset fall back to its built-in values.
TEST_F(PresetsPageTest, WithoutAnEnabledResolutionTheStoredOneStays)
{
    host.enabled.assign(host.resolutions.size(), false);
    ScanSettings stored = Frame(4, 600, 0, 0, 1169, 827);
    stored.brightness = 25;
    SavePreset(3, &stored);
    PresetsSheet sheet(host);
    Edit(sheet, 3, IDOK, [](HWND d) {
        EXPECT_TRUE(ComboItems(GetDlgItem(d, CPresetEditDlg::kResolutionList)).empty());
        Click(d, CPresetEditDlg::kGray);
    });
    const ScanSettings s = Stored(3);
    EXPECT_EQ(file.Read("PRESET_3", "DPI"), 600);
    EXPECT_EQ(s.dpi, 600);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.brightness, 25);
    EXPECT_EQ(s.bottom, 1169);
}

TEST_F(PresetsPageTest, DefaultAndCopyChangeOnlyTheWorkingCopy)
{
    ScanSettings stored = Frame(4, 600, 100, 50, 800, 550);
    stored.brightness = 20;
    SavePreset(2, &stored);
    host.settings = Frame(1, 150, 0, 0, 1169, 827);
    host.settings.brightness = -35;
    host.settings.contrast = 45;
    host.settings.gammaCode = 25;
    host.settings.highlight = 200;
    host.settings.shadow = 12;
    host.settings.filter = 1;
    host.settings.invert = 1;
    host.settings.endOfPageDetect = 1;
    PresetsSheet sheet(host);

    // Default, then Cancel: nothing stored, though the editor showed the built-in values.
    Edit(sheet, 2, IDCANCEL, [](HWND d) {
        EXPECT_EQ(ComboItems(GetDlgItem(d, CPresetEditDlg::kSizeList)).size(), 9u);
        Click(d, CPresetEditDlg::kDefaultButton);
        EXPECT_TRUE(Checked(d, CPresetEditDlg::kBlackWhite));
        EXPECT_FALSE(Checked(d, CPresetEditDlg::kColour));
        EXPECT_EQ(ItemText(GetDlgItem(d, CPresetEditDlg::kResolutionList)), "300");
        // The letter frame has its name: the User Defined item goes.
        EXPECT_EQ(ComboItems(GetDlgItem(d, CPresetEditDlg::kSizeList)).size(), 8u);
        EXPECT_EQ(Selected(d, CPresetEditDlg::kSizeList), 0);
    });
    ScanSettings s = Stored(2);
    EXPECT_EQ(s.mode, 4);
    EXPECT_EQ(s.dpi, 600);
    EXPECT_EQ(s.bottom, 800);
    EXPECT_EQ(s.brightness, 20);

    // Default, then OK: the built-in preset 2.
    Edit(sheet, 2, IDOK, [](HWND d) { Click(d, CPresetEditDlg::kDefaultButton); });
    s = Stored(2);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.dpi, 300);
    EXPECT_EQ(s.bottom, 1100);
    EXPECT_EQ(s.right, 850);
    EXPECT_EQ(s.brightness, 0);

    // Copy from Custom Settings: every value, the tone values too, though only mode, resolution
    // and size are shown.
    Edit(sheet, 2, IDOK, [](HWND d) {
        Click(d, kEditorCopy);
        EXPECT_TRUE(Checked(d, CPresetEditDlg::kGray));
        EXPECT_EQ(ItemText(GetDlgItem(d, CPresetEditDlg::kResolutionList)), "150");
        EXPECT_EQ(Selected(d, CPresetEditDlg::kSizeList), 2);
    });
    s = Stored(2);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.dpi, 150);
    EXPECT_EQ(s.bottom, 1169);
    EXPECT_EQ(s.right, 827);
    EXPECT_EQ(s.brightness, -35);
    EXPECT_EQ(s.contrast, 45);
    EXPECT_EQ(s.gammaCode, 25);
    EXPECT_EQ(s.highlight, 200);
    EXPECT_EQ(s.shadow, 12);
    EXPECT_EQ(s.filter, 1);
    EXPECT_EQ(s.invert, 1);
    EXPECT_EQ(s.endOfPageDetect, 1);

    // Copying a frame of no named size brings the User Defined item back, named after it.
    host.settings = Frame(2, 300, 0, 0, 600, 400);
    Edit(sheet, 2, IDCANCEL, [](HWND d) {
        EXPECT_EQ(ComboItems(GetDlgItem(d, CPresetEditDlg::kSizeList)).size(), 8u);
        Click(d, kEditorCopy);
        const std::vector<std::string> sizes = ComboItems(GetDlgItem(d, CPresetEditDlg::kSizeList));
        ASSERT_EQ(sizes.size(), 9u);
        EXPECT_EQ(sizes[0], Row(13) + " (4.0\" x 6.0\")");
        EXPECT_EQ(Selected(d, CPresetEditDlg::kSizeList), 0);
    });
    // The session's own settings are never touched by the editor.
    EXPECT_EQ(host.settings.bottom, 600);
}

TEST_F(PresetsPageTest, EditingOnePresetRewritesOnlyItsTooltip)
{
    PresetsSheet sheet(host);
    std::vector<std::string> before;
    for (int i = 0; i < kPresetCount; ++i) before.push_back(ToolTipOf(sheet.Item(CPresetsPage::kFirstPresetButton + i)));

    // Cancel changes nothing.
    Edit(sheet, 2, IDCANCEL, [](HWND d) { Click(d, CPresetEditDlg::kColour); });
    for (int i = 0; i < kPresetCount; ++i)
        EXPECT_EQ(ToolTipOf(sheet.Item(CPresetsPage::kFirstPresetButton + i)), before[size_t(i)]) << i;

    // Other presets' entries in the file change behind the page's back; only preset 2 is read again.
    ScanSettings other = Frame(4, 1200, 0, 0, 1100, 850);
    SavePreset(3, &other);
    Edit(sheet, 2, IDOK, [](HWND d) {
        Click(d, CPresetEditDlg::kColour);
        Pick(d, CPresetEditDlg::kResolutionList, 4);
    });
    for (int i = 0; i < kPresetCount; ++i) {
        const std::string tip = ToolTipOf(sheet.Item(CPresetsPage::kFirstPresetButton + i));
        if (i == 2)
            EXPECT_EQ(tip, "600 dpi, Color, " + Row(72) + ".");
        else
            EXPECT_EQ(tip, before[size_t(i)]) << i;
    }
    EXPECT_EQ(sheet.page.ChosenPreset(), -1);
    EXPECT_EQ(sheet.okCommands, 0);
}

TEST_F(PresetsPageTest, EditorLayoutAndPicture)
{
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_GERMAN}) {
        SCOPED_TRACE(language);
        SetCurrentLanguage(language);
        SetUnits(0);
        // The widest item of the size list selected: a User Defined frame in millimetres.
        ScanSettings wide = Frame(2, 300, 0, 0, 1399, 863);
        SavePreset(4, &wide);
        PresetsSheet sheet(host);
        Edit(sheet, 4, IDCANCEL, [&](HWND d) {
            EXPECT_EQ(ItemText(d), Row(19, language));
            const std::pair<int, int> texts[] = {{CPresetEditDlg::kBlackWhite, 38}, {CPresetEditDlg::kGray, 39},
                                                 {CPresetEditDlg::kColour, 40},     {CPresetEditDlg::kResolutionLabel, 43},
                                                 {CPresetEditDlg::kSizeLabel, 44},  {CPresetEditDlg::kCopyButton, 82},
                                                 {CPresetEditDlg::kDefaultButton, 60}, {IDOK, 21},
                                                 {IDCANCEL, 20}};
            for (auto [id, row] : texts) EXPECT_EQ(ItemText(GetDlgItem(d, id)), Row(row, language)) << id;
            CheckLayout(d);
            for (int id : {1006, 1007, 1091, int(CPresetEditDlg::kPicture)})
                EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, id))) << id;

            // The picture at half scale (RAW 339: 86 x 86 per picture), its centre where the
            // template put the button's.
            HWND picture = GetDlgItem(d, CPresetEditDlg::kPicture);
            RECT r;
            GetWindowRect(picture, &r);
            MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.right - r.left, 43);
            EXPECT_EQ(r.bottom - r.top, 43);
            RECT placed = {8, 8, 8 + 36, 8 + 34};
            MapDialogRect(d, &placed);
            EXPECT_NEAR((r.left + r.right) / 2, (placed.left + placed.right) / 2, 1);
            EXPECT_NEAR((r.top + r.bottom) / 2, (placed.top + placed.bottom) / 2, 1);
            EXPECT_EQ(GetWindowRgnBox(picture, &r), COMPLEXREGION);
        });
    }
}

TEST_F(PresetsPageTest, CalibrateRunsTheFlowWithBothChoices)
{
    PresetsSheet sheet(host);
    {
        DialogRobot robot({RobotStep(IDCANCEL)});
        Click(sheet.Page(), CPresetsPage::kCalibrateButton);
        ASSERT_EQ(robot.seen.size(), 1u);
        EXPECT_TRUE(robot.seen[0].prompt);
        EXPECT_EQ(robot.seen[0].caption, Row(22));
        std::vector<int> buttons = robot.seen[0].buttons;
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<int>{IDCANCEL, 1103, 1104}));
    }
    EXPECT_EQ(host.link.calibrations, 0);
    host.link.paper = 1;
    {
        DialogRobot robot({RobotStep(1103), RobotStep(IDOK)});
        Click(sheet.Page(), CPresetsPage::kCalibrateButton);
        EXPECT_EQ(robot.seen.size(), 2u);
        EXPECT_EQ(robot.unexpected, 0);
    }
    EXPECT_EQ(host.link.calibrations, 1);
    // The flow ends nothing of the sheet's.
    EXPECT_EQ(sheet.okCommands, 0);
    EXPECT_EQ(sheet.cancelCommands, 0);
}

}  // namespace
