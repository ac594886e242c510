/*
 * Fills the prompt with texts in the current language and turns its two action buttons into the
 * modal result. Each button handler ends the dialog with its own control id, so the caller tells
 * the choice by comparing ids.
 */
#include "twain/dialogs/CalibrationDlg.h"

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/settings/Settings.h"

QUARN_MESSAGE_MAP(CCalibrationDlg, CDialog,
                  {WM_COMMAND, IDC_CALIBRATE, BN_CLICKED, Handler(&CCalibrationDlg::OnCalibrate)},
                  {WM_COMMAND, IDC_CLEAN, BN_CLICKED, Handler(&CCalibrationDlg::OnClean)})

BOOL CCalibrationDlg::OnInitDialog()
{
    if (caption_) SetWindowTextA(hwnd_, caption_);
    // Every layout gets every text; the hidden controls keep theirs unseen.
    static const struct {
        int id, row;
    } kTexts[] = {{IDCANCEL, 20},
                  {IDC_CALIBRATION_NEEDED_TEXT, 23},
                  {IDC_CALIBRATION_TEXT, 26},
                  {IDC_CLEANING_TEXT, 28},
                  {IDC_CALIBRATE, 29},
                  {IDC_CLEAN, 30}};
    const int language = GetCurrentLanguage();
    for (const auto& t : kTexts) {
        // The row may have no text in this language and then yields null; the control is blanked
        // instead of keeping the template's wording.
        const char* text = LocalizedText(language, t.row);
        SetItemText(t.id, text ? text : "");
    }
    return TRUE;
}

LRESULT CCalibrationDlg::OnCalibrate(WPARAM, LPARAM)
{
    EndDialog(IDC_CALIBRATE);
    return 0;
}

LRESULT CCalibrationDlg::OnClean(WPARAM, LPARAM)
{
    EndDialog(IDC_CLEAN);
    return 0;
}
