#include "twain/sheet/LanguagePage.h"

#include "client/text/LocalizedStringTable.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/SheetIds.h"

namespace quarn::twain {

const int CLanguagePage::kButtonIds[kButtons] = {IDC_LANG_ENGLISH, IDC_LANG_FRENCH, IDC_LANG_SPANISH,
                                                 IDC_LANG_ITALIAN, IDC_LANG_GERMAN, IDC_LANG_PORTUGUESE};

namespace {
// Where the buttons lie on the flags picture: the template's places (dialog units, the picture at
// 10, 11) at the 6 x 13 pixels per 4 x 8 units the picture was drawn for, so that each button
// lies beside its flag whatever font the page gets.
const POINT kButtonUnits[CLanguagePage::kButtons] = {{36, 141}, {36, 164}, {127, 141}, {127, 164}, {218, 141}, {218, 164}};
constexpr POINT kPictureUnits = {10, 11};

// Every id from the first button's to the last's reaches the handler; only the six are buttons.
constexpr UINT kFirstId = IDC_LANG_ENGLISH;
constexpr UINT kLastId = IDC_LANG_PORTUGUESE;
}  // namespace

QUARN_MESSAGE_MAP(CLanguagePage, CPropertyPage,
    {WM_COMMAND, kAnyId, BN_CLICKED, Handler(&CLanguagePage::OnLanguage)})

BOOL CLanguagePage::OnInitDialog()
{
    // The flags lie under the buttons, which are drawn over them.
    SetWindowPos(Item(IDC_FLAGS_PICTURE), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const int current = UiLanguageColumn(GetCurrentLanguage());
    for (int column = 0; column < kButtons; ++column) {
        CHoverButtonEx& button = buttons_[column];
        if (!button.SubclassDlgItem(UINT(kButtonIds[column]), hwnd_)) continue;
        button.LoadRawImage(kSkinLanguage, 1.0f);
        if (HWND picture = Item(IDC_FLAGS_PICTURE)) {
            RECT area = {};
            GetWindowRect(picture, &area);
            MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&area), 2);
            const int x = area.left + (kButtonUnits[column].x - kPictureUnits.x) * 6 / 4;
            const int y = area.top + (kButtonUnits[column].y - kPictureUnits.y) * 13 / 8;
            SetWindowPos(button.Hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (column == current) EnableWindow(button.Hwnd(), FALSE);
    }
    return TRUE;
}

LRESULT CLanguagePage::OnLanguage(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
        id == IDOK ? OnOK() : OnCancel();
        return 0;
    }
    if (id < kFirstId || id > kLastId) return Default();
    for (int column = 0; column < kButtons; ++column) {
        if (UINT(kButtonIds[column]) != id) continue;
        chosen_ = column;
        PostMessageA(GetParent(hwnd_), WM_COMMAND, IDOK, 0);
        return 0;
    }
    return 0;
}

}  // namespace quarn::twain
