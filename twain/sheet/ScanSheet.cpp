/*
 * Runs the scanning dialog as a four-page property sheet and turns what the person does into one
 * result number. The active page decides what OK means: scan with the edited settings, scan with a
 * preset or switch the language; on the info page it just beeps. An accepted choice is recorded
 * first and then goes through Finish, which stops a running preview scan before it ends the sheet.
 * Beside this, a timer polls the paper sensor and feeds a newly inserted sheet, with paperState_
 * and armed_ carrying the state between ticks.
 */
#include "twain/sheet/ScanSheet.h"

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/CalibrationFlow.h"
#include "twain/dialogs/DialogIds.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/InfoPage.h"
#include "twain/sheet/LanguagePage.h"
#include "twain/sheet/MainPage.h"
#include "twain/sheet/PresetsPage.h"

namespace quarn::twain {

namespace {

const char kProduct[] = "Quarn";
constexpr int kApplyButton = 0x3021;

std::string Text(int row)
{
    // A std::string must not be built from a null pointer, so a row without text becomes an empty
    // string.
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

void WriteProfile(const std::string& section, const char* key, int value)
{
    if (CWinAppBase* app = GetAppObject()) app->WriteProfileInt(section.c_str(), key, value);
}

BOOL CALLBACK CancelProgress(HWND window, LPARAM)
{
    // The progress window of a scan in flight: its Cancel only asks, the scan then stops.
    if (GetDlgItem(window, IDC_PROGRESS_BAR) && GetDlgItem(window, IDC_THUMBNAIL))
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // TRUE keeps the enumeration going through the thread's other windows.
    return TRUE;
}

}  // namespace

QUARN_MESSAGE_MAP(CScanSheet, CPropertySheet,
    {WM_TIMER, 0, 0, Handler(&CScanSheet::OnTimer)},
    {WM_COMMAND, IDOK, kAnyCode, Handler(&CScanSheet::OnOK)},
    {WM_COMMAND, IDCANCEL, kAnyCode, Handler(&CScanSheet::OnCancel)},
    {WM_SHOWWINDOW, 0, 0, Handler(&CScanSheet::OnShowWindow)},
    {WM_ACTIVATE, 0, 0, Handler(&CScanSheet::OnActivate)},
    {WM_POWERBROADCAST, 0, 0, Handler(&CScanSheet::OnPowerBroadcast)},
    {WM_ENABLE_AUTOSCAN, 0, 0, Handler(&CScanSheet::OnEnableAutoScan)},
    {WM_DESTROY, 0, 0, Handler(&CScanSheet::OnDestroy)})

CScanSheet::CScanSheet(SheetHost& host, HWND parent, int firstPage)
    : CPropertySheet(kProduct, parent, firstPage),
      host_(host),
      presets_(std::make_unique<CPresetsPage>(host)),
      main_(std::make_unique<CMainPage>(host)),
      info_(std::make_unique<CInfoPage>()),
      language_(std::make_unique<CLanguagePage>())
{
    // The rows follow the order of the AddPage calls, which must match PageIndex, since OnOK
    // compares ActiveIndex() with those values. The texts are kept in titles_ so that the pointers
    // handed to AddPage stay valid as long as the sheet.
    const int rows[4] = {19, 37, 31, 18};
    for (int i = 0; i < 4; ++i) titles_[i] = Text(rows[i]);
    AddPage(presets_.get(), titles_[0].c_str());
    AddPage(main_.get(), titles_[1].c_str());
    AddPage(info_.get(), titles_[2].c_str());
    AddPage(language_.get(), titles_[3].c_str());
}

CScanSheet::~CScanSheet()
{
    // The windows go before the pages' objects.
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void CScanSheet::OnInitialized() { SetTimer(hwnd_, kFeedTimer, kFeedPeriodMs, nullptr); }

LRESULT CScanSheet::OnDestroy(WPARAM, LPARAM)
{
    KillTimer(hwnd_, kFeedTimer);
    return Default();
}

LRESULT CScanSheet::OnTimer(WPARAM wParam, LPARAM)
{
    // While disarmed, paperState_ stands still. A sheet inserted in that time after an empty
    // reading is fed at the first tick after arming, but one swapped after a feed is not, because
    // the state is still 1.
    if (wParam == kFeedTimer && armed_ && !Ending()) {
        // A sheet that lay in the feeder when the dialog opened is fed only once it has been
        // taken out and put in again.
        if (!host_.PollPaperPresent(0)) {
            paperState_ = 0;
        } else if (paperState_ == 0) {
            // Marked before the feed, so later ticks that still see this sheet do not feed it
            // again; an empty reading has to come first.
            paperState_ = 1;
            host_.Link().FeedOn();
        }
    }
    return Default();
}

void CScanSheet::Beep()
{
    ++beeps_;
    MessageBeep(0);
}

void CScanSheet::Finish(int result)
{
    if (main_->PreviewScanRunning()) EnumThreadWindows(GetCurrentThreadId(), &CancelProgress, 0);
    EndSheet(result);
}

LRESULT CScanSheet::OnOK(WPARAM, LPARAM)
{
    // A second OK while the sheet is closing must not save or answer again.
    if (Ending()) return 0;
    const std::string section = host_.ProfileSection();
    ScanSettings& settings = host_.Settings();
    switch (ActiveIndex()) {
    case kMainPage:
        // The check runs before anything is stored, so a refused scan leaves the saved settings as
        // they were and the sheet open.
        if (!host_.UiOnly() && !PreScanCheck(host_.Link(), ActivePageHwnd())) return 0;
        SaveScanSettings(section.c_str(), &settings);
        SavePreset(0, &settings);
        WriteProfile(section, "PropPage", 1);
        Finish(kScan);
        return 0;
    case kPresetsPage: {
        const int preset = presets_->ChosenPreset();
        if (preset < 0 || preset >= kPresetCount) {
            Beep();
            return 0;
        }
        if (host_.UiOnly()) {
            LoadPreset(preset, &settings);
            SaveScanSettings(section.c_str(), &settings);
        } else {
            // LoadPreset overwrites the session's record in place, so it waits until the index and
            // this check have passed.
            if (!PreScanCheck(host_.Link(), ActivePageHwnd())) return 0;
            LoadPreset(preset, &settings);
        }
        if (preset != 0) SavePreset(0, &settings);
        WriteProfile(section, "PropPage", 0);
        Finish(kScan + preset);
        return 0;
    }
    case kLanguagePage: {
        const int column = language_->ChosenColumn();
        if (column < 0 || column >= kLocalizedStringColumns) {
            Beep();
            return 0;
        }
        // The language number and the sheet's answer are the same value: column 2 gives 1212. It
        // is set before the run ends, so a sheet built afterwards takes its titles in the new
        // language.
        SetCurrentLanguage(kLanguageFirst + column);
        Finish(kLanguageFirst + column);
        return 0;
    }
    default:
        Beep();
        return 0;
    }
}

LRESULT CScanSheet::OnCancel(WPARAM, LPARAM)
{
    Finish(kCancelled);
    return 0;
}

LRESULT CScanSheet::OnShowWindow(WPARAM wParam, LPARAM)
{
    LRESULT result = Default();
    if (!wParam) return result;
    ShowWindow(GetDlgItem(hwnd_, IDOK), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd_, IDCANCEL), SW_HIDE);
    HWND apply = GetDlgItem(hwnd_, kApplyButton);
    ShowWindow(apply, SW_HIDE);
    RECT own = {}, button = {};
    GetWindowRect(hwnd_, &own);
    int height = own.bottom - own.top;
    // With its buttons hidden, the sheet is cut off where the Apply button began: own.top 100 and
    // button.top 560 give a height of 460. Without that button the full height stays.
    if (apply && GetWindowRect(apply, &button) && button.top > own.top) height = button.top - own.top;
    // Centred over the owner, or on the work area when the owner is not to be seen.
    RECT over = {};
    HWND owner = Owner();
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &over))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &over, 0);
    const int width = own.right - own.left;
    int x = over.left + ((over.right - over.left) - width) / 2;
    int y = over.top + ((over.bottom - over.top) - height) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}

LRESULT CScanSheet::OnActivate(WPARAM wParam, LPARAM)
{
    LRESULT result = Default();
    if (LOWORD(wParam) != WA_INACTIVE && ActiveIndex() == kMainPage) main_->UpdateFreeSpace();
    return result;
}

LRESULT CScanSheet::OnPowerBroadcast(WPARAM wParam, LPARAM)
{
    // A suspend ends the run as a cancel, without the saves of OnOK; other power messages are just
    // acknowledged.
    if (wParam == PBT_APMSUSPEND) Finish(kCancelled);
    return TRUE;
}

LRESULT CScanSheet::OnEnableAutoScan(WPARAM wParam, LPARAM)
{
    armed_ = wParam != 0;
    return 0;
}

}  // namespace quarn::twain
