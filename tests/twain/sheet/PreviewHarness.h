// The preview on a real window for tests and pictures: a parent that counts the frame-changed
// commands, the preview reading a fixture file, rulers and readouts beside it.
#pragma once

#include <windows.h>

#include <string>

#include "tests/twain/sheet/Pump.h"
#include "twain/framework/Window.h"
#include "twain/sheet/PreviewWnd.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain::test {

// Colour at 300 dpi with the plain tone values, framed as given (1/100 inch).
inline ScanSettings FramedSettings(int top, int left, int bottom, int right)
{
    ScanSettings s = {};
    s.mode = 4;
    s.dpi = 300;
    s.gammaCode = 10;
    s.highlight = 255;
    s.top = int16_t(top);
    s.left = int16_t(left);
    s.bottom = int16_t(bottom);
    s.right = int16_t(right);
    return s;
}

class TestPreview : public CPreviewWnd {
public:
    using CPreviewWnd::CPreviewWnd;
    std::string file;

    using CPreviewWnd::clientHeight_;
    using CPreviewWnd::clientWidth_;
    using CPreviewWnd::display_;
    using CPreviewWnd::drag_;
    using CPreviewWnd::DrawFrame;
    using CPreviewWnd::graySource_;
    using CPreviewWnd::scrollX_;
    using CPreviewWnd::scrollY_;
    using CPreviewWnd::tracker_;
    using CPreviewWnd::units_;

protected:
    std::string PreviewFile() const override { return file; }
};

class FrameParent : public CWindow {
public:
    int frameCommands = 0;

protected:
    LRESULT OnFrameChanged(WPARAM, LPARAM)
    {
        ++frameCommands;
        return 0;
    }
    QUARN_DECLARE_MESSAGE_MAP()
};

// Included by one source of each program.
QUARN_MESSAGE_MAP(FrameParent, CWindow,
                  {WM_COMMAND, CPreviewWnd::kFrameChangedCommand, 0, Handler(&FrameParent::OnFrameChanged)})

// A top-level parent with the preview (client width x height), the two rulers and the units
// button and readouts, all on the screen.
class PreviewStage {
public:
    PreviewStage(ScanSettings* settings, const std::string& file, int width = 216, int height = 350)
        : preview(settings)
    {
        preview.file = file;
        const RECT frame = {40, 40, 40 + width + 160, 40 + height + 120};
        parent.Create(WS_EX_TOOLWINDOW, "preview", WS_POPUP | WS_VISIBLE, frame, nullptr, 0);
        const RECT place = {20, 20, 20 + width, 20 + height};
        preview.CreatePreview(parent, place);
        units = CreateWindowExA(0, "BUTTON", "Unit", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, parent, nullptr, nullptr,
                                nullptr);
        HWND h = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 20, 0, width, 20, parent, nullptr, nullptr,
                                 nullptr);
        HWND v = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 20, 20, height, parent, nullptr, nullptr,
                                 nullptr);
        horizontal.SubclassWindow(h);
        vertical.SubclassWindow(v);
        for (HWND* r : {&widthText, &heightText, &sizeText}) {
            const int i = int(r - &widthText);
            *r = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 20 + width + 8, 20 + 24 * i, 140, 20, parent,
                                 nullptr, nullptr, nullptr);
        }
        for (HWND w : {units, widthText, heightText, sizeText})
            SendMessageA(w, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // As the main page sets it up.
        preview.AttachRulers(&horizontal, &vertical, units, widthText, heightText, sizeText);
        preview.Refresh(CPreviewWnd::kFrame);
        preview.UpdateLayout();
        preview.SetMode(1);
        preview.SetUnits(1);
        UpdateWindow(parent);
        Pump();
    }
    ~PreviewStage()
    {
        ClipCursor(nullptr);
        if (GetCapture()) ReleaseCapture();
        DestroyWindow(parent);
    }
    PreviewStage(const PreviewStage&) = delete;
    PreviewStage& operator=(const PreviewStage&) = delete;

    static std::string Text(HWND w)
    {
        char text[512] = {};
        GetWindowTextA(w, text, sizeof text);
        return text;
    }

    TestPreview preview;
    FrameParent parent;
    CRulerCtrl horizontal, vertical;
    HWND units = nullptr, widthText = nullptr, heightText = nullptr, sizeText = nullptr;
};

}  // namespace quarn::twain::test
