// The modeless "Scanning..." window over a page: a progress bar, a thumbnail of the lines so far
// and a Cancel that only asks (the owner sees it in UpdateProgress and stops the page).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "twain/ds/SessionUi.h"
#include "twain/framework/Dialog.h"
#include "twain/framework/Gdi.h"

// A modeless dialog whose OK and Cancel (buttons, Enter, Escape, close box) only set a flag, and
// which refuses system suspend while it exists.
class CModelessDlg : public CDialog {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    CModelessDlg(UINT templateId, HWND parent) : CDialog(templateId, parent) {}
    bool CancelRequested() const { return cancelRequested_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { cancelRequested_ = true; }
    void OnCancel() override { cancelRequested_ = true; }
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM);

    bool cancelRequested_ = false;
};

class CScanProgressDlg : public CModelessDlg, public quarn::twain::ProgressWindow {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    // Made with new; the window exists (visible) when Create answers non-null. Close destroys the
    // window and with it the object. A window destroyed under the owner's hands (its parent went)
    // leaves the object to Close, and every later UpdateProgress answers false.
    static CScanProgressDlg* Create(HWND parent, int bitsPerPixel, int width, int totalLines);

    // Pumps the thread's messages, counts the lines and draws them into the thumbnail; false once
    // the user asked to cancel.
    bool UpdateProgress(const void* rows, int lines) override;

    int LinesReceived() const { return linesReceived_; }
    int ThumbnailWidth() const { return thumbWidth_; }
    int ThumbnailHeight() const { return thumbHeight_; }
    int ThumbnailRowsDone() const { return thumbRowsDone_; }
    const uint8_t* ThumbnailRows() const { return thumb_.data(); }
    bool GrayPalette() const { return bits_ != 24; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnPaint(WPARAM, LPARAM);
    void PostNcDestroy() override;

private:
    CScanProgressDlg(HWND parent, int bitsPerPixel, int width, int totalLines);

    int16_t bits_;
    int width_;
    int totalLines_;
    int linesReceived_ = 0;
    int thumbWidth_ = 0, thumbHeight_ = 0, thumbRowsDone_ = 0;
    std::vector<uint8_t> thumb_;
    BITMAPINFOHEADER header_ = {};
    CPaletteHandle palette_;
    bool ownsItself_ = false;
    bool closing_ = false;

    friend void CloseScanProgress(CScanProgressDlg* dialog);
};

// Closes a progress window the way its owner does: the window goes, and with it the object.
void CloseScanProgress(CScanProgressDlg* dialog);
