// The windows a session shows, behind one seam: message boxes, the pre-scan checks and the
// calibration flow, the scanning sheet and the progress window. The data source's own windows come
// with the dialogs; until then, and in tests, an implementation without windows stands in.
#pragma once

#include <windows.h>

#include <string>

namespace quarn::twain {

class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // False when the user cancelled.
    virtual bool UpdateProgress(const void* rows, int lines) = 0;
};

class SessionUi {
public:
    enum class Flow { CalibrateOnly, CleanOnly };
    // The sheet's answer: -1 cancelled, 1000 scan, 1000 + i scan with preset i, 1210..1215 rebuild.
    static constexpr int kSheetNotBuilt = -1000;

    virtual ~SessionUi() = default;
    virtual void Message(HWND owner, const std::string& text, UINT flags) = 0;
    // True when the scan may go on (a calibration asked for and done, paper there).
    virtual bool PreScanCheck(HWND parent) = 0;
    virtual bool RunCalibrationFlow(Flow flow) = 0;
    virtual int RunSheet(HWND parent, int firstPage) = 0;
    // A progress window over parent for a page of the given shape, or null for none.
    virtual ProgressWindow* OpenProgress(HWND parent, int bitsPerPixel, int width, int height) = 0;
    virtual void CloseProgress(ProgressWindow* window) = 0;
};

// No windows: messages go to the debugger output, checks pass, no calibration flow, no sheet,
// no progress window.
class WindowlessUi : public SessionUi {
public:
    void Message(HWND owner, const std::string& text, UINT flags) override;
    bool PreScanCheck(HWND parent) override { return true; }
    bool RunCalibrationFlow(Flow flow) override { return false; }
    int RunSheet(HWND parent, int firstPage) override { return kSheetNotBuilt; }
    ProgressWindow* OpenProgress(HWND, int, int, int) override { return nullptr; }
    void CloseProgress(ProgressWindow*) override {}
};

}  // namespace quarn::twain
