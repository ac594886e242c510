// The sheet's first page: five stored scan settings as picture buttons (click scans with one,
// hovering describes it, right-click edits presets 1 to 4), and a Calibrate button.
#pragma once

#include <windows.h>

#include <string>

#include "twain/framework/Dialog.h"
#include "twain/sheet/SheetHost.h"
#include "twain/settings/Settings.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

class CPresetsPage : public CPropertyPage {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    enum {
        kTemplate = 301,
        kDescriptionText = 1000,
        kCalibrateButton = 1002,
        kFirstPresetButton = 1120,  // preset i is button 1120 + i
    };
    explicit CPresetsPage(SheetHost& host);
    ~CPresetsPage() override;

    // -1 until a preset button is clicked, then 0 to 4; the sheet's OK reads it.
    int ChosenPreset() const { return chosen_; }

    // Rebuilds the tooltip of one preset from the settings file, or of all five for -1.
    void UpdateDescription(int preset);
    // The tooltip text of a preset as the file holds it now, in the current language.
    static std::string Describe(int preset);

protected:
    BOOL OnInitDialog() override;
    // Refused right-clicks (preset 0, a locked preset) only beep.
    virtual void Beep();

    LRESULT OnPreset(WPARAM wParam, LPARAM lParam);
    LRESULT OnPresetRightClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnCalibrate(WPARAM wParam, LPARAM lParam);

    SheetHost& host_;
    int chosen_ = -1;
    CHoverButtonEx presets_[kPresetCount];
    CToolTipButton calibrate_;
};

}  // namespace quarn::twain
