// The data source's scanning dialog: one modal property sheet with the presets, custom-settings,
// info and language pages. Its run answers what the person chose: -1 cancelled, 1000 scan with
// the current settings, 1000 + i scan with preset i, 1210..1215 rebuild in that language. It also
// watches the paper sensor and feeds a newly inserted sheet forward.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "twain/framework/PropertySheet.h"
#include "twain/sheet/SheetHost.h"

namespace quarn::twain {

class CPresetsPage;
class CMainPage;
class CInfoPage;
class CLanguagePage;

class CScanSheet : public CPropertySheet {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    enum : UINT { WM_ENABLE_AUTOSCAN = WM_APP + 100 };
    enum { kFeedTimer = 1, kFeedPeriodMs = 167 };
    enum Result { kCancelled = -1, kScan = 1000, kLanguageFirst = 1210 };
    enum PageIndex { kPresetsPage = 0, kMainPage = 1, kInfoPage = 2, kLanguagePage = 3 };

    // firstPage: 0 presets, 1 custom settings, 3 language.
    CScanSheet(SheetHost& host, HWND parent, int firstPage);
    ~CScanSheet() override;

    CPresetsPage& PresetsPage() { return *presets_; }
    CMainPage& MainPage() { return *main_; }
    CInfoPage& InfoPage() { return *info_; }
    CLanguagePage& LanguagePage() { return *language_; }

    // -1 unknown, 0 no paper seen, 1 paper seen and fed.
    int PaperState() const { return paperState_; }
    bool AutoFeedArmed() const { return armed_; }
    // Times the sheet refused an OK with a beep.
    int Beeps() const { return beeps_; }
    const std::string& Title(int page) const { return titles_[page]; }

protected:
    void OnInitialized() override;
    LRESULT OnTimer(WPARAM, LPARAM);
    LRESULT OnOK(WPARAM, LPARAM);
    LRESULT OnCancel(WPARAM, LPARAM);
    LRESULT OnShowWindow(WPARAM, LPARAM);
    LRESULT OnActivate(WPARAM, LPARAM);
    LRESULT OnPowerBroadcast(WPARAM, LPARAM);
    LRESULT OnEnableAutoScan(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

private:
    void Beep();
    // Ends the run; a preview scan still coming in is cancelled first.
    void Finish(int result);

    SheetHost& host_;
    std::unique_ptr<CPresetsPage> presets_;
    std::unique_ptr<CMainPage> main_;
    std::unique_ptr<CInfoPage> info_;
    std::unique_ptr<CLanguagePage> language_;
    std::string titles_[4];
    int paperState_ = -1;
    bool armed_ = true;
    int beeps_ = 0;
};

}  // namespace quarn::twain
