// The session's windows for real: message boxes captioned with the product word, the pre-scan
// check and the calibration flow with their prompts, and the progress window over each page. The
// scanning sheet is not built yet.
#pragma once

#include "twain/ds/ScannerLink.h"
#include "twain/ds/SessionUi.h"

namespace quarn::twain {

class DialogUi : public SessionUi {
public:
    explicit DialogUi(ScannerLink& link) : link_(link) {}

    void Message(HWND owner, const std::string& text, UINT flags) override;
    bool PreScanCheck(HWND parent) override;
    // From the custom capabilities: no parent window, the product word as caption.
    bool RunCalibrationFlow(Flow flow) override;
    int RunSheet(HWND, int) override { return kSheetNotBuilt; }
    ProgressWindow* OpenProgress(HWND parent, int bitsPerPixel, int width, int height) override;
    void CloseProgress(ProgressWindow* window) override;

private:
    ScannerLink& link_;
};

}  // namespace quarn::twain
