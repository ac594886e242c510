// The custom-settings page's preview: the last preview scan of the page, rendered through the
// current tone settings over the scanner's whole page area, with the crop frame drawn, moved and
// resized by mouse (range mode) or zoomed and panned (zoom mode). The frame lives in the session's
// settings; every change is told to the parent as WM_COMMAND 1047.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "twain/framework/RectTracker.h"
#include "twain/framework/Window.h"
#include "twain/image/Dib.h"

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
    // The page area the client shows at zoom 1, in 1/100 inch.
    enum { kPageWidth = 864, kPageHeight = 1400 };
    // The paper-size menu's item ids: 1024 + name index.
    enum { kFirstSizeCommand = 1024, kLastSizeCommand = 1064 };
    // Zoom mode's cursor.
    enum { kZoomCursorId = 106 };
    enum { kTrackerStyle = CRectTracker::kDottedLine | CRectTracker::kResizeInside, kHandleSize = 6 };
    // A frame narrower or shorter than this (1/100 inch) after a mouse action is refused.
    enum { kMinimumFrame = 50 };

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

    // The paper-size menu: the eight size names in the language, ids kFirstSizeCommand + i.
    static HMENU BuildPaperSizeMenu(int language);

    // The image through the tone table into the display copy; Draw into the off-screen surface.
    void RenderPreview();
    void Draw();

protected:
    // The file LoadPreview reads (PreviewPath; a test reads a fixture).
    virtual std::string PreviewFile() const { return PreviewPath(); }

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
    LRESULT OnRButtonDblClk(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnSizeCommand(WPARAM wParam, LPARAM lParam);
    QUARN_DECLARE_MESSAGE_MAP()

    void DrawGrid(HDC dc, int imageWidth, int imageHeight);
    void DrawBorder(HDC dc);
    void DrawFrame(HDC dc);

    struct SavedFrame {
        short top, bottom, right, left;
    };
    void SaveFrame();
    void RestoreFrame();
    bool FrameTooSmall() const;
    void NotifyFrameChanged();
    void EndNewFrame(int x, int y);
    void Scroll(int bar, int request, int thumb);
    void UpdateRulers();
    void InvalidateAll(bool erase);
    void FreeDisplayCopy();
    void FreeSurface();
    // The image's size in 1/100 inch at its own resolution.
    int ImageDpi() const;
    int ImageWidthHundredths() const;
    int ImageHeightHundredths() const;

    ScanSettings* settings_;
    int mode_ = 0;
    int zoom_ = 1;
    bool imageLoaded_ = false;

    CDib image_;
    const uint8_t* sourcePixels_ = nullptr;  // the image's DIB section, not owned
    int imageWidth_ = 0, imageHeight_ = 0;   // pixels; the height as its absolute value
    bool topDown_ = false;
    std::vector<uint8_t> display_;  // 24-bit bottom-up rows after the tone table
    struct {
        BITMAPINFOHEADER header;
        DWORD spare;
    } displayHeader_ = {};
    bool graySource_ = false;

    HDC memoryDc_ = nullptr;
    HBITMAP memoryBitmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;

    CRectTracker tracker_;
    int scrollX_ = 0, scrollY_ = 0;  // 1/100 inch of the page, unzoomed
    int units_ = -1;
    int clientWidth_ = 0, clientHeight_ = 0;
    RECT drag_ = {};  // client pixels of a frame being drawn
    bool drawingNewFrame_ = false;
    SavedFrame saved_ = {};
    HCURSOR classCursor_ = nullptr;  // the arrow in range mode, the zoom cursor in zoom mode

    CRulerCtrl* horizontalRuler_ = nullptr;
    CRulerCtrl* verticalRuler_ = nullptr;
    HWND unitsButton_ = nullptr;
    HWND widthReadout_ = nullptr;
    HWND heightReadout_ = nullptr;
    HWND imageSizeReadout_ = nullptr;
};

}  // namespace quarn::twain
