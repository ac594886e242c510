// The "Advanced" page, the insert-sheet prompt and the calibrate and clean flows behind both
// the page's buttons and the context menu's commands.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "shellext/Module.h"
#include "shellext/Scanner.h"
#include "shellext/ShellExt.h"
#include "shellext/UiText.h"
#include "shellext/resource.h"

namespace quarn::shellext {

namespace {

// File scope keeps pszTitle pointing at live memory after CreateAdvancedPage returns. The buffer
// is shared by the pages, which works because each call fills it with the same row.
char g_pageTitle[260];

// The settings pointer reaches the buttons in two steps: CreateAdvancedPage puts it in the page's
// lParam, and WM_INITDIALOG moves it to GWLP_USERDATA, where WM_COMMAND finds it.
INT_PTR CALLBACK AdvancedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        SetWindowLongPtrA(page, GWLP_USERDATA, sheetPage != nullptr ? sheetPage->lParam : 0);
        char text[256];
        CopyUiText(kRowCalibrate, text, sizeof(text));
        SetDlgItemTextA(page, IDC_CALIBRATE, text);
        CopyUiText(kRowClean, text, sizeof(text));
        SetDlgItemTextA(page, IDC_CLEAN, text);
        return TRUE;
    }
    // TRUE marks these messages as handled, so the default dialog processing does not act on them.
    case WM_CLOSE:
    case WM_NOTIFY:
    case WM_HSCROLL:
        return TRUE;
    case WM_COMMAND: {
        auto* settings = reinterpret_cast<STISettings*>(GetWindowLongPtrA(page, GWLP_USERDATA));
        // The notification code is checked as well as the id, because a button can send other
        // notifications than a click.
        if (LOWORD(wParam) == IDC_CALIBRATE && HIWORD(wParam) == BN_CLICKED)
            CShellExt::RunCalibration(settings, page);
        else if (LOWORD(wParam) == IDC_CLEAN && HIWORD(wParam) == BN_CLICKED)
            CShellExt::RunCleaning(settings, page);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// The caption row serves twice, as window title and as the text of the OK button, so the button
// names the action it starts. Both calls use the same buffer and must come before textRow
// overwrites it.
INT_PTR PromptProc(HWND dialog, UINT message, WPARAM wParam, int captionRow, int textRow)
{
    switch (message) {
    case WM_INITDIALOG: {
        char text[256];
        CopyUiText(kRowCancel, text, sizeof(text));
        SetDlgItemTextA(dialog, IDCANCEL, text);
        CopyUiText(captionRow, text, sizeof(text));
        SetDlgItemTextA(dialog, IDOK, text);
        SetWindowTextA(dialog, text);
        CopyUiText(textRow, text, sizeof(text));
        SetDlgItemTextA(dialog, IDC_PROMPT_TEXT, text);
        return TRUE;
    }
    case WM_COMMAND:
        // Esc and the close box arrive as IDCANCEL too. The id given to EndDialog becomes the
        // answer that RunFlow gets from DialogBoxParamA.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// A dialog procedure has a fixed signature with no room for the two rows, so this wrapper and the
// next one bind them.
INT_PTR CALLBACK CalibratePromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    return PromptProc(dialog, message, wParam, kRowCalibrate, kRowInsertCalibrationSheet);
}

INT_PTR CALLBACK CleanPromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    return PromptProc(dialog, message, wParam, kRowClean, kRowInsertCleaningSheet);
}

void ShowMessage(HWND window, int textRow, const char* caption)
{
    char text[260];
    CopyUiText(textRow, text, sizeof(text));
    MessageBoxA(window, text, caption, MB_OK);
}

enum class Operation { Calibrate, Clean };

// Runs one operation from loading the library to closing it, blocking the calling thread.
// Cancelling is not a failure: it returns S_OK just as a completed run does.
HRESULT RunFlow(Operation operation, HWND window)
{
    const bool calibrating = operation == Operation::Calibrate;
    char caption[260];
    CopyUiText(calibrating ? kRowCalibrate : kRowClean, caption, sizeof(caption));

    // The link's destructor frees the library on any way out; the interface is closed on
    // every way out after a successful open.
    ScannerLink link;
    if (!link.Load("QUARNLLD.dll")) {
        ShowMessage(window, kRowScannerNotReady, caption);
        return E_FAIL;
    }
    // Nothing was opened on this path, so the library is unloaded without CloseInterface.
    if (link.OpenInterface("Quarn") != SI_OK) {
        ShowMessage(window, kRowScannerNotReady, caption);
        link.Unload();
        return E_FAIL;
    }

    int result = SI_OK;
    // Asks again for as long as the user confirms but no sheet is present. It ends on a cancel, on
    // a failed status query, or after one attempt at the operation, whatever that attempt returns.
    for (;;) {
        const INT_PTR answer = DialogBoxParamA(ModuleInstance(), MAKEINTRESOURCEA(IDD_PROMPT), window,
                                               calibrating ? CalibratePromptProc : CleanPromptProc, 0);
        if (answer != IDOK) {
            result = SI_OK;
            break;
        }
        int32_t present = 0;
        result = link.GetPaperStatus(&present);
        if (result != SI_OK)
            break;
        if (!present)
            continue;

        // The thread is busy during the operation and handles no cursor messages, so the hourglass
        // stays. ShowCursor adjusts a counter, so the TRUE and FALSE calls must stay paired.
        HCURSOR previous = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
        ShowCursor(TRUE);
        result = calibrating ? link.Calibrate(0, nullptr) : link.Clean(nullptr);
        ShowCursor(FALSE);
        SetCursor(previous);

        // Calibration reports its outcome either way; cleaning shows no message and leaves the
        // outcome to the return value. A white-only calibration counts as success here and in the
        // final result below, so the two tests must agree.
        if (calibrating)
            ShowMessage(window,
                        (result == SI_OK || result == SI_CALIBRATED_WHITE_ONLY) ? kRowCalibrationOk
                                                                                 : kRowCalibrationFailed,
                        caption);
        break;
    }

    // The interface must be closed first, while the library that provides the call is still
    // loaded.
    link.CloseInterface();
    link.Unload();
    const bool ok = result == SI_OK || (calibrating && result == SI_CALIBRATED_WHITE_ONLY);
    return ok ? S_OK : E_FAIL;
}

}  // namespace

// The settings are not used: the operation depends on the device alone. The window becomes the
// owner of the prompt and the messages.
HRESULT CShellExt::RunCalibration(STISettings*, HWND window) { return RunFlow(Operation::Calibrate, window); }

HRESULT CShellExt::RunCleaning(STISettings*, HWND window) { return RunFlow(Operation::Clean, window); }

HRESULT CreateAdvancedPage(STISettings* settings, LPFNSVADDPROPSHEETPAGE addPage, LPARAM parameter)
{
    if (addPage == nullptr)
        return E_INVALIDARG;
    CopyUiText(kRowAdvanced, g_pageTitle, sizeof(g_pageTitle));
    PROPSHEETPAGEA page = {};
    page.dwSize = sizeof(page);
    // Without this flag the tab would show the caption of the dialog template and ignore pszTitle.
    page.dwFlags = PSP_USETITLE;
    page.hInstance = ModuleInstance();
    page.pszTemplate = MAKEINTRESOURCEA(IDD_ADVANCED);
    page.pfnDlgProc = AdvancedPageProc;
    page.pszTitle = g_pageTitle;
    // The page keeps the bare pointer, so the settings must stay alive as long as the page can
    // receive clicks.
    page.lParam = reinterpret_cast<LPARAM>(settings);
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
    if (handle == nullptr)
        return E_FAIL;
    // Success passes ownership of the handle to the sheet, which destroys the page when it closes;
    // destroying it here as well would free it twice.
    if (addPage(handle, parameter))
        return S_OK;
    // The sheet did not take the page: it is still ours to destroy.
    DestroyPropertySheetPage(handle);
    return E_FAIL;
}

}  // namespace quarn::shellext
