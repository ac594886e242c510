#include "twain/framework/Dialog.h"

#include "twain/framework/App.h"

INT_PTR CDialog::DoModal() {
    if (hwnd_) return -1;
    modal_ = true;
    LPARAM self = reinterpret_cast<LPARAM>(this);
    INT_PTR result = template_
                         ? DialogBoxIndirectParamA(ResourceModule(), template_, parent_, &CDialog::DialogProc, self)
                         : DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(templateId_), parent_,
                                           &CDialog::DialogProc, self);
    modal_ = false;
    return result;
}

bool CDialog::CreateModeless() {
    if (hwnd_) return false;
    modal_ = false;
    LPARAM self = reinterpret_cast<LPARAM>(this);
    HWND hwnd = template_ ? CreateDialogIndirectParamA(ResourceModule(), template_, parent_, &CDialog::DialogProc, self)
                          : CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(templateId_), parent_,
                                               &CDialog::DialogProc, self);
    return hwnd != nullptr;
}

void CDialog::EndDialog(INT_PTR result) {
    if (!hwnd_) return;
    if (modal_) {
        ::EndDialog(hwnd_, result);
    } else {
        ::DestroyWindow(hwnd_);
    }
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (Dispatch(message, wParam, lParam, result)) return result;
    if (ReflectToChild(message, wParam, lParam, &result)) return result;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
    }
    return Default();
}

LRESULT CDialog::Default() {
    leftToDialogManager_ = true;
    return 0;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = static_cast<CDialog*>(FromHandle(hwnd));
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        if (!dialog || !Attach(hwnd, dialog)) return FALSE;
        dialog->hwnd_ = hwnd;
        dialog->original_ = nullptr;
        Current saved = dialog->current_;
        dialog->current_ = {message, wParam, lParam};
        BOOL focus = dialog->OnInitDialog();
        dialog->current_ = saved;
        return focus;
    }
    if (!dialog) return FALSE;

    Current saved = dialog->current_;
    bool savedLeft = dialog->leftToDialogManager_;
    dialog->current_ = {message, wParam, lParam};
    dialog->leftToDialogManager_ = false;
    LRESULT result = dialog->WindowProc(message, wParam, lParam);
    bool left = dialog->leftToDialogManager_;
    dialog->current_ = saved;
    dialog->leftToDialogManager_ = savedLeft;

    if (message == WM_NCDESTROY) {
        Detach(hwnd);
        dialog->hwnd_ = nullptr;
        dialog->PostNcDestroy();
        return FALSE;
    }
    if (left) return FALSE;
    switch (message) {
    // These answer through the procedure's own value, not DWLP_MSGRESULT.
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
    case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

void CPropertyPage::FillPage(PROPSHEETPAGEA* page, const char* title) {
    *page = {};
    page->dwSize = sizeof *page;
    page->dwFlags = title ? PSP_USETITLE : 0;
    page->hInstance = ResourceModule();
    if (Template()) {
        page->dwFlags |= PSP_DLGINDIRECT;
        page->pResource = Template();
    } else {
        page->pszTemplate = MAKEINTRESOURCEA(TemplateId());
    }
    page->pszTitle = title;
    page->pfnDlgProc = &CPropertyPage::PageProc;
    page->lParam = reinterpret_cast<LPARAM>(this);
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The sheet hands each page its page record (a copy) with the object in its lParam.
    if (message == WM_INITDIALOG) {
        const PROPSHEETPAGEA* page = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        lParam = page ? page->lParam : 0;
    }
    return DialogProc(hwnd, message, wParam, lParam);
}

void CPropertyPage::OnOK() {
    if (hwnd_) SendMessageA(GetParent(hwnd_), WM_COMMAND, IDOK, 0);
}

void CPropertyPage::OnCancel() {
    if (hwnd_) SendMessageA(GetParent(hwnd_), WM_COMMAND, IDCANCEL, 0);
}
