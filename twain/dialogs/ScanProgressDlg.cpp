#include "twain/dialogs/ScanProgressDlg.h"

#include <commctrl.h>

#include <algorithm>

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/image/ImageHelpers.h"
#include "twain/settings/Settings.h"

QUARN_MESSAGE_MAP(CModelessDlg, CDialog, {WM_POWERBROADCAST, 0, 0, Handler(&CModelessDlg::OnPowerBroadcast)})

BOOL CModelessDlg::OnInitDialog()
{
    cancelRequested_ = false;
    return TRUE;
}

LRESULT CModelessDlg::OnPowerBroadcast(WPARAM event, LPARAM)
{
    if (event == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
    if (event == PBT_APMSUSPEND) cancelRequested_ = true;
    return TRUE;
}

QUARN_MESSAGE_MAP(CScanProgressDlg, CModelessDlg, {WM_PAINT, 0, 0, Handler(&CScanProgressDlg::OnPaint)})

CScanProgressDlg::CScanProgressDlg(HWND parent, int bitsPerPixel, int width, int totalLines)
    : CModelessDlg(IDD_SCAN_PROGRESS, parent), bits_(int16_t(bitsPerPixel)), width_(width), totalLines_(totalLines)
{
}

CScanProgressDlg* CScanProgressDlg::Create(HWND parent, int bitsPerPixel, int width, int totalLines)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    CScanProgressDlg* dialog = new (std::nothrow) CScanProgressDlg(parent, bitsPerPixel, width, totalLines);
    if (!dialog) return nullptr;
    if (!dialog->CreateModeless() || !dialog->Hwnd()) {
        // No window, or one that went again while being made: nothing deleted the object yet.
        delete dialog;
        return nullptr;
    }
    dialog->ownsItself_ = true;
    return dialog;
}

void CloseScanProgress(CScanProgressDlg* dialog)
{
    if (!dialog) return;
    if (dialog->Hwnd()) {
        dialog->closing_ = true;
        DestroyWindow(dialog->Hwnd());  // the object goes with its window
    } else {
        delete dialog;
    }
}

BOOL CScanProgressDlg::OnInitDialog()
{
    CModelessDlg::OnInitDialog();
    SetWindowTextA(hwnd_, "Quarn");
    const char* cancel = LocalizedText(GetCurrentLanguage(), 20);
    SetItemText(IDCANCEL, cancel ? cancel : "");
    palette_.Reset(bits_ == 24 ? MakeDisplayPalette() : MakeGrayPalette());

    RECT area = {};
    GetClientRect(Item(IDC_THUMBNAIL), &area);
    int boxWidth = std::max(0, int(area.right - area.left) - 8);
    int boxHeight = std::max(0, int(area.bottom - area.top) - 8);
    // A small page is shown at its own size, never enlarged.
    if (totalLines_ < boxHeight && width_ < boxWidth) {
        boxWidth = width_;
        boxHeight = totalLines_;
    }
    int w = boxWidth, h = boxHeight;
    if (width_ > 0 && totalLines_ > 0) {
        if (int64_t(boxHeight) * width_ > int64_t(boxWidth) * totalLines_)
            h = int(int64_t(boxWidth) * totalLines_ / width_);
        else
            w = int(int64_t(boxHeight) * width_ / totalLines_);
    } else {
        w = h = 0;  // a page without a shape gets no thumbnail
    }
    w &= ~3;
    if (w > 0 && h > 0) {
        thumbWidth_ = w;
        thumbHeight_ = h;
        thumb_.assign(size_t(DibStride(24, w)) * size_t(h + 1), 0);
    }
    header_.biSize = sizeof header_;
    header_.biWidth = thumbWidth_;
    header_.biHeight = -thumbHeight_;
    header_.biPlanes = 1;
    header_.biBitCount = 24;
    header_.biCompression = BI_RGB;
    header_.biSizeImage = 0;
    header_.biXPelsPerMeter = header_.biYPelsPerMeter = 100;

    SendMessageA(Item(IDC_PROGRESS_BAR), PBM_SETRANGE, 0, MAKELPARAM(0, 100));

    // Centred on the parent (the screen's work area without one).
    RECT own = {}, over = {};
    GetWindowRect(hwnd_, &own);
    if (!Parent() || !GetWindowRect(Parent(), &over) || IsIconic(Parent()))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &over, 0);
    const int x = over.left + ((over.right - over.left) - (own.right - own.left)) / 2;
    const int y = over.top + ((over.bottom - over.top) - (own.bottom - own.top)) / 2;
    SetWindowPos(hwnd_, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    return TRUE;
}

bool CScanProgressDlg::UpdateProgress(const void* rows, int lines)
{
    // The application's windows and this one's Cancel stay alive while the page comes in.
    MSG message;
    for (int i = 0; i < 100 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam));  // the application's loop must still see it
            break;
        }
        if (hwnd_ && IsDialogMessageA(hwnd_, &message)) continue;  // Enter and Escape
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // A window gone under the owner (its parent closed) stops the page like a cancel.
    if (cancelRequested_ || !hwnd_) return false;
    if (lines <= 0) return true;

    linesReceived_ += lines;
    if (totalLines_ > 0) {
        const int64_t percent = std::min<int64_t>(100, int64_t(linesReceived_) * 100 / totalLines_);
        SendMessageA(Item(IDC_PROGRESS_BAR), PBM_SETPOS, WPARAM(percent), 0);
    }
    if (!rows || thumbHeight_ <= 0 || totalLines_ <= 0) return true;

    const int received = std::min(linesReceived_, totalLines_);
    int due = int(int64_t(thumbHeight_) * received / totalLines_) - thumbRowsDone_;
    due = std::min({due, thumbHeight_ - thumbRowsDone_, lines});
    if (due <= 0) return true;

    uint8_t* to = thumb_.data() + size_t(thumbRowsDone_) * size_t(DibStride(24, thumbWidth_));
    const uint8_t* from = static_cast<const uint8_t*>(rows);
    switch (bits_) {
    case 24: ScaleRowsTo24(thumbWidth_, due, to, width_, lines, from); break;
    case 8: ScaleRowsFrom8(thumbWidth_, due, to, width_, lines, from); break;
    default: ScaleRowsFrom1(thumbWidth_, due, to, width_, lines, from); break;
    }
    thumbRowsDone_ += due;
    // Drawn now, through a sent paint: the loop reading the page may not return to a message loop.
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    return true;
}

LRESULT CScanProgressDlg::OnPaint(WPARAM, LPARAM)
{
    { CPaintDc validate(hwnd_); }
    HWND areaWindow = Item(IDC_THUMBNAIL);
    if (!areaWindow) return 0;
    RECT area = {};
    GetClientRect(areaWindow, &area);
    CClientDc dc(areaWindow);
    {
        CPenHandle white(CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
        CPenHandle gray(CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80)));
        CSelectObject pen(dc, white);
        MoveToEx(dc, area.left + 1, area.bottom - 2, nullptr);
        LineTo(dc, area.left + 1, area.top + 1);
        LineTo(dc, area.right - 1, area.top + 1);
        SelectObject(dc, gray);
        MoveToEx(dc, area.right - 1, area.top + 1, nullptr);
        LineTo(dc, area.right - 1, area.bottom - 1);
        LineTo(dc, area.left + 1, area.bottom - 1);
    }
    if (thumbRowsDone_ > 0) {
        HPALETTE old = SelectPalette(dc, palette_, FALSE);
        RealizePalette(dc);
        // The filled rows only, as a top-down DIB of their own height: the page stands on the
        // area's bottom and grows upward as it comes in.
        BITMAPINFOHEADER filled = header_;
        filled.biHeight = -thumbRowsDone_;
        const int width = area.right - area.left, height = area.bottom - area.top;
        SetDIBitsToDevice(dc, (width - thumbWidth_) / 2, height - thumbRowsDone_ - 4, DWORD(thumbWidth_),
                          DWORD(thumbRowsDone_), 0, 0, 0, UINT(thumbRowsDone_), thumb_.data(),
                          reinterpret_cast<const BITMAPINFO*>(&filled), DIB_RGB_COLORS);
        if (old) SelectPalette(dc, old, FALSE);
    }
    return 0;
}

void CScanProgressDlg::PostNcDestroy()
{
    thumb_.clear();
    thumb_.shrink_to_fit();
    // Only the owner's close deletes the object: while the owner holds it, a window destroyed
    // otherwise (in the messages UpdateProgress dispatches) must not free it under the owner.
    if (ownsItself_ && closing_) delete this;
}
