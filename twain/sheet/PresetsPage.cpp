/*
 * Runs the sheet's page of preset buttons. Initialisation attaches the picture controls and builds
 * their tooltips from the stored settings. A left click records the preset number in chosen_ and
 * posts IDOK to the parent, while a right click opens the modal editor and rebuilds that one
 * tooltip if the editor ended with IDOK. Tooltips are read back through LoadPreset at each
 * rebuild, so the page keeps no copy of the settings.
 */
#include "twain/sheet/PresetsPage.h"

#include <commctrl.h>
#include <stdio.h>

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/CalibrationFlow.h"
#include "twain/sheet/PresetEditDlg.h"

namespace quarn::twain {

namespace {

std::string Text(int row)
{
    // A missing text becomes an empty string, because building a std::string from a null pointer
    // is undefined.
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

}  // namespace

QUARN_MESSAGE_MAP(CPresetsPage, CPropertyPage,
                  {WM_COMMAND, kFirstPresetButton + 0, BN_CLICKED, Handler(&CPresetsPage::OnPreset)},
                  {WM_COMMAND, kFirstPresetButton + 1, BN_CLICKED, Handler(&CPresetsPage::OnPreset)},
                  {WM_COMMAND, kFirstPresetButton + 2, BN_CLICKED, Handler(&CPresetsPage::OnPreset)},
                  {WM_COMMAND, kFirstPresetButton + 3, BN_CLICKED, Handler(&CPresetsPage::OnPreset)},
                  {WM_COMMAND, kFirstPresetButton + 4, BN_CLICKED, Handler(&CPresetsPage::OnPreset)},
                  {WM_COMMAND, kCalibrateButton, BN_CLICKED, Handler(&CPresetsPage::OnCalibrate)},
                  {WM_NOTIFY, kAnyId, UINT(NM_RCLICK), Handler(&CPresetsPage::OnPresetRightClick)})

CPresetsPage::CPresetsPage(SheetHost& host) : CPropertyPage(kTemplate), host_(host) {}
CPresetsPage::~CPresetsPage() = default;

BOOL CPresetsPage::OnInitDialog()
{
    for (int i = 0; i < kPresetCount; ++i) {
        if (presets_[i].SubclassDlgItem(UINT(kFirstPresetButton + i), hwnd_))
            presets_[i].LoadRawImage(UINT(kSkinPresetFirst + i), 1.0f);
    }
    // Runs after the loop because UpdateDescription skips buttons that have no window attached
    // yet.
    UpdateDescription(-1);
    SetItemText(kDescriptionText, Text(61).c_str());
    SetItemText(kCalibrateButton, Text(29).c_str());
    if (calibrate_.SubclassDlgItem(kCalibrateButton, hwnd_)) calibrate_.SetToolTipText(Text(83).c_str(), true);
    return TRUE;
}

std::string CPresetsPage::Describe(int preset)
{
    ScanSettings s = {};
    LoadPreset(preset, &s);
    std::string text = preset == 0 ? Text(62) : std::string();
    char number[32];
    snprintf(number, sizeof number, "%d dpi, ", int(s.dpi));
    text += number;
    text += Text(s.mode == 4 ? 40 : s.mode == 1 ? 39 : 38);
    text += ", ";
    // FindPaperSize counts from 1 and GetPaperSizeName from 0, so size 1 asks for name 0. A result
    // outside the range prints the frame instead: edges are hundredths of an inch, so left 0 and
    // right 850 give 8.5.
    const int size = FindPaperSize(&s);
    if (size >= 1 && size <= kPaperSizeCount) {
        std::string name;
        GetPaperSizeName(GetCurrentLanguage(), size - 1, name);
        text += name;
    } else {
        char frame[64];
        snprintf(frame, sizeof frame, "%.1f\" x %.1f\"", (s.right - s.left) / 100.0, (s.bottom - s.top) / 100.0);
        text += frame;
    }
    text += ".";
    return text;
}

void CPresetsPage::UpdateDescription(int preset)
{
    // A negative preset walks all the buttons; otherwise the loop runs once, or not at all for a
    // number past the end.
    const int first = preset < 0 ? 0 : preset;
    const int last = preset < 0 ? kPresetCount - 1 : preset;
    for (int i = first; i <= last && i < kPresetCount; ++i) {
        if (!presets_[i].Hwnd()) continue;
        presets_[i].SetToolTipText(Describe(i).c_str(), true);
    }
}

LRESULT CPresetsPage::OnPreset(WPARAM wParam, LPARAM)
{
    chosen_ = int(LOWORD(wParam)) - kFirstPresetButton;
    // Posted: the sheet's checks may open prompts, which must not run inside the button's click.
    PostMessageA(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

LRESULT CPresetsPage::OnPresetRightClick(WPARAM, LPARAM lParam)
{
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    // The map entry takes NM_RCLICK from any control, so ids outside the preset buttons are
    // dropped here. Id 1122 gives preset 2.
    const int preset = int(header->idFrom) - kFirstPresetButton;
    if (preset < 0 || preset >= kPresetCount) return 0;
    if (preset == 0 || IsPresetLocked(preset)) {
        Beep();
        return 0;
    }
    CPresetEditDlg editor(hwnd_, host_, preset, UINT(kSkinPresetFirst + preset));
    if (editor.DoModal() == IDOK) UpdateDescription(preset);
    return 0;
}

LRESULT CPresetsPage::OnCalibrate(WPARAM, LPARAM)
{
    RunCalibrationFlow(host_.Link(), hwnd_, PromptKind::CalibrateOrClean, PromptCaption::CalibrationPage);
    return 0;
}

void CPresetsPage::Beep() { MessageBeep(0); }

}  // namespace quarn::twain
