// The presets page in a real property sheet of its own, over a session without a data source
// (settings held here, a resolution list with entries the application left disabled, a scanner
// of the maintenance flows' kind, a pipeline that never starts) and a settings file of its own.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/twain/dialogs/FakeLink.h"
#include "tests/twain/sheet/Pump.h"
#include "twain/framework/App.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/PresetsPage.h"
#include "twain/sheet/SheetHost.h"

namespace quarn::twain::test {

class IdlePipeline : public PagePipeline {
public:
    int Start(const ScanSettings*, bool, HWND) override { return 2; }
    void Stop() override {}
    bool IsRunning() const override { return false; }
    int Read(uint8_t*, int, int, int* linesRead) override
    {
        if (linesRead) *linesRead = 0;
        return -1;
    }
    void BeginPage(int) override {}
    void EndPage() override {}
    int GetWidth(int) override { return 0; }
    int GetHeight(int) override { return 0; }
    int GetBytesPerLine(int) override { return 0; }
    int GetBitDepth() override { return 0; }
    int GetResolution() override { return 0; }
};

class FakeSheetHost : public SheetHost {
public:
    ScanSettings settings = {};
    bool uiOnly = false;
    bool pixelTypes[3] = {true, true, true};
    std::vector<int32_t> resolutions = {75, 100, 150, 200, 300, 400, 600, 1200};
    std::vector<bool> enabled = {false, true, true, true, true, false, true, true};
    FakeLink link;
    IdlePipeline pipeline;

    ScanSettings& Settings() override { return settings; }
    bool UiOnly() const override { return uiOnly; }
    std::string ProfileSection() const override { return "TESTAPP"; }
    bool PixelTypeEnabled(int type) const override { return type >= 0 && type < 3 && pixelTypes[type]; }
    const std::vector<int32_t>& Resolutions() const override { return resolutions; }
    bool ResolutionEnabled(size_t index) const override { return index < enabled.size() && enabled[index]; }
    int NearestResolution(int dpi, bool enabledOnly) const override
    {
        int best = 0;
        for (size_t i = 0; i < resolutions.size(); ++i) {
            if (enabledOnly && !ResolutionEnabled(i)) continue;
            if (best == 0 || std::abs(resolutions[i] - dpi) < std::abs(best - dpi)) best = resolutions[i];
        }
        return best;
    }
    int XferCount() const override { return -1; }
    void SetDuplex(bool on) override { settings.duplex = on ? 1 : 0; }
    bool PollPaperPresent(int) override { return link.paper != 0; }
    ScannerLink& Link() override { return link; }
    PagePipeline& Pipeline() override { return pipeline; }
};

// A record as the settings file gives it back: mode, resolution and frame, neutral tone values.
inline ScanSettings Frame(short mode, short dpi, short top, short left, short bottom, short right)
{
    ScanSettings s = {};
    s.mode = mode;
    s.dpi = dpi;
    s.gammaCode = 18;
    s.highlight = 255;
    s.top = top;
    s.left = left;
    s.bottom = bottom;
    s.right = right;
    return s;
}

// A settings file in a folder of the process's own, empty at the start.
class TempSettingsFile {
public:
    TempSettingsFile()
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        folder_ = std::string(folder) + "quarn_presets_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        path_ = folder_ + "QUARN.INI";
        DeleteFileA(path_.c_str());
        app_.m_pszProfileName = path_.c_str();
        ResetSettingsCaches();
    }
    ~TempSettingsFile()
    {
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
        ResetSettingsCaches();
    }
    TempSettingsFile(const TempSettingsFile&) = delete;
    TempSettingsFile& operator=(const TempSettingsFile&) = delete;
    const std::string& Path() const { return path_; }
    int Read(const char* section, const char* key, int fallback = -9999) const
    {
        return int(GetPrivateProfileIntA(section, key, fallback, path_.c_str()));
    }
    void Write(const char* section, const char* key, int value) const
    {
        WritePrivateProfileStringA(section, key, std::to_string(value).c_str(), path_.c_str());
    }

private:
    CWinAppBase app_;
    std::string folder_, path_;
};

// A page that notes its refusals instead of beeping.
class CountingPresetsPage : public CPresetsPage {
public:
    using CPresetsPage::CPresetsPage;
    int beeps = 0;

protected:
    void Beep() override { ++beeps; }
};

// A modeless property sheet holding the page; the commands the page sends to its sheet are noted
// (OK and Cancel would end a real sheet's run) and kept from the platform's sheet.
class PresetsSheet {
public:
    explicit PresetsSheet(SheetHost& host, const char* title = "Pre-defined Setting") : page(host)
    {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        PROPSHEETPAGEA record;
        page.FillPage(&record, title);
        HPROPSHEETPAGE pages[] = {CreatePropertySheetPageA(&record)};
        PROPSHEETHEADERA header = {};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_MODELESS | PSH_NOAPPLYNOW;
        header.hInstance = GetModuleHandleA(nullptr);
        header.pszCaption = "Quarn";
        header.nPages = 1;
        header.phpage = pages;
        sheet = reinterpret_cast<HWND>(PropertySheetA(&header));
        if (!sheet) return;
        current_ = this;
        original_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PresetsSheet::SheetProc)));
        ShowWindow(sheet, SW_SHOW);
        Pump(50);
    }
    ~PresetsSheet()
    {
        if (sheet) DestroyWindow(sheet);
        current_ = nullptr;
        Pump(10);
    }
    PresetsSheet(const PresetsSheet&) = delete;
    PresetsSheet& operator=(const PresetsSheet&) = delete;

    HWND Page() const { return page.Hwnd(); }
    HWND Item(int id) const { return GetDlgItem(page.Hwnd(), id); }

    // Handles what is queued (and what comes) for the time given.
    static void Pump(DWORD ms) { quarn::twain::test::Pump(ms); }

    CountingPresetsPage page;
    HWND sheet = nullptr;
    int okCommands = 0;
    int cancelCommands = 0;

private:
    static LRESULT CALLBACK SheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        PresetsSheet* self = current_;
        if (self && message == WM_COMMAND && LOWORD(wParam) == IDOK) return ++self->okCommands, 0;
        if (self && message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) return ++self->cancelCommands, 0;
        return CallWindowProcA(self ? self->original_ : DefDlgProcA, hwnd, message, wParam, lParam);
    }
    WNDPROC original_ = nullptr;
    static inline PresetsSheet* current_ = nullptr;
};

}  // namespace quarn::twain::test
