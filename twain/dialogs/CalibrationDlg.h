// The modal prompt before a calibration or cleaning run, in one of three layouts: calibrate or
// clean (325), calibrate only (326), clean only (327). Its run ends with the button pressed:
// IDC_CALIBRATE, IDC_CLEAN or IDCANCEL.
#pragma once

#include "twain/framework/Dialog.h"

class CCalibrationDlg : public CDialog {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    // The caption is not copied; null keeps the template's title.
    CCalibrationDlg(HWND parent, UINT templateId, const char* caption)
        : CDialog(templateId, parent), caption_(caption) {}

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCalibrate(WPARAM, LPARAM);
    LRESULT OnClean(WPARAM, LPARAM);

private:
    const char* caption_;
};
