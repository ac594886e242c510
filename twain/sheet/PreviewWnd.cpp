// Placeholder until the preview lands: a window that draws nothing and keeps no image.
#include "twain/sheet/PreviewWnd.h"

namespace quarn::twain {

CPreviewWnd::CPreviewWnd(ScanSettings* settings) : settings_(settings) {}
CPreviewWnd::~CPreviewWnd() = default;

bool CPreviewWnd::CreatePreview(HWND parent, const RECT& rect)
{
    return Create(0, "pvfm", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, rect, parent, kWindowId);
}

void CPreviewWnd::AttachRulers(CRulerCtrl*, CRulerCtrl*, HWND, HWND, HWND, HWND) {}
void CPreviewWnd::UpdateLayout() {}
void CPreviewWnd::Refresh(int) {}
void CPreviewWnd::SetMode(int mode) { mode_ = mode; }
void CPreviewWnd::SetUnits(int) {}
void CPreviewWnd::Zoom(int) {}
void CPreviewWnd::LoadPreview() {}
void CPreviewWnd::FrameToTracker() {}
void CPreviewWnd::TrackerToFrame() {}
void CPreviewWnd::UpdateSizeReadouts() {}
std::string CPreviewWnd::PreviewPath() { return "QUARN.bmp"; }

}  // namespace quarn::twain
