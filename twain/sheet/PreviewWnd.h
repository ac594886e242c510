// The custom-settings page's preview: the last preview scan of the page, rendered through the
// current tone settings over the scanner's whole page area, with the crop frame drawn, moved and
// resized by mouse (range mode) or zoomed and panned (zoom mode). The frame lives in the session's
// settings; every change is told to the parent as WM_COMMAND 1047.
#pragma once

#include <windows.h>

#include <string>

#include "core/api/QuarnIO.h"
#include "twain/framework/Window.h"

class CRulerCtrl;

namespace quarn::twain {

class CPreviewWnd : public CWindow {
public:
    // What Refresh is told changed.
    enum RefreshKind {
        kModeOrInvert = 1,
        kResolution = 2,
        kTone = 3,
        kReset = 5,
        kFrame = 6,
        kPreviewFile = 7,
        kRepaint = 8,
    };
    enum { kFrameChangedCommand = 1047, kWindowId = 1051 };

    // The frame and the tone values are read from and written to settings (not owned).
    explicit CPreviewWnd(ScanSettings* settings);
    ~CPreviewWnd() override;

    // Child window with both scroll bars over rect (parent client coordinates), text "pvfm".
    bool CreatePreview(HWND parent, const RECT& rect);

    void AttachRulers(CRulerCtrl* horizontal, CRulerCtrl* vertical, HWND unitsButton, HWND widthReadout,
                      HWND heightReadout, HWND imageSizeReadout);
    void UpdateLayout();
    void Refresh(int kind);
    void SetMode(int mode);    // 0 zoom, 1 range
    void SetUnits(int units);  // 0 centimetres, 1 inches
    void Zoom(int step);
    void LoadPreview();
    void FrameToTracker();
    void TrackerToFrame();
    void UpdateSizeReadouts();

    int Mode() const { return mode_; }
    int ZoomFactor() const { return zoom_; }
    bool ImageLoaded() const { return imageLoaded_; }

    // "QUARN.bmp" in the per-user data folder (the module's folder when there is none).
    static std::string PreviewPath();

protected:
    ScanSettings* settings_;
    int mode_ = 0;
    int zoom_ = 1;
    bool imageLoaded_ = false;
};

}  // namespace quarn::twain
