/*
 * Draws the skinned controls: round picture buttons with hover and tooltips, bitmaps with a
 * transparent colour, lamp cells and rulers. A button's mouse messages set hover_ and invalidate
 * it; the owner-draw request then arrives through OnChildNotify at DrawItem, which picks the
 * picture for the state. The skin is blended with the background at the first draw and reused
 * until another image is loaded. The bitmap controls share DrawTransparent and skip background
 * erasing, while the ruler repaints from its stored range.
 */
#include "twain/skin/SkinControls.h"

#include <commctrl.h>
#include <stdio.h>

#include "twain/framework/App.h"

// ---- hover and tooltip ------------------------------------------------------------------------

QUARN_MESSAGE_MAP(CHoverTipButton, CWindow,
                  {WM_MOUSEMOVE, 0, 0, Handler(&CHoverTipButton::OnMouseMove)},
                  {WM_MOUSELEAVE, 0, 0, Handler(&CHoverTipButton::OnMouseLeave)},
                  {WM_MOUSEHOVER, 0, 0, Handler(&CHoverTipButton::OnMouseHover)})

CHoverTipButton::~CHoverTipButton() { DestroyToolTip(); }

// Creates the tooltip window on demand and keeps an existing one; it needs the button's own window
// as owner. A new tooltip window knows no tool until SetToolTipText adds one, hence hasTool_ is
// false here.
bool CHoverTipButton::CreateToolTip() {
    if (tooltip_) return true;
    if (!hwnd_) return false;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    tooltip_ = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, ResourceModule(), nullptr);
    if (!tooltip_) return false;
    hasTool_ = false;
    // The tip waits 200 ms, stays up for 8 seconds and wraps at 120 pixels; setting a maximum
    // width also makes it honour line breaks in the text.
    SendMessageA(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(200, 0));
    SendMessageA(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(8000, 0));
    SendMessageA(tooltip_, TTM_SETMAXTIPWIDTH, 0, 120);
    return true;
}

void CHoverTipButton::DestroyToolTip() {
    if (tooltip_) ::DestroyWindow(tooltip_);
    tooltip_ = nullptr;
    hasTool_ = false;
}

void CHoverTipButton::SetToolTipText(const char* text, bool activate) {
    if (!text || !*text) return;
    // Without a window the text is just remembered, and OnMouseHover builds the tip from it later.
    if (!CreateToolTip()) {
        tooltipText_ = text;
        return;
    }
    tooltipText_ = text;
    TOOLINFOA info = {};
    // The V1 size leaves out the structure's later members, so older comctl32 versions accept it
    // too.
    info.cbSize = TTTOOLINFOA_V1_SIZE;
    info.hwnd = hwnd_;
    // The flags stay 0, so the tool is a rectangle with id 1 rather than a window, and the tooltip
    // does not subclass the button. It learns of the mouse through the messages relayed in
    // PreTranslateMessage.
    info.uId = 1;
    info.hinst = ResourceModule();
    info.lpszText = const_cast<char*>(tooltipText_.c_str());
    if (hasTool_) {
        SendMessageA(tooltip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    } else {
        GetClientRect(hwnd_, &info.rect);
        // A failed add leaves hasTool_ false, so the next call tries to add again instead of
        // updating a tool that is not there.
        hasTool_ = SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
    }
    SendMessageA(tooltip_, TTM_ACTIVATE, activate ? TRUE : FALSE, 0);
}

void CHoverTipButton::PreTranslateMessage(MSG* msg) {
    if (tooltip_) SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

LRESULT CHoverTipButton::OnMouseMove(WPARAM, LPARAM) {
    // Tracking has to be requested anew for each visit of the pointer. tracking_ stays set until
    // the leave message, so hovering is reported once per visit, and a failed request is repeated
    // at the next move. The hover time of 1 ms lights the button almost at once.
    if (!tracking_) {
        TRACKMOUSEEVENT track = {sizeof track, TME_HOVER | TME_LEAVE, hwnd_, 1};
        tracking_ = TrackMouseEvent(&track) != FALSE;
    }
    return Default();
}

LRESULT CHoverTipButton::OnMouseLeave(WPARAM, LPARAM) {
    tracking_ = false;
    hover_ = false;
    InvalidateRect(hwnd_, nullptr, TRUE);
    return 0;
}

LRESULT CHoverTipButton::OnMouseHover(WPARAM, LPARAM) {
    hover_ = true;
    HWND parent = GetParent(hwnd_);
    if (parent) SetActiveWindow(parent);
    InvalidateRect(hwnd_, nullptr, TRUE);
    // The tip is rebuilt at each hover, so its tool rectangle matches the button's present size.
    DestroyToolTip();
    if (!tooltipText_.empty()) {
        // A copy, because SetToolTipText assigns to tooltipText_ while reading its argument.
        std::string text = tooltipText_;
        SetToolTipText(text.c_str(), true);
        if (tooltip_) SendMessageA(tooltip_, TTM_UPDATE, 0, 0);
    }
    return 0;
}

// ---- picture button ---------------------------------------------------------------------------

QUARN_MESSAGE_MAP(CHoverButtonEx, CHoverTipButton,
                  {WM_RBUTTONDOWN, 0, 0, Handler(&CHoverButtonEx::OnRButtonDown)},
                  {WM_ERASEBKGND, 0, 0, Handler(&CHoverButtonEx::OnEraseBkgnd)})

CHoverButtonEx::~CHoverButtonEx() = default;

bool CHoverButtonEx::LoadRawImage(UINT id, float scale) {
    HMODULE module = ResourceModule();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "RAW");
    if (!found) return false;
    DWORD size = SizeofResource(module, found);
    if (size <= kRawSkinHeaderSize) return false;
    // Resource memory stays with the module and is not freed here; ScaleRawSkin copies the pixels
    // it needs.
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    return LoadRawImageData(data, size, scale);
}

bool CHoverButtonEx::LoadRawImageData(const void* data, size_t size, float scale) {
    // Scaling goes into a local skin, so bad data leaves the present picture in place. After a
    // success blended_ is cleared, because the new pixels still carry alpha and must be blended at
    // the next draw.
    ScaledSkin skin;
    if (!ScaleRawSkin(data, size, scale, &skin)) return false;
    skin_ = std::move(skin);
    blended_ = false;
    header_ = {};
    header_.biSize = sizeof header_;
    // The header describes the whole row of pictures, with a negative height because the rows run
    // top to bottom: four pictures of 24 x 24 give 96 and -24.
    header_.biWidth = skin_.rowWidth;
    header_.biHeight = -skin_.pictureHeight;
    header_.biPlanes = 1;
    header_.biBitCount = 32;
    header_.biCompression = BI_RGB;
    header_.biSizeImage = DWORD(skin_.pixels.size());
    // Region, size and style are applied just when the window already exists; otherwise this call
    // keeps the pixels and the header alone.
    if (hwnd_) {
        // Once set, the region belongs to the window, which frees it.
        region_ = CreateEllipticRgn(0, 0, skin_.pictureWidth, skin_.pictureHeight);
        if (region_ && !SetWindowRgn(hwnd_, region_, FALSE)) {
            DeleteObject(region_);
            region_ = nullptr;
        }
        SetWindowPos(hwnd_, nullptr, 0, 0, skin_.pictureWidth, skin_.pictureHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        LONG style = GetWindowLongA(hwnd_, GWL_STYLE);
        // The button type is a number in the low bits, not a set of flags, so the old type is
        // cleared before BS_OWNERDRAW goes in.
        if ((style & BS_TYPEMASK) != BS_OWNERDRAW) {
            SetWindowLongA(hwnd_, GWL_STYLE, (style & ~LONG(BS_TYPEMASK)) | BS_OWNERDRAW);
            InvalidateRect(hwnd_, nullptr, TRUE);
        }
    }
    return true;
}

void CHoverButtonEx::BlendOnto(HDC dc) {
    // What lies under the button now is baked into every picture, once.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = skin_.pictureWidth;
    info.bmiHeader.biHeight = -skin_.pictureHeight;  // top-down, so rows match the pictures' rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A DIB section is both a bitmap that GDI can copy into and memory that BlendSkin can read.
    CBitmapHandle section(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits) return;
    CMemoryDc memory(dc);
    if (!memory) return;
    {
        CSelectObject select(memory, section);
        BitBlt(memory, 0, 0, skin_.pictureWidth, skin_.pictureHeight, dc, 0, 0, SRCCOPY);
        // GDI may batch the copy; the flush makes sure the pixels have reached the section before
        // they are read through bits.
        GdiFlush();
    }
    BlendSkin(&skin_, static_cast<const uint8_t*>(bits));
    // Set only at the end, so a failure above leaves it false and the next draw tries again.
    blended_ = true;
}

void CHoverButtonEx::DrawItem(const DRAWITEMSTRUCT* item) {
    if (!item || !(item->itemAction & ODA_DRAWENTIRE)) return;
    if (!HasPicture()) {
        // Without a picture the control is an ordinary push button again.
        if (hwnd_) {
            LONG style = GetWindowLongA(hwnd_, GWL_STYLE);
            if (style & BS_OWNERDRAW) {
                SetWindowLongA(hwnd_, GWL_STYLE, style & ~LONG(BS_OWNERDRAW));
                InvalidateRect(hwnd_, nullptr, TRUE);
            }
        }
        return;
    }
    // The first draw takes the background from the item's device context before any picture covers
    // it.
    if (!blended_) BlendOnto(item->hDC);
    if (!blended_) return;
    int picture = SkinPictureForState(item->itemState, hover_, skin_.pictures);
    // The source x skips the preceding pictures: picture 2 at a width of 24 starts at column 48.
    // The bare header can stand for a BITMAPINFO because 32-bit BI_RGB needs no colour table.
    SetDIBitsToDevice(item->hDC, 0, 0, DWORD(skin_.pictureWidth), DWORD(skin_.pictureHeight),
                      picture * skin_.pictureWidth, 0, 0, UINT(skin_.pictureHeight), skin_.pixels.data(),
                      reinterpret_cast<const BITMAPINFO*>(&header_), DIB_RGB_COLORS);
}

bool CHoverButtonEx::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return false;
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
}

LRESULT CHoverButtonEx::OnRButtonDown(WPARAM, LPARAM) {
    // A plain button does not tell its parent of a right click, so it is reported the way common
    // controls do it. The notification must be sent, not posted, since the header lives on this
    // stack frame.
    NMHDR header = {};
    header.hwndFrom = hwnd_;
    header.idFrom = UINT_PTR(GetDlgCtrlID(hwnd_));
    header.code = UINT(NM_RCLICK);
    HWND parent = GetParent(hwnd_);
    if (parent) SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    return 0;
}

// Claiming the background as erased leaves the pixels under the button in place for BlendOnto to
// pick up.
LRESULT CHoverButtonEx::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

// ---- transparent bitmaps ----------------------------------------------------------------------

void DrawTransparent(HDC target, int x, int y, int width, int height, HBITMAP bitmap, int imageX, int imageY,
                     int maskX, int maskY) {
    // The picture is composed off screen and copied to the target in one step, so no half-drawn
    // stage shows. If a surface cannot be made, the target stays untouched.
    if (!target || !bitmap || width < 1 || height < 1) return;
    CMemoryDc work(target), image(target), mask(target);
    CBitmapHandle workBitmap(CreateCompatibleBitmap(target, width, height));
    CBitmapHandle maskBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    if (!work || !image || !mask || !workBitmap || !maskBitmap) return;
    CSelectObject selectWork(work, workBitmap);
    CSelectObject selectImage(image, bitmap);
    CSelectObject selectMask(mask, maskBitmap);
    BitBlt(work, 0, 0, width, height, target, x, y, SRCCOPY);
    // Colour to monochrome: pixels of the background colour become white, all others black.
    SetBkColor(image, kTransparentColour);
    // The mask has its own offset into the bitmap, so one outline can serve several images.
    BitBlt(mask, 0, 0, width, height, image, maskX, maskY, SRCCOPY);
    // Monochrome to colour uses the destination's text (black) and background (white) colours.
    SetTextColor(work, RGB(0, 0, 0));
    SetBkColor(work, RGB(255, 255, 255));
    // Where the mask is white the two XORs cancel and the target's pixel returns; where it is
    // black the AND clears the pixel and the last XOR leaves the image's own. Target 0x50 and
    // image 0x30 give 0x60, then on white 0x60 and 0x50, on black 0 and 0x30.
    BitBlt(work, 0, 0, width, height, image, imageX, imageY, SRCINVERT);
    BitBlt(work, 0, 0, width, height, mask, 0, 0, SRCAND);
    BitBlt(work, 0, 0, width, height, image, imageX, imageY, SRCINVERT);
    BitBlt(target, x, y, width, height, work, 0, 0, SRCCOPY);
}

QUARN_MESSAGE_MAP(CTransparentStatic, CWindow,
                  {WM_PAINT, 0, 0, Handler(&CTransparentStatic::OnPaint)},
                  {WM_ERASEBKGND, 0, 0, Handler(&CTransparentStatic::OnEraseBkgnd)})

CTransparentStatic::~CTransparentStatic() {
    if (bitmap_) DeleteObject(bitmap_);
}

void CTransparentStatic::SetBitmap(UINT id) {
    if (bitmap_) {
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        width_ = height_ = 0;
    }
    if (id != 0) {
        // LR_CREATEDIBSECTION loads the bitmap with its own colours instead of mapping them to the
        // screen's, so the exact match with the transparent colour is not lost in loading.
        bitmap_ = static_cast<HBITMAP>(
            LoadImageA(ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        BITMAP info = {};
        if (bitmap_ && GetObjectA(bitmap_, sizeof info, &info)) {
            width_ = info.bmWidth;
            height_ = info.bmHeight;
            if (hwnd_) SetWindowPos(hwnd_, nullptr, 0, 0, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    id_ = id;
    if (hwnd_) {
        CClientDc dc(hwnd_);
        Draw(dc);
    }
}

void CTransparentStatic::Draw(HDC dc) {
    if (bitmap_) DrawTransparent(dc, 0, 0, width_, height_, bitmap_, 0, 0, 0, 0);
}

LRESULT CTransparentStatic::OnPaint(WPARAM, LPARAM) {
    CPaintDc dc(hwnd_);
    Draw(dc);
    return 0;
}

// Transparent pixels show what already lies under the control, so it must not be erased first.
LRESULT CTransparentStatic::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

QUARN_MESSAGE_MAP(CIndicatorStatic, CWindow,
                  {WM_PAINT, 0, 0, Handler(&CIndicatorStatic::OnPaint)},
                  {WM_ERASEBKGND, 0, 0, Handler(&CIndicatorStatic::OnEraseBkgnd)})

CIndicatorStatic::~CIndicatorStatic() {
    if (bitmap_) DeleteObject(bitmap_);
}

bool CIndicatorStatic::EnsureBitmap() {
    // Loaded at first use and then kept; a failed load is tried again at the next draw.
    if (!bitmap_) {
        bitmap_ = static_cast<HBITMAP>(
            LoadImageA(ResourceModule(), MAKEINTRESOURCEA(kLampBitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    return bitmap_ != nullptr;
}

void CIndicatorStatic::SetState(int row, int column) {
    row_ = row;
    column_ = column;
    // The new lamp is drawn at once rather than at the next paint message, and the stored cell
    // serves later repaints.
    if (hwnd_) {
        CClientDc dc(hwnd_);
        Draw(dc);
    }
}

void CIndicatorStatic::Draw(HDC dc) {
    // Cells are 16 x 16 pixels: row 2, column 1 is copied from x = 16, y = 32. As the outline is
    // shared, a new lamp covers exactly the pixels of the one before.
    if (!EnsureBitmap()) return;
    // Every cell shares the first cell's magenta outline: the mask is always built from cell (0, 0).
    DrawTransparent(dc, 0, 0, 16, 16, bitmap_, 16 * column_, 16 * row_, 0, 0);
}

LRESULT CIndicatorStatic::OnPaint(WPARAM, LPARAM) {
    CPaintDc dc(hwnd_);
    Draw(dc);
    return 0;
}

LRESULT CIndicatorStatic::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

// ---- rulers -----------------------------------------------------------------------------------

QUARN_MESSAGE_MAP(CRulerCtrl, CWindow, {WM_PAINT, 0, 0, Handler(&CRulerCtrl::OnPaint)})

void CRulerCtrl::SetRange(int units, short zoom, short xOffset, short yOffset) {
    units_ = units;
    zoom_ = zoom;
    xOffset_ = xOffset;
    yOffset_ = yOffset;
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// Draws the scale for the part of the page in view, in inches for units_ 1 and in centimetres
// otherwise. L is the long side in pixels and stands for P / Z hundredths of an inch starting at
// page offset O; T is the short side. The direction follows from the shape, a square counting as
// vertical.
void CRulerCtrl::Draw(HDC dc, int width, int height) const {
    CBrushHandle face(CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0)));
    {
        CSelectObject brush(dc, face);
        Rectangle(dc, 0, 0, width, height);
    }
    CSelectObject font(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);

    const bool horizontal = width > height;
    const int64_t L = horizontal ? width : height;
    const int64_t T = horizontal ? height : width;
    const int64_t P = horizontal ? 864 : 1400;
    const int64_t O = horizontal ? xOffset_ : yOffset_;
    // A zoom below 1 would divide by zero in the label count; it draws as zoom 1.
    const int64_t Z = zoom_ < 1 ? 1 : zoom_;

    CPenHandle whitePen(CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
    for (int pass = 0; pass < 2; ++pass) {
        const int m = pass;  // the second pass sits one pixel lower and right: an engraved look
        SetTextColor(dc, pass == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        CSelectObject pen(dc, pass == 0 ? GetStockObject(BLACK_PEN) : static_cast<HGDIOBJ>(whitePen.Get()));
        auto tick = [&](int64_t at, int64_t from) {
            int64_t a = at + m, f = from + m, to = T - m;
            if (horizontal) {
                MoveToEx(dc, int(a), int(f), nullptr);
                LineTo(dc, int(a), int(to));
            } else {
                MoveToEx(dc, int(f), int(a), nullptr);
                LineTo(dc, int(to), int(a));
            }
        };
        auto label = [&](int64_t at, int64_t number, int64_t shift) {
            char text[16];
            // Padded to two characters, because TextOutA is told to write exactly two.
            snprintf(text, sizeof text, "%2d", int(number));
            if (horizontal) {
                TextOutA(dc, int(at + shift + m), 1 + m, text, 2);
            } else {
                TextOutA(dc, 1 + m, int(at + m), text, 2);
            }
        };
        if (units_ == 1) {
            // With O = 130, zoom 1, L = 432 and P = 864 the first whole inch is 2. It lies d = 70
            // hundredths into the view, so p0 is 35 pixels, and half an inch, s, is 25.
            const int64_t first = (O + 99) / 100;
            const int64_t r = O % 100;
            const int64_t d = r ? 100 - r : 0;
            const int64_t p0 = Z * d * L / P;
            const int64_t s = Z * L * 100 / (2 * P);
            // At zoom 1 the 8.64 inches across need the marks 0 to 8, and (1 + 7) / 1 + 1 gives
            // these 9. Marks beyond the end are dropped by the comparisons with L.
            const int64_t count = horizontal ? (Z + 7) / Z + 1 : (Z + 13) / Z;
            // With more than half an inch before the first whole one, a half-inch mark is in view
            // ahead of it: at 35 - 25 = 10 in the example above.
            if (d > 50 && pass == 0) tick(p0 - s, 3 * T / 4);
            for (int64_t k = 0; k < count; ++k) {
                const int64_t q = Z * k * L * 100 / P + p0;
                // A number that would not have 14 pixels left is omitted, while its tick is still
                // drawn.
                if (q + 14 < L) label(q, first + k, -2);
                if (q < L) tick(q, T / 2);
                if (q + s < L) tick(q + s, 3 * T / 4);
            }
        } else {
            // M is the offset in hundredths of a centimetre: O = 100 gives 254, so the first whole
            // centimetre is 3 and d is 46. With L = 432, P = 864 and zoom 1 it lands at pixel 9.
            const int64_t M = O * 254 / 100;
            const int64_t first = (M + 99) / 100;
            const int64_t d = M % 100 ? 100 - M % 100 : 0;
            const int64_t p0 = Z * d * L * 100 / (254 * P);
            const int64_t count = horizontal ? (Z + 20) / Z + 1 : (Z + 34) / Z;
            for (int64_t k = 0; k < count; ++k) {
                // Computed from k each time instead of adding up a rounded spacing, so rounding
                // errors do not grow along the ruler.
                const int64_t q = Z * k * L * 10000 / (254 * P) + p0;
                const int64_t number = first + k;
                if (q >= L) continue;
                if (number % 5 == 0) {
                    if (q + 14 < L) label(q, number, 0);
                    tick(q, T / 2);
                } else {
                    tick(q, 3 * T / 4);
                }
            }
        }
    }
}

LRESULT CRulerCtrl::OnPaint(WPARAM, LPARAM) {
    CPaintDc dc(hwnd_);
    RECT client = {};
    GetClientRect(hwnd_, &client);
    Draw(dc, client.right, client.bottom);
    return 0;
}
