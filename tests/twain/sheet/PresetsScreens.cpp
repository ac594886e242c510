// Writes BMPs of the presets page (in a sheet without its own buttons, as the scanning dialog
// shows it, with the tooltip of the preset under the mouse) and of the preset editor on a frame
// of no named size, in English and German, into the folder given.
#include <windows.h>

#include <cstdio>
#include <string>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/WindowShot.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/sheet/PresetsFixture.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/PresetsPage.h"

using namespace quarn::twain;
using namespace quarn::twain::test;

namespace {

// The scanning dialog hides the platform sheet's buttons and ends the sheet above them.
void HideSheetButtons(HWND sheet)
{
    RECT apply = {};
    for (int id : {IDOK, IDCANCEL, 12321, 9}) {
        HWND button = GetDlgItem(sheet, id);
        if (!button) continue;
        if (id == IDOK) GetWindowRect(button, &apply);
        ShowWindow(button, SW_HIDE);
    }
    RECT r;
    GetWindowRect(sheet, &r);
    if (apply.top > r.top) SetWindowPos(sheet, nullptr, 0, 0, r.right - r.left, apply.top - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

// The mouse comes to rest on the button, then moves a little within it until its tooltip shows
// (the tooltip starts its delay on a move it is told of).
void HoverUntilTip(HWND button)
{
    RECT r;
    GetWindowRect(button, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    SetCursorPos(x, y);
    PresetsSheet::Pump(100);
    auto* tip = dynamic_cast<CHoverTipButton*>(CWindow::FromHandle(button));
    for (int i = 0; i < 40; ++i) {
        SetCursorPos(x + (i & 1), y);
        PresetsSheet::Pump(50);
        if (tip && tip->ToolTip() && IsWindowVisible(tip->ToolTip())) break;
    }
    PresetsSheet::Pump(300);
    if (!tip || !tip->ToolTip() || !IsWindowVisible(tip->ToolTip())) std::printf("the tooltip did not show\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: twain_presets_screens DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    DrawWindowsWhole("twain_presets_screens.exe");
    int failures = 0;
    const struct {
        int language;
        int units;
        const char* name;
    } languages[] = {{UI_LANGUAGE_ENGLISH, 1, "en"}, {UI_LANGUAGE_GERMAN, 0, "de"}};
    for (const auto& lang : languages) {
        TempSettingsFile file;
        SetCurrentLanguage(lang.language);
        SetUnits(lang.units);
        // Preset 0 as a last scan leaves it; preset 2 on a 5 x 7 inch frame.
        const ScanSettings last = Frame(1, 300, 0, 0, 1100, 850), photo = Frame(4, 200, 100, 50, 800, 550);
        SavePreset(0, &last);
        SavePreset(2, &photo);

        FakeSheetHost host;
        PresetsSheet sheet(host, LocalizedText(lang.language, 19));
        if (!sheet.sheet) {
            ++failures;
            continue;
        }
        HideSheetButtons(sheet.sheet);
        SetWindowPos(sheet.sheet, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
        PresetsSheet::Pump(100);
        HoverUntilTip(sheet.Item(CPresetsPage::kFirstPresetButton + 2));
        failures += WriteWindow(sheet.sheet, dir + "\\presets-" + lang.name + ".bmp", true) ? 0 : 1;
        SetCursorPos(0, 0);
        PresetsSheet::Pump(100);

        bool written = false;
        {
            DialogRobot robot({RobotStep(IDCANCEL, {}, [&](HWND editor) {
                PresetsSheet::Pump(50);
                written = WriteWindow(editor, dir + "\\preset-editor-" + lang.name + ".bmp");
            })});
            HWND button = sheet.Item(CPresetsPage::kFirstPresetButton + 2);
            SendMessageA(button, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
            SendMessageA(button, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
        }
        failures += written ? 0 : 1;
    }
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    return failures == 0 ? 0 : 1;
}
