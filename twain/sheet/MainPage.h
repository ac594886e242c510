// The sheet's custom-settings page: edits the session's current settings in place, control by
// control (colour mode, resolution, scan size, filter, invert, end-of-page detection, five tone
// sliders), shows the preview with its crop frame and rulers, the paper lamp and the free disk
// space, and runs the low-resolution preview scan.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "twain/framework/Dialog.h"
#include "twain/sheet/PreviewWnd.h"
#include "twain/sheet/SheetHost.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

// "Free disk space: 12.50 MB" (or GB from 1024 MB on, "xxx" when it could not be read).
std::string FormatFreeSpace(const char* label, bool known, uint64_t bytesAvailable);

class CMainPage : public CPropertyPage {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 305, kLampTimer = 1, kLampPeriodMs = 333 };
    explicit CMainPage(SheetHost& host);
    ~CMainPage() override;

    void UpdateFreeSpace();
    void UpdateControls();
    // The preview scan into previewPath (through a "PRV" file beside it).
    void PreviewScan(int language, const std::string& previewPath);

    CPreviewWnd& Preview() { return preview_; }
    bool PreviewScanRunning() const { return previewRunning_; }
    // What the last handled slider notification was (the same pair again is not handled).
    static void ForgetLastSlider();

protected:
    BOOL OnInitDialog() override;

    LRESULT OnMode(WPARAM, LPARAM);
    LRESULT OnSides(WPARAM, LPARAM);
    LRESULT OnResolution(WPARAM, LPARAM);
    LRESULT OnScanSize(WPARAM, LPARAM);
    LRESULT OnFilter(WPARAM, LPARAM);
    LRESULT OnInvert(WPARAM, LPARAM);
    LRESULT OnDetectEop(WPARAM, LPARAM);
    LRESULT OnHScroll(WPARAM, LPARAM);
    LRESULT OnZoomMode(WPARAM, LPARAM);
    LRESULT OnRangeMode(WPARAM, LPARAM);
    LRESULT OnUnits(WPARAM, LPARAM);
    LRESULT OnReset(WPARAM, LPARAM);
    LRESULT OnPreview(WPARAM, LPARAM);
    LRESULT OnScan(WPARAM, LPARAM);
    LRESULT OnCalibrate(WPARAM, LPARAM);
    LRESULT OnFrameChanged(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

private:
    ScanSettings& S() { return host_.Settings(); }
    void SetSlider(int id, int position);
    void WriteReadout(int sliderId, int value);
    void SelectPaperSizeOfFrame();
    void Tell(int row, UINT flags);

    SheetHost& host_;
    CPreviewWnd preview_;
    CIndicatorStatic lamp_;
    CRulerCtrl hRuler_, vRuler_;
    bool previewRunning_ = false;
};

}  // namespace quarn::twain
