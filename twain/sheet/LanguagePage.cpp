#include "twain/sheet/LanguagePage.h"

#include "client/text/LocalizedStringTable.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/SheetIds.h"

namespace quarn::twain {

const int CLanguagePage::kButtonIds[kButtons] = {IDC_LANG_ENGLISH, IDC_LANG_FRENCH, IDC_LANG_SPANISH,
                                                 IDC_LANG_ITALIAN, IDC_LANG_GERMAN, IDC_LANG_PORTUGUESE};

namespace {
// Every id from the first button's to the last's reaches the handler; only the six are buttons.
constexpr UINT kFirstId = IDC_LANG_ENGLISH;
constexpr UINT kLastId = IDC_LANG_PORTUGUESE;
}  // namespace

QUARN_MESSAGE_MAP(CLanguagePage, CPropertyPage,
    {WM_COMMAND, kAnyId, BN_CLICKED, Handler(&CLanguagePage::OnLanguage)})

BOOL CLanguagePage::OnInitDialog()
{
    const int current = UiLanguageColumn(GetCurrentLanguage());
    for (int column = 0; column < kButtons; ++column) {
        CHoverButtonEx& button = buttons_[column];
        if (!button.SubclassDlgItem(UINT(kButtonIds[column]), hwnd_)) continue;
        button.LoadRawImage(kSkinLanguage, 1.0f);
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
