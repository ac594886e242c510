/*
 * Leads the user from a prompt through the paper check to the scanner call, then reports how a
 * calibration went. PreScanCheck reuses the same flow when the scanner asks for calibration, and
 * afterwards makes sure of the page itself. Declining at a decisive question makes either function
 * answer false.
 */
#include "twain/dialogs/CalibrationFlow.h"

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/CalibrationDlg.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/framework/Gdi.h"
#include "twain/settings/Settings.h"

namespace quarn::twain {

namespace {

const char kProduct[] = "Quarn";

const char* Text(int row)
{
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

int Ask(HWND parent, int row, const char* caption, UINT flags) { return MessageBoxA(parent, Text(row), caption, flags); }

}  // namespace

bool RunCalibrationFlow(ScannerLink& link, HWND parent, PromptKind kind, PromptCaption captionChoice)
{
    const UINT layout = kind == PromptKind::CalibrateOnly ? IDD_CALIBRATE_ONLY
                        : kind == PromptKind::CleanOnly   ? IDD_CLEAN_ONLY
                                                          : IDD_CALIBRATE_OR_CLEAN;
    const char* caption = captionChoice == PromptCaption::Product ? kProduct : Text(22);

    // A result of -1 is treated like Cancel: neither action branch below matches it, so the flow
    // answers false.
    INT_PTR r = CCalibrationDlg(parent, layout, caption).DoModal();
    if (r != IDCANCEL && r != -1 && !link.IsPaperOn()) {
        Ask(parent, r == IDC_CLEAN ? 28 : 26, caption, MB_OK);
        // The second prompt replaces the first answer, so a user who switches from calibrate to
        // clean here gets the cleaning.
        r = CCalibrationDlg(parent, layout, caption).DoModal();
        // With the paper still missing, only an explicit Yes goes on. No is the default button,
        // and any other answer becomes a cancel.
        if (r != IDCANCEL && r != -1 && !link.IsPaperOn() &&
            Ask(parent, 2, caption, MB_YESNO | MB_DEFBUTTON2) != IDYES)
            r = IDCANCEL;
    }

    if (r == IDC_CALIBRATE) {
        // Busy from the scanner call until its message has been answered.
        CWaitCursor busy;
        switch (link.CalibrateScanner()) {
        case 0:
            Ask(parent, 3, caption, MB_ICONHAND);
            return false;
        case 2:
            Ask(parent, 4, caption, MB_ICONASTERISK);
            return true;
        default:
            Ask(parent, 0, caption, MB_ICONASTERISK);
            return true;
        }
    }
    if (r == IDC_CLEAN) {
        CWaitCursor busy;
        link.Clean();  // the cycle's own answer is not reported
        return true;
    }
    return false;
}

bool PreScanCheck(ScannerLink& link, HWND parent)
{
    if (link.IsCalibrationNeeded() &&
        !RunCalibrationFlow(link, parent, PromptKind::CalibrateOnly, PromptCaption::CalibrationPage))
        return false;
    // Up to two questions: a page inserted before OK on the first skips the second, while a page
    // still missing needs a Yes.
    if (!link.IsPaperOn()) {
        if (Ask(parent, 1, kProduct, MB_OKCANCEL) != IDOK) return false;
        if (!link.IsPaperOn() && Ask(parent, 2, kProduct, MB_YESNO | MB_DEFBUTTON2) != IDYES) return false;
    }
    return true;
}

}  // namespace quarn::twain
