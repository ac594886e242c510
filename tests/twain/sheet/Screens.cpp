// Writes BMPs of the scanning sheet into the folder given, as the screen shows them: each page in
// English and German, the custom-settings page with a preview shown and a frame drawn on it, and
// the sheet rebuilt after a language change.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "tests/twain/WindowShot.h"
#include "tests/twain/dialogs/DialogRobot.h"
#include "tests/twain/dialogs/FakeLink.h"
#include "tests/twain/sheet/SheetDriver.h"
#include "twain/ds/ScanPipeline.h"
#include "twain/framework/App.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/PreviewWnd.h"
#include "twain/sheet/ScanSheet.h"
#include "twain/sheet/SheetIds.h"
#include "twain/sheet/SheetUi.h"

using namespace quarn::twain;
using namespace quarn::twain::test;

namespace {

// A session for the pictures: letter-size gray settings, every type and resolution allowed.
class ScreenHost : public SheetHost {
public:
    // Members are built in their declared order, whatever order is written here: link_ is declared
    // before ui_ and both before pipeline_, so the references passed on name objects already
    // built. Moving pipeline_ up in the class would break that.
    ScreenHost() : ui_(link_), pipeline_(link_, ui_)
    {
        LoadScanSettings("SCREENS", &settings_);
        // These come after the load, which fills the same structure and would overwrite them. Mode
        // 4 is the value the colour radio button stores.
        settings_.mode = 4;
        settings_.dpi = 200;
        link_.paper = 1;
    }
    ScanSettings& Settings() override { return settings_; }
    bool UiOnly() const override { return false; }
    std::string ProfileSection() const override { return "SCREENS"; }
    bool PixelTypeEnabled(int) const override { return true; }
    const std::vector<int32_t>& Resolutions() const override { return dpis_; }
    bool ResolutionEnabled(size_t) const override { return true; }
    // The strict comparison keeps the earlier, lower entry on a tie: 250 is 50 away from both 200
    // and 300, and 200 is returned. The flag is ignored because every resolution is enabled here.
    // The list must not be empty, since its first entry is the starting guess.
    int NearestResolution(int dpi, bool) const override
    {
        int best = dpis_[0];
        for (int d : dpis_)
            if (std::abs(d - dpi) < std::abs(best - dpi)) best = d;
        return best;
    }
    // In TWAIN a count of -1 means any number of transfers. A count of one would make the main
    // page disable double-sided scanning.
    int XferCount() const override { return -1; }
    void SetDuplex(bool on) override { settings_.duplex = on ? 1 : 0; }
    bool PollPaperPresent(int) override { return true; }
    ScannerLink& Link() override { return link_; }
    PagePipeline& Pipeline() override { return pipeline_; }

private:
    ScanSettings settings_{};
    std::vector<int32_t> dpis_{75, 100, 150, 200, 300, 400, 500, 600};
    FakeLink link_;
    DialogUi ui_;
    ScanPipeline pipeline_;
};

// A 75 dpi colour page of 8.5 x 11 inches as the preview file: a heading, lines of "text" and a
// photo-like block.
bool WritePreviewFile(const std::string& path)
{
    // BMP rows are padded to a multiple of four bytes: 638 pixels take 1914 bytes, and (1914 + 3)
    // & ~3 gives a stride of 1916, so two bytes at the end of a row keep their initial 255.
    const int w = 638, h = 825, stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * h, 255);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &rows[size_t(h - 1 - y) * stride];  // bottom-up
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            uint8_t b = 250, g = 248, r = 244;
            if (y > 60 && y < 90 && x > 60 && x < 420) b = g = r = 40;
            // Bars of eight rows repeat every 22 rows. Every fifth block of 37 columns stays
            // blank, for example x from 148 to 184, which leaves gaps like those between words.
            if (y > 130 && y < 560 && (y - 130) % 22 < 8 && x > 60 && x < 580 && ((x / 37) % 5) != 4) b = g = r = 70;
            if (y > 600 && y < 780 && x > 60 && x < 330) {
                // The bounds of the block keep the three sums within a byte: red runs from 120 to
                // 239, green from 80 to 169 and blue from 200 down to 111.
                r = uint8_t(120 + x % 120);
                g = uint8_t(80 + (y - 600) / 2);
                b = uint8_t(200 - (x - 60) / 3);
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biXPelsPerMeter = ih.biYPelsPerMeter = 2953;  // 75 dpi
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + DWORD(rows.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
              std::fwrite(rows.data(), rows.size(), 1, f) == 1;
    // The close comes first in the condition, so the file is closed even after a failed write, and
    // an error while flushing the last data also makes the result false.
    return std::fclose(f) == 0 && ok;
}

// A person's drag on the preview from one point to another (client pixels): the moves and the
// release wait in the queue for whatever loop the press starts.
void DragFrame(HWND preview, POINT from, POINT to)
{
    // The eighth move lands exactly on the end point, because the offset is multiplied before it
    // is divided by 8.
    for (int i = 1; i <= 8; ++i) {
        const int x = from.x + (to.x - from.x) * i / 8, y = from.y + (to.y - from.y) * i / 8;
        PostMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    }
    PostMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    SendMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    MSG m;
    // This takes what the press left in the queue, for any window of the thread. The driver's own
    // timer may be dispatched here too; its busy_ flag keeps a second step from starting inside
    // this one. The limit of 50 ends the loop even if messages keep coming.
    for (int i = 0; i < 50 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// The step copies the path but holds a bare pointer to the failure count, so that count must
// outlive the driver. A failed write is counted and the step still reports success, so the
// remaining pictures are taken.
SheetDriver::Step Shoot(int page, const std::string& path, int* failures, bool withFrame = false)
{
    return [=](HWND front) {
        if (!IsSheet(front)) return false;
        HWND shown = ShowPage(front, page);
        if (withFrame) {
            HWND preview = GetDlgItem(shown, CPreviewWnd::kWindowId);
            RECT r = {};
            GetClientRect(preview, &r);
            // From below the letter frame (empty page) up to the left: a new frame.
            DragFrame(preview, {r.right * 3 / 4, r.bottom * 23 / 25}, {r.right / 8, r.bottom / 10});
        }
        // RDW_UPDATENOW paints the sheet and its children before the call returns; without it the
        // picture could show stale or unpainted controls.
        RedrawWindow(front, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (!WriteWindow(front, path)) ++*failures;
        return true;
    };
}

SheetDriver::Step Settle(int ms) { return SheetDriver::Wait(ms); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: twain_sheet_screens DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    DrawWindowsWhole("twain_sheet_screens.exe");
    CWinAppBase app;
    app.InitPaths(nullptr);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string ini = std::string(temp) + "twain_sheet_screens.ini";
    DeleteFileA(ini.c_str());
    app.m_pszProfileName = ini.c_str();
    ScreenHost host;
    SetCurrentScanSettings(&host.Settings());
    HWND owner = CreateWindowExA(0, "STATIC", "application", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);

    const std::string previewPath = CPreviewWnd::PreviewPath();
    // The file must exist before a sheet is built to show it. A failed write counts as one
    // failure, but the pictures are taken all the same.
    const bool previewWritten = WritePreviewFile(previewPath);
    int failures = previewWritten ? 0 : 1;
    const struct {
        int language;
        const char* name;
    } languages[] = {{UI_LANGUAGE_ENGLISH, "en"}, {UI_LANGUAGE_GERMAN, "de"}};
    for (const auto& lang : languages) {
        SetCurrentLanguage(lang.language);
        const std::string suffix = std::string("-") + lang.name + ".bmp";
        CScanSheet sheet(host, owner, CScanSheet::kPresetsPage);
        // The driver's timer has to run before DoModal blocks this thread, since its steps are
        // played inside the modal loop. Both objects are made anew for each language: a finished
        // Settle stays finished, and the driver is reached through one static pointer.
        SheetDriver driver({Settle(300), Shoot(CScanSheet::kPresetsPage, dir + "\\sheet-presets" + suffix, &failures),
                            Shoot(CScanSheet::kMainPage, dir + "\\sheet-main" + suffix, &failures), Settle(200),
                            Shoot(CScanSheet::kMainPage, dir + "\\sheet-main-preview" + suffix, &failures, true),
                            Shoot(CScanSheet::kInfoPage, dir + "\\sheet-info" + suffix, &failures), Settle(200),
                            Shoot(CScanSheet::kLanguagePage, dir + "\\sheet-language" + suffix, &failures),
                            [](HWND front) { return SendMessageA(front, WM_COMMAND, IDCANCEL, 0), true; }});
        sheet.DoModal();
        // Giving up moves the driver past its last step, so Done() is true then as well; GaveUp()
        // tells the two apart.
        if (!driver.Done() || driver.GaveUp()) ++failures;
    }

    // From English to German on the language page: the sheet the session builds next.
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    SheetUi ui(host.Link());
    ui.SetHost(&host);
    // One driver serves both sheets below: its timer belongs to the thread and not to a window,
    // and steps wait while no dialog is in front.
    SheetDriver driver({[](HWND front) {
                            if (!IsSheet(front)) return false;
                            Click(ShowPage(front, CScanSheet::kLanguagePage), IDC_LANG_GERMAN);
                            return true;
                        },
                        Settle(300), Shoot(CScanSheet::kLanguagePage, dir + "\\sheet-after-language-change.bmp", &failures),
                        [](HWND front) { return SendMessageA(front, WM_COMMAND, IDCANCEL, 0), true; }});
    int result = ui.RunSheet(owner, CScanSheet::kMainPage);
    // A result from kLanguageFirst up is a language choice, which calls for a new sheet. With any
    // other result the second sheet is not run, steps remain unplayed and the check below counts a
    // failure.
    if (result >= CScanSheet::kLanguageFirst) ui.RunSheet(owner, CScanSheet::kLanguagePage);
    if (!driver.Done() || driver.GaveUp()) ++failures;

    if (previewWritten) DeleteFileA(previewPath.c_str());
    DeleteFileA(ini.c_str());
    SetCurrentLanguage(UI_LANGUAGE_ENGLISH);
    DestroyWindow(owner);
    return failures == 0 ? 0 : 1;
}
