/*
 * Connects the session's window interface to the real dialogs, handing them the scanner link where
 * they need it.
 */
#include "twain/dialogs/DialogUi.h"

#include "twain/dialogs/CalibrationFlow.h"
#include "twain/dialogs/ScanProgressDlg.h"

namespace quarn::twain {

void DialogUi::Message(HWND owner, const std::string& text, UINT flags)
{
    MessageBoxA(owner, text.c_str(), "Quarn", flags);
}

// The qualified name reaches the free function; a plain one would find this member instead.
bool DialogUi::PreScanCheck(HWND parent) { return quarn::twain::PreScanCheck(link_, parent); }

bool DialogUi::RunCalibrationFlow(Flow flow)
{
    // Any flow other than CleanOnly becomes CalibrateOnly, so the two-button layout is not used
    // from here.
    const PromptKind kind = flow == Flow::CleanOnly ? PromptKind::CleanOnly : PromptKind::CalibrateOnly;
    return quarn::twain::RunCalibrationFlow(link_, nullptr, kind, PromptCaption::Product);
}

ProgressWindow* DialogUi::OpenProgress(HWND parent, int bitsPerPixel, int width, int height)
{
    return CScanProgressDlg::Create(parent, bitsPerPixel, width, height);
}

void DialogUi::CloseProgress(ProgressWindow* window)
{
    CloseScanProgress(static_cast<CScanProgressDlg*>(window));
}

}  // namespace quarn::twain
