/*
 * Shows the preview bitmap with the scan frame over it and lets the mouse zoom, scroll, or draw
 * and move the frame. LoadPreview keeps the source pixels, RenderPreview turns them into an
 * adjusted 24-bit copy, Draw composes that copy with grid and border in a memory bitmap, and
 * OnPaint copies the bitmap out and draws the frame on top. The frame lives in the caller's
 * ScanSettings in hundredths of an inch; tracker_ and drag_ hold it in client pixels. Mouse edits
 * are written straight into those settings and then announced to the parent. UpdateLayout must run
 * once the window has its size, since the scaling depends on it.
 */
#include "twain/sheet/PreviewWnd.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "client/page/PageLayer.h"
#include "twain/framework/App.h"
#include "twain/framework/Gdi.h"
#include "twain/image/ImageHelpers.h"
#include "twain/settings/Settings.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

namespace {

const COLORREF kBackground = 0xCCCCCC;
const COLORREF kGridColour = 0xE0E0E0;
const COLORREF kShadowColour = 0x808080;
const COLORREF kFrameColour = 0x0000FF;  // red
// Text rows of the readouts.
const int kRowImageSize = 15, kRowWidth = 16, kRowHeight = 17;
// A preview's sides beyond this many pixels are not a preview; the arithmetic below stays in range.
const int kMaxPreviewSide = 1 << 20;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

std::string Row(int row) {
    std::string text;
    GetLocalizedString(GetCurrentLanguage(), row, text);
    return text;
}

}  // namespace

QUARN_MESSAGE_MAP(CPreviewWnd, CWindow,
                  {WM_CREATE, 0, 0, Handler(&CPreviewWnd::OnCreate)},
                  {WM_DESTROY, 0, 0, Handler(&CPreviewWnd::OnDestroy)},
                  {WM_PAINT, 0, 0, Handler(&CPreviewWnd::OnPaint)},
                  {WM_LBUTTONDOWN, 0, 0, Handler(&CPreviewWnd::OnLButtonDown)},
                  {WM_MOUSEMOVE, 0, 0, Handler(&CPreviewWnd::OnMouseMove)},
                  {WM_LBUTTONUP, 0, 0, Handler(&CPreviewWnd::OnLButtonUp)},
                  {WM_RBUTTONDOWN, 0, 0, Handler(&CPreviewWnd::OnRButtonDown)},
                  {WM_LBUTTONDBLCLK, 0, 0, Handler(&CPreviewWnd::OnLButtonDblClk)},
                  {WM_RBUTTONDBLCLK, 0, 0, Handler(&CPreviewWnd::OnRButtonDblClk)},
                  {WM_HSCROLL, 0, 0, Handler(&CPreviewWnd::OnHScroll)},
                  {WM_VSCROLL, 0, 0, Handler(&CPreviewWnd::OnVScroll)},
                  {WM_SETCURSOR, 0, 0, Handler(&CPreviewWnd::OnSetCursor)},
                  {WM_CAPTURECHANGED, 0, 0, Handler(&CPreviewWnd::OnCaptureChanged)},
                  {WM_COMMAND, kAnyId, 0, Handler(&CPreviewWnd::OnSizeCommand)})

CPreviewWnd::CPreviewWnd(ScanSettings* settings) : settings_(settings) {
    tracker_.SetStyle(kTrackerStyle);
    tracker_.SetHandleSize(kHandleSize);
    classCursor_ = LoadCursor(nullptr, IDC_ARROW);
}

// The window goes first, while the members its WM_DESTROY handler uses still exist. FreeSurface
// then finds nothing left to do, or cleans up if no window was there.
CPreviewWnd::~CPreviewWnd() {
    if (hwnd_) DestroyWindow();
    FreeSurface();
    FreeDisplayCopy();
}

// WM_CREATE is handled inside Create, so the preview file has already been read when this returns.
bool CPreviewWnd::CreatePreview(HWND parent, const RECT& rect) {
    return Create(0, "pvfm", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, rect, parent, kWindowId);
}

// Any of these may be null; each use tests its pointer or handle first. The rulers are only
// pointed to, so they must outlive their use here.
void CPreviewWnd::AttachRulers(CRulerCtrl* horizontal, CRulerCtrl* vertical, HWND unitsButton, HWND widthReadout,
                               HWND heightReadout, HWND imageSizeReadout) {
    horizontalRuler_ = horizontal;
    verticalRuler_ = vertical;
    unitsButton_ = unitsButton;
    widthReadout_ = widthReadout;
    heightReadout_ = heightReadout;
    imageSizeReadout_ = imageSizeReadout;
    UpdateRulers();
}

void CPreviewWnd::UpdateRulers() {
    // Until the units are set the rulers keep inches, their own first choice.
    const int units = units_ == 0 ? 0 : 1;
    for (CRulerCtrl* ruler : {horizontalRuler_, verticalRuler_}) {
        if (ruler) ruler->SetRange(units, short(zoom_), short(scrollX_), short(scrollY_));
    }
}

// Records the client size that all conversions between pixels and hundredths divide or multiply
// by, then moves the tracker to match. Call it again whenever the window changes size, or clicks
// will be tested against the old rectangle.
void CPreviewWnd::UpdateLayout() {
    if (!hwnd_) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    clientWidth_ = client.right - client.left;
    clientHeight_ = client.bottom - client.top;
    FrameToTracker();
    tracker_.SetStyle(kTrackerStyle);
    tracker_.SetHandleSize(kHandleSize);
}

void CPreviewWnd::InvalidateAll(bool erase) {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, erase ? TRUE : FALSE);
}

// Each kind does only the work its change needs. Draw is called when the composed pixels change; a
// new frame needs just a repaint, because OnPaint draws the frame outside the memory bitmap. A new
// resolution alters only the calculated image size, so nothing is repainted.
void CPreviewWnd::Refresh(int kind) {
    switch (kind) {
    case kModeOrInvert:
        UpdateSizeReadouts();
        Draw();
        InvalidateAll(false);
        break;
    case kResolution:
        UpdateSizeReadouts();
        break;
    case kTone:
        Draw();
        InvalidateAll(false);
        break;
    case kReset:
        UpdateSizeReadouts();
        Draw();
        FrameToTracker();
        InvalidateAll(false);
        break;
    case kFrame:
        UpdateSizeReadouts();
        FrameToTracker();
        InvalidateAll(false);
        break;
    case kPreviewFile:
        if (hwnd_) {
            SetScrollRange(hwnd_, SB_HORZ, 0, 0, TRUE);
            SetScrollRange(hwnd_, SB_VERT, 0, 0, TRUE);
        }
        // Zoom and scroll are reset before the load, as the old position may lie outside the new
        // picture.
        zoom_ = 1;
        scrollX_ = scrollY_ = 0;
        UpdateRulers();
        LoadPreview();
        UpdateSizeReadouts();
        Draw();
        InvalidateAll(false);
        break;
    case kRepaint:
        InvalidateAll(false);
        break;
    default:
        break;
    }
}

// Mode 0 turns the mouse buttons into zoom in and zoom out. Mode 1 lets them edit the frame and
// open the paper size menu; in any other mode they do nothing. The cursor chosen here is applied
// later by OnSetCursor.
void CPreviewWnd::SetMode(int mode) {
    mode_ = mode;
    if (mode == 0) {
        HCURSOR zoom = LoadCursor(ResourceModule(), MAKEINTRESOURCE(kZoomCursorId));
        classCursor_ = zoom ? zoom : LoadCursor(nullptr, IDC_CROSS);
        return;
    }
    classCursor_ = LoadCursor(nullptr, IDC_ARROW);
    // Range mode always works at zoom 1: from 2 one step down redraws the whole view.
    zoom_ = 2;
    Zoom(-1);
}

// Value 0 shows centimetres in the readouts and 1 shows inches. The settings stay in hundredths of
// an inch, so switching units converts nothing that is stored.
void CPreviewWnd::SetUnits(int units) {
    if (units == units_) return;
    units_ = units;
    if (unitsButton_) SetWindowTextA(unitsButton_, units_ == 1 ? "In" : "Cm");
    UpdateRulers();
    UpdateSizeReadouts();
}

// The floor of 30 also covers a file that reports 0 dpi, which would otherwise be a zero divisor
// in the size calculations.
int CPreviewWnd::ImageDpi() const {
    const int dpi = image_.GetDpi();
    return dpi < 30 ? 30 : dpi;
}

int CPreviewWnd::ImageWidthHundredths() const { return int(int64_t(imageWidth_) * 100 / ImageDpi()); }

int CPreviewWnd::ImageHeightHundredths() const { return int(int64_t(imageHeight_) * 100 / ImageDpi()); }

// Moves the zoom by step within 1 to 4 and keeps the scrolled place as closely as whole scroll
// steps allow. With no image the view goes back to zoom 1 and the scroll ranges to zero, which
// hides the bars.
void CPreviewWnd::Zoom(int step) {
    if (!imageLoaded_) {
        zoom_ = 1;
        if (hwnd_) {
            SetScrollRange(hwnd_, SB_HORZ, 0, 0, TRUE);
            SetScrollRange(hwnd_, SB_VERT, 0, 0, TRUE);
        }
        scrollX_ = scrollY_ = 0;
    } else {
        const int zoom = Clamp(zoom_ + step, 1, 4);
        if (zoom == zoom_) return;
        zoom_ = zoom;
        // One scroll step is 50 zoomed hundredths, so the limit is how many such steps the
        // enlarged image reaches beyond the page. An image smaller than the page gives a negative
        // number, which becomes 0.
        const int hMax = std::max(0, int((double(zoom_) * ImageWidthHundredths() - kPageWidth) / 50.0));
        const int vMax = std::max(0, int((double(zoom_) * ImageHeightHundredths() - kPageHeight) / 50.0));
        const int hPos = std::min(hMax, scrollX_ * zoom_ / 50);
        const int vPos = std::min(vMax, scrollY_ * zoom_ / 50);
        if (hwnd_) {
            SetScrollRange(hwnd_, SB_HORZ, 0, hMax, FALSE);
            SetScrollPos(hwnd_, SB_HORZ, hPos, TRUE);
            SetScrollRange(hwnd_, SB_VERT, 0, vMax, FALSE);
            SetScrollPos(hwnd_, SB_VERT, vPos, TRUE);
        }
        // The offset is recomputed from the whole step so that bar and picture agree. Going from
        // zoom 2 at offset 75 to zoom 3 gives step 75 * 3 / 50 = 4, if the limit allows it, and
        // offset 4 * 50 / 3 = 66.
        scrollX_ = hPos * 50 / zoom_;
        scrollY_ = vPos * 50 / zoom_;
    }
    UpdateRulers();
    Draw();
    InvalidateAll(false);
}

std::string CPreviewWnd::PreviewPath() {
    std::string folder;
    if (!GetUserDataFolder(folder)) GetModuleDirectory(folder);
    // The file name is appended directly, so the folder text has to end with its separator.
    return folder + "QUARN.bmp";
}

void CPreviewWnd::FreeDisplayCopy() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(display_);
    sourcePixels_ = nullptr;
    imageWidth_ = imageHeight_ = 0;
}

void CPreviewWnd::LoadPreview() {
    // The old state is dropped before anything can fail, so every early return below leaves a
    // consistent "no image". It also clears sourcePixels_ before image_ loads again, since that
    // pointer refers to memory held by image_.
    FreeDisplayCopy();
    imageLoaded_ = false;
    graySource_ = false;
    const std::string path = PreviewFile();
    if (!image_.Load(path.c_str())) return;
    const BITMAPINFOHEADER* info = image_.InfoHeader();
    // The pixels are read as 24-bit colour or 8-bit gray rows of the header's size: a file of any
    // other depth, or one whose rows end before the header says, is no preview.
    const bool gray = image_.IsGray();
    const int bits = gray ? 8 : 24;
    const int64_t width = info->biWidth;
    const int64_t height = info->biHeight < 0 ? -int64_t(info->biHeight) : int64_t(info->biHeight);
    if ((info->biBitCount != 24 && !gray) || width < 1 || height < 1 || width > kMaxPreviewSide ||
        height > kMaxPreviewSide) {
        image_.Free();
        return;
    }
    // Computed in 64 bits: at the largest allowed sides a 24-bit image needs more than 32 bits for
    // its byte count, and a wrapped value would pass the size test below.
    const uint64_t rows = uint64_t(DibStride(bits, int(width))) * uint64_t(height);
    const BITMAPFILEHEADER& file = image_.FileHeader();
    if (file.bfSize == 0xFFFFFFFFu || uint64_t(file.bfSize) < uint64_t(file.bfOffBits) + rows) {
        image_.Free();
        return;
    }
    imageWidth_ = int(width);
    imageHeight_ = int(height);
    // Draw divides by both of these sizes. A picture 2 pixels wide at 300 dpi gives 200 / 300 = 0
    // and must be refused here.
    if (ImageWidthHundredths() < 1 || ImageHeightHundredths() < 1) {  // nothing of it would show
        image_.Free();
        FreeDisplayCopy();
        return;
    }
    {
        CClientDc dc(hwnd_);
        if (!image_.GetBitmap(dc) || !image_.Bits()) {
            image_.Free();
            FreeDisplayCopy();
            return;
        }
    }
    sourcePixels_ = static_cast<const uint8_t*>(image_.Bits());
    try {
        display_.assign(size_t(DibStride(24, imageWidth_)) * size_t(imageHeight_), 0);
    } catch (const std::bad_alloc&) {
        image_.Free();
        FreeDisplayCopy();
        return;
    }
    std::memcpy(&displayHeader_, info, sizeof displayHeader_);
    // The copy is always bottom-up 24-bit rows.
    topDown_ = info->biHeight < 0;
    // A positive height marks the rows as bottom-up, which is how RenderPreview writes them even
    // when the source is top-down. A size of 0 is allowed for uncompressed rows and saves
    // recalculating it.
    displayHeader_.header.biHeight = imageHeight_;
    displayHeader_.header.biSizeImage = 0;
    if (gray) {
        displayHeader_.header.biBitCount = 24;
        displayHeader_.header.biCompression = BI_RGB;
        displayHeader_.header.biClrUsed = 0;
        displayHeader_.header.biClrImportant = 0;
    }
    graySource_ = gray;
    // Set last, because Zoom, Draw and RenderPreview take it to mean that the pixels, the copy and
    // its header are all ready.
    imageLoaded_ = true;
}

// Maps the whole page onto the whole client area, without zoom or scroll: an edge at half of
// kPageWidth lands at half the client width.
void CPreviewWnd::FrameToTracker() {
    if (!settings_) return;
    RECT r;
    r.left = settings_->left * clientWidth_ / kPageWidth;
    r.top = settings_->top * clientHeight_ / kPageHeight;
    r.right = settings_->right * clientWidth_ / kPageWidth;
    r.bottom = settings_->bottom * clientHeight_ / kPageHeight;
    tracker_.SetRect(r);
}

// Sorting the corners lets a drag run in any direction and still leaves left before right and top
// before bottom. Adding half the divisor rounds to the nearest hundredth, so an exact 127.6 is
// stored as 128 and not 127. Clamping keeps points outside the page on its edge. The early return
// also prevents division by zero before the client size is known.
void CPreviewWnd::TrackerToFrame() {
    if (!settings_ || clientWidth_ <= 0 || clientHeight_ <= 0) return;
    const int x1 = std::min(drag_.left, drag_.right), x2 = std::max(drag_.left, drag_.right);
    const int y1 = std::min(drag_.top, drag_.bottom), y2 = std::max(drag_.top, drag_.bottom);
    const int w = clientWidth_, h = clientHeight_;
    settings_->left = int16_t(Clamp((x1 * kPageWidth + w / 2) / w, 0, kPageWidth));
    settings_->right = int16_t(Clamp((x2 * kPageWidth + w / 2) / w, 0, kPageWidth));
    settings_->top = int16_t(Clamp((y1 * kPageHeight + h / 2) / h, 0, kPageHeight));
    settings_->bottom = int16_t(Clamp((y2 * kPageHeight + h / 2) / h, 0, kPageHeight));
}

// A frame 850 wide reads 8.5 in, or 21.6 cm after the factor 2.54. Each readout window is optional
// and is skipped when null.
void CPreviewWnd::UpdateSizeReadouts() {
    if (!settings_) return;
    const bool cm = units_ == 0;
    const double scale = cm ? 2.54 : 1.0;
    const char* unit = cm ? "cm" : "in";
    const double width = (settings_->right - settings_->left) / 100.0 * scale;
    const double height = (settings_->bottom - settings_->top) / 100.0 * scale;
    char text[512];
    if (widthReadout_) {
        std::snprintf(text, sizeof text, "%s: %.1f %s", Row(kRowWidth).c_str(), width, unit);
        SetWindowTextA(widthReadout_, text);
    }
    if (heightReadout_) {
        std::snprintf(text, sizeof text, "%s: %.1f %s", Row(kRowHeight).c_str(), height, unit);
        SetWindowTextA(heightReadout_, text);
    }
    if (imageSizeReadout_) {
        // Estimates the uncompressed scan from padded row bytes times rows. An 8 by 10 inch frame
        // in mode 1 at 200 dpi is 1600 by 2000 pixels of one byte, which makes 3125 KB and prints
        // as 3.05 MB.
        const int bits = settings_->mode == 1 ? 8 : settings_->mode == 4 ? 24 : 1;
        const int pw = (settings_->right - settings_->left) * settings_->dpi / 100;
        const int ph = (settings_->bottom - settings_->top) * settings_->dpi / 100;
        const double kb = DibStride(bits, pw) / 1024.0 * ph;
        const std::string label = Row(kRowImageSize);
        if (kb < 1024) {
            std::snprintf(text, sizeof text, "%s: %.1f KB", label.c_str(), kb);
        } else if (kb / 1024 < 1024) {
            std::snprintf(text, sizeof text, "%s: %.2f MB", label.c_str(), kb / 1024);
        } else {
            std::snprintf(text, sizeof text, "%s: %.2f GB", label.c_str(), kb / 1024 / 1024);
        }
        SetWindowTextA(imageSizeReadout_, text);
    }
}

// Rebuilds the display copy from the untouched source pixels each time, so repeated tone changes
// never add up. All adjustments are folded into one 256-entry table first, leaving a single lookup
// per channel and pixel.
void CPreviewWnd::RenderPreview() {
    if (!imageLoaded_ || !settings_ || !sourcePixels_ || display_.empty()) return;
    uint8_t table[256];
    // The stored gamma code is offset by 8, so code 8 passes 0.
    client::PageLayer::AdjustChannelValue(table, settings_->brightness, settings_->contrast,
                                          int16_t(settings_->gammaCode - 8), settings_->highlight, settings_->shadow);
    // Mode 2 becomes pure black and white: 127 turns into 0 and 128 into 255.
    if (settings_->mode == 2) {
        for (uint8_t& e : table) e = e >= 128 ? 255 : 0;
    }
    if (settings_->invert) {
        for (uint8_t& e : table) e = uint8_t(255 - e);
    }
    const size_t sourceStride = size_t(DibStride(graySource_ ? 8 : 24, imageWidth_));
    const size_t copyStride = size_t(DibStride(24, imageWidth_));
    const bool colour = settings_->mode == 4;
    for (int y = 0; y < imageHeight_; ++y) {
        const uint8_t* s = sourcePixels_ + size_t(y) * sourceStride;
        // For a top-down source the rows are turned over: row 0 of 100 is written to row 99 of the
        // copy.
        uint8_t* d = display_.data() + size_t(topDown_ ? imageHeight_ - 1 - y : y) * copyStride;
        if (graySource_) {
            for (int x = 0; x < imageWidth_; ++x, d += 3) d[0] = d[1] = d[2] = table[s[x]];
        } else if (colour) {
            for (int x = 0; x < imageWidth_; ++x, s += 3, d += 3) {
                d[0] = table[s[0]];
                d[1] = table[s[1]];
                d[2] = table[s[2]];
            }
        } else {
            // DIB pixels are stored blue, green, red, so a colour source shown without colour
            // takes its gray from the green byte alone.
            for (int x = 0; x < imageWidth_; ++x, s += 3, d += 3) d[0] = d[1] = d[2] = table[s[1]];
        }
    }
}

// Composes everything but the frame into the memory bitmap. Before the first paint there is no
// such bitmap and the call does nothing; OnPaint calls it again once the bitmap exists.
void CPreviewWnd::Draw() {
    if (!memoryDc_ || !hwnd_) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    {
        CBrushHandle background(CreateSolidBrush(kBackground));
        FillRect(memoryDc_, &client, background);
    }
    int destWidth = 0, destHeight = 0;
    if (imageLoaded_ && !display_.empty()) {
        const int64_t w = imageWidth_, h = imageHeight_, dpi = ImageDpi();
        // The scroll offset becomes the first visible source column. With 432 pixels at 50 dpi,
        // 864 hundredths wide, offset 100 gives column 50; the other 382 columns cover 764
        // hundredths and are then scaled to the client and the zoom. The intermediate products are
        // 64-bit.
        const int64_t x0 = w * scrollX_ / ImageWidthHundredths();
        const int64_t visibleWidth = (w - x0) * 100 / dpi;
        const int64_t visibleRows = h - h * scrollY_ / ImageHeightHundredths();
        const int64_t visibleHeight = visibleRows * 100 / dpi;
        destWidth = int(visibleWidth * clientWidth_ * zoom_ / kPageWidth);
        destHeight = int(visibleHeight * clientHeight_ * zoom_ / kPageHeight);
        RenderPreview();
        SetStretchBltMode(memoryDc_, COLORONCOLOR);
        // Bottom-up rows: the source rectangle from row 0 leaves out the rows scrolled off the top.
        StretchDIBits(memoryDc_, 0, 0, destWidth, destHeight, int(x0), 0, int(w - x0), int(visibleRows),
                      display_.data(), reinterpret_cast<const BITMAPINFO*>(&displayHeader_), DIB_RGB_COLORS, SRCCOPY);
    }
    DrawGrid(memoryDc_, destWidth, destHeight);
    DrawBorder(memoryDc_);
}

// imageWidth and imageHeight are the size as drawn, in client pixels, and 0 when there is no
// image, so the grid then fills the page.
void CPreviewWnd::DrawGrid(HDC dc, int imageWidth, int imageHeight) {
    RECT client;
    GetClientRect(hwnd_, &client);
    CPenHandle pen(CreatePen(PS_SOLID, 1, kGridColour));
    CSelectObject selected(dc, pen);
    // One line every half inch of the page at zoom 1, outside the image only.
    for (int k = 1;; ++k) {
        // A client 864 pixels wide gets lines at 50, 100, 150 and so on. The width test in the
        // break matters because at width 0 every x would be 0 and the loop could run on.
        const int x = k * clientWidth_ * 100 / 1728;
        if (x >= client.right || clientWidth_ <= 0) break;
        // A line to the right of the image starts at the top; one that crosses it starts at the
        // image's lower edge. Ending 2 pixels early leaves room for the border.
        const int from = x >= imageWidth ? 0 : imageHeight, to = client.bottom - 2;
        if (from < to) {
            MoveToEx(dc, x, from, nullptr);
            LineTo(dc, x, to);
        }
    }
    for (int k = 1;; ++k) {
        const int y = k * clientHeight_ * 100 / 2800;
        if (y >= client.bottom || clientHeight_ <= 0) break;
        const int from = y >= imageHeight ? 0 : imageWidth, to = client.right - 2;
        if (from < to) {
            MoveToEx(dc, from, y, nullptr);
            LineTo(dc, to, y);
        }
    }
}

void CPreviewWnd::DrawBorder(HDC dc) {
    RECT client;
    GetClientRect(hwnd_, &client);
    CPenHandle shadow(CreatePen(PS_SOLID, 1, kShadowColour));
    int minimum = 0, maximum = 0;
    GetScrollRange(hwnd_, SB_VERT, &minimum, &maximum);
    // Equal limits mean the scroll bar is hidden, so the window draws its own edge on that side.
    // The outer line uses the pen already in the DC, and the shadow pen is selected only for the
    // inner one.
    if (minimum == maximum) {
        MoveToEx(dc, client.right - 1, 0, nullptr);
        LineTo(dc, client.right - 1, client.bottom - 1);
        CSelectObject selected(dc, shadow);
        MoveToEx(dc, client.right - 2, 1, nullptr);
        LineTo(dc, client.right - 2, client.bottom - 2);
    }
    minimum = maximum = 0;
    GetScrollRange(hwnd_, SB_HORZ, &minimum, &maximum);
    if (minimum == maximum) {
        MoveToEx(dc, 0, client.bottom - 1, nullptr);
        LineTo(dc, client.right - 1, client.bottom - 1);
        CSelectObject selected(dc, shadow);
        MoveToEx(dc, 1, client.bottom - 2, nullptr);
        LineTo(dc, client.right - 2, client.bottom - 2);
    }
}

// Unlike FrameToTracker this applies scroll and zoom, so the frame stays over the same part of the
// picture. It draws on the window's DC, not the memory bitmap, which lets a frame move without
// rendering the image again.
void CPreviewWnd::DrawFrame(HDC dc) {
    if (!settings_) return;
    const int w = clientWidth_, h = clientHeight_, z = zoom_;
    const int x1 = (settings_->left - scrollX_) * z * w / kPageWidth + 1;
    const int x2 = z * (settings_->right - scrollX_) * w / kPageWidth + 1;
    const int y1 = (settings_->top - scrollY_) * z * h / kPageHeight;
    const int y2 = z * (settings_->bottom - scrollY_) * h / kPageHeight;
    // Dotted pens need a width of 1 or less. The null brush below keeps the rectangle from
    // covering the picture.
    CPenHandle pen(CreatePen(PS_DOT, 0, kFrameColour));
    CSelectObject selectedPen(dc, pen);
    CSelectObject selectedBrush(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, x1, y1 + 1, x2, y2 + 1);
    CBrushHandle red(CreateSolidBrush(kFrameColour));
    // Places a 3-pixel square in the middle of each side. With x1 = 1 and x2 = 101 this gives 1 +
    // 97 / 2 + 1 = 50, so the square covers 50 to 52 around the centre 51.
    const int midX = x1 + (x2 - 3 - x1) / 2 + 1;
    const int midY = y1 + 1 + (y2 - 2 - y1 - 1) / 2 + 1;
    const POINT squares[] = {{x1 + 1, y1 + 2}, {x2 - 3, y1 + 2}, {x2 - 3, y2 - 2}, {x1 + 1, y2 - 2},
                             {midX, y1 + 2},   {midX, y2 - 2},   {x1 + 1, midY},   {x2 - 3, midY}};
    for (const POINT& p : squares) {
        const RECT r = {p.x, p.y, p.x + 3, p.y + 3};
        FillRect(dc, &r, red);
    }
}

void CPreviewWnd::FreeSurface() {
    // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
    // first. Handles are cleared as they are freed, which makes a second call harmless.
    if (memoryDc_ && previousBitmap_) SelectObject(memoryDc_, previousBitmap_);
    previousBitmap_ = nullptr;
    if (memoryBitmap_) DeleteObject(memoryBitmap_);
    memoryBitmap_ = nullptr;
    if (memoryDc_) DeleteDC(memoryDc_);
    memoryDc_ = nullptr;
}

LRESULT CPreviewWnd::OnCreate(WPARAM, LPARAM) {
    // The base handling runs first, and its -1 is passed on because it makes the window creation
    // fail. Nothing is drawn here; the first paint does that.
    const LRESULT result = Default();
    if (result == -1) return result;
    LoadPreview();
    SetScrollRange(hwnd_, SB_HORZ, 0, 0, TRUE);
    SetScrollRange(hwnd_, SB_VERT, 0, 0, TRUE);
    scrollX_ = scrollY_ = 0;
    zoom_ = 1;
    return result;
}

LRESULT CPreviewWnd::OnDestroy(WPARAM, LPARAM) {
    const LRESULT result = Default();
    // The cursor clip applies to the whole desktop and would outlast the window if a drag were
    // still open.
    if (drawingNewFrame_) {
        drawingNewFrame_ = false;
        ClipCursor(nullptr);
    }
    FreeSurface();
    return result;
}

LRESULT CPreviewWnd::OnPaint(WPARAM, LPARAM) {
    CPaintDc paint(hwnd_);
    RECT client;
    GetClientRect(hwnd_, &client);
    // The surface is created at the first paint with the client size of that moment. If that
    // fails, the partial objects are freed, the frame is still drawn, and the next paint tries
    // again.
    if (!memoryDc_) {
        memoryDc_ = CreateCompatibleDC(paint);
        memoryBitmap_ = memoryDc_ ? CreateCompatibleBitmap(paint, client.right, client.bottom) : nullptr;
        if (!memoryBitmap_) {
            FreeSurface();
        } else {
            previousBitmap_ = SelectObject(memoryDc_, memoryBitmap_);
            Draw();
        }
    }
    if (memoryDc_) BitBlt(paint, 0, 0, client.right, client.bottom, memoryDc_, 0, 0, SRCCOPY);
    DrawFrame(paint);
    return 0;
}

void CPreviewWnd::SaveFrame() {
    if (!settings_) return;
    // The values are listed as top, bottom, right, left and must keep matching the field order of
    // saved_.
    saved_ = {settings_->top, settings_->bottom, settings_->right, settings_->left};
}

void CPreviewWnd::RestoreFrame() {
    if (!settings_) return;
    settings_->top = saved_.top;
    settings_->bottom = saved_.bottom;
    settings_->right = saved_.right;
    settings_->left = saved_.left;
}

// One short side is enough to reject the frame. Callers then go back to the frame kept by
// SaveFrame, so that call has to come before any edit.
bool CPreviewWnd::FrameTooSmall() const {
    return settings_ &&
           (settings_->right - settings_->left < kMinimumFrame || settings_->bottom - settings_->top < kMinimumFrame);
}

void CPreviewWnd::NotifyFrameChanged() {
    // Sent, not posted: the parent has handled the change by the time this returns.
    if (HWND parent = hwnd_ ? GetParent(hwnd_) : nullptr)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(kFrameChangedCommand, 0), 0);
}

LRESULT CPreviewWnd::OnLButtonDown(WPARAM, LPARAM lParam) {
    if (mode_ == 0) {
        Zoom(+1);
        return 0;
    }
    if (mode_ != 1 || !settings_) return 0;
    const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int hit = tracker_.HitTest(point);
    // A press away from the frame starts a new one. From here OnMouseMove stretches it, and
    // OnLButtonUp or a lost capture finishes it.
    if (hit == CRectTracker::kHitNothing) {
        RECT window;
        GetWindowRect(hwnd_, &window);
        ClipCursor(&window);
        drawingNewFrame_ = true;
        SaveFrame();
        drag_ = {point.x, point.y, point.x, point.y};
        // Held so that a button released over a scroll bar or outside still ends the frame.
        SetCapture(hwnd_);
        return 0;
    }
    SaveFrame();
    RECT bounds;
    GetClientRect(hwnd_, &bounds);
    const RECT before = tracker_.Rect();
    // In a client from 0 to 400 with the frame from 100 to 200, a press at 130 limits the pointer
    // to 30 to 330. At 30 the frame's left edge is at 0, and at 330 its right edge is at 400.
    if (hit == CRectTracker::kHitMiddle) {
        // The frame may not be pushed out of the window: the point stays as far from the client's
        // edges as it is from the frame's.
        bounds.left += point.x - before.left;
        bounds.top += point.y - before.top;
        bounds.right -= before.right - point.x;
        bounds.bottom -= before.bottom - point.y;
    }
    RECT screen = bounds;
    MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    ClipCursor(&screen);
    const bool changed = tracker_.Track(hwnd_, point, false, &bounds);
    ClipCursor(nullptr);
    if (!hwnd_) {  // the window went while the mouse was held: the frame stays as it was
        RestoreFrame();
        return 0;
    }
    // A click that moved nothing (or a cancelled drag) keeps the frame exactly as it was: the way
    // back from pixels would round it.
    if (changed) {
        drag_ = tracker_.Rect();
        TrackerToFrame();
        if (FrameTooSmall()) RestoreFrame();
    }
    // Brings the tracker back in line with the stored frame, which may have been rounded or
    // restored.
    FrameToTracker();
    NotifyFrameChanged();
    if (hit != CRectTracker::kHitMiddle) UpdateSizeReadouts();
    InvalidateAll(true);
    return 0;
}

// The settings follow the mouse live so that the repaint shows the growing frame. It may be too
// small meanwhile; only EndNewFrame checks that.
LRESULT CPreviewWnd::OnMouseMove(WPARAM, LPARAM lParam) {
    if (mode_ == 1 && drawingNewFrame_) {
        drag_.right = GET_X_LPARAM(lParam);
        drag_.bottom = GET_Y_LPARAM(lParam);
        TrackerToFrame();
        InvalidateAll(false);
    }
    return 0;
}

void CPreviewWnd::EndNewFrame(int x, int y) {
    // Cleared before anything else, so that messages arriving while the parent is notified or the
    // capture is released cannot end the same frame twice.
    drawingNewFrame_ = false;
    drag_.right = x;
    drag_.bottom = y;
    ClipCursor(nullptr);
    TrackerToFrame();
    if (FrameTooSmall()) RestoreFrame();
    FrameToTracker();
    NotifyFrameChanged();
    drag_ = {};
    UpdateSizeReadouts();
    InvalidateAll(false);
}

LRESULT CPreviewWnd::OnLButtonUp(WPARAM, LPARAM lParam) {
    if (drawingNewFrame_) {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The frame is ended before the capture is released, because ReleaseCapture sends
        // WM_CAPTURECHANGED, and its handler would otherwise finish the drag itself.
        EndNewFrame(x, y);
        if (GetCapture() == hwnd_) ReleaseCapture();
    }
    return 0;
}

LRESULT CPreviewWnd::OnCaptureChanged(WPARAM, LPARAM) {
    // Capture taken away mid-drag (another window, a menu): end the frame where the mouse was.
    if (drawingNewFrame_) EndNewFrame(drag_.right, drag_.bottom);
    return 0;
}

// Item i carries command kFirstSizeCommand + i, which OnSizeCommand turns back into an index. The
// caller must destroy the returned menu; null means it could not be created.
HMENU CPreviewWnd::BuildPaperSizeMenu(int language) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    for (int i = 0; i < kPaperSizeCount; ++i) {
        std::string name;
        GetPaperSizeName(language, i, name);
        AppendMenuA(menu, MF_STRING, UINT_PTR(kFirstSizeCommand + i), name.c_str());
    }
    return menu;
}

LRESULT CPreviewWnd::OnRButtonDown(WPARAM, LPARAM lParam) {
    if (mode_ == 0) {
        Zoom(-1);
        return 0;
    }
    if (mode_ != 1) return 0;
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(hwnd_, &point);
    if (HMENU menu = BuildPaperSizeMenu(GetCurrentLanguage())) {
        // The choice is not returned here but arrives at this window as WM_COMMAND.
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd_, nullptr);
        DestroyMenu(menu);
    }
    return 0;
}

// Windows delivers the second press of a double click as this message in place of another
// button-down, so it has to zoom too or fast clicking would lose every other step.
LRESULT CPreviewWnd::OnLButtonDblClk(WPARAM, LPARAM) {
    if (mode_ == 0) Zoom(+1);
    return Default();
}

LRESULT CPreviewWnd::OnRButtonDblClk(WPARAM, LPARAM) {
    if (mode_ == 0) Zoom(-1);
    return Default();
}

// Positions are steps of 50 zoomed hundredths, converted back to an unzoomed offset: step 5 at
// zoom 3 is offset 83. Thumb tracking is not handled, so the picture moves when the thumb is
// released. A request that ends at the same position redraws nothing.
void CPreviewWnd::Scroll(int bar, int request, int thumb) {
    int minimum = 0, maximum = 0;
    GetScrollRange(hwnd_, bar, &minimum, &maximum);
    const int p = GetScrollPos(hwnd_, bar);
    int next = p;
    switch (request) {
    case SB_LINEUP: next = p - 1; break;
    case SB_LINEDOWN: next = p + 1; break;
    case SB_PAGEUP: next = p - 8; break;
    case SB_PAGEDOWN: next = p + 8; break;
    case SB_THUMBPOSITION: next = thumb; break;
    default: break;
    }
    next = Clamp(next, minimum, maximum);
    if (next == p) return;
    (bar == SB_HORZ ? scrollX_ : scrollY_) = next * 50 / zoom_;
    UpdateRulers();
    SetScrollPos(hwnd_, bar, next, TRUE);
    Draw();
    InvalidateAll(false);
}

LRESULT CPreviewWnd::OnHScroll(WPARAM wParam, LPARAM) {
    Scroll(SB_HORZ, LOWORD(wParam), short(HIWORD(wParam)));
    return 0;
}

LRESULT CPreviewWnd::OnVScroll(WPARAM wParam, LPARAM) {
    Scroll(SB_VERT, LOWORD(wParam), short(HIWORD(wParam)));
    return 0;
}

LRESULT CPreviewWnd::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    // Scroll bars and other non-client parts keep their default cursors.
    if (reinterpret_cast<HWND>(wParam) != hwnd_ || LOWORD(lParam) != HTCLIENT) return Default();
    if (mode_ == 1) {
        POINT point;
        GetCursorPos(&point);
        ScreenToClient(hwnd_, &point);
        if (LPCSTR name = CRectTracker::CursorName(tracker_.HitTest(point))) {
            SetCursor(LoadCursor(nullptr, name));
            return TRUE;
        }
    }
    // The window's own cursor for the mode, in place of its class's (the class is shared).
    SetCursor(classCursor_);
    return TRUE;
}

// The map sends every command id here, so ids outside the size range go on to the default
// handling. Ids inside the range but past the last paper size are swallowed without effect.
LRESULT CPreviewWnd::OnSizeCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam);
    if (id < kFirstSizeCommand || id > kLastSizeCommand) return Default();
    const int index = id - kFirstSizeCommand;
    if (index < kPaperSizeCount) {
        // SetPaperSize counts from 1, while the menu index starts at 0. The frame is refreshed
        // before the parent hears of it.
        SetPaperSize(index + 1, settings_);
        Refresh(kFrame);
        NotifyFrameChanged();
    }
    return 0;
}

}  // namespace quarn::twain
