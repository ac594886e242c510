// The small modal editor behind a right-click on presets 1 to 4: colour mode, resolution and scan
// size of the stored preset, its built-in values, or the custom settings copied in. Nothing is
// stored until OK; the run ends with IDOK when the preset was saved.
#pragma once

#include <windows.h>

#include "core/api/QuarnIO.h"
#include "twain/framework/Dialog.h"
#include "twain/sheet/SheetHost.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

class CPresetEditDlg : public CDialog {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    enum {
        kTemplate = 320,
        kSingleSided = 1006,
        kDoubleSided = 1007,
        kBlackWhite = 1008,
        kGray = 1009,
        kColour = 1010,
        kResolutionList = 1011,
        kSizeList = 1012,
        kResolutionLabel = 1029,
        kSizeLabel = 1030,
        kDefaultButton = 1090,
        kPicture = 1092,
        kCopyButton = 1130,
    };

    // The current settings and the resolutions come from the host; the picture is RAW skinId.
    CPresetEditDlg(HWND parent, SheetHost& host, int preset, UINT skinId);

    const ScanSettings& WorkingCopy() const { return copy_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Working copy to controls.
    void FillControls();
    LRESULT OnDefault(WPARAM wParam, LPARAM lParam);
    LRESULT OnCopyFromCustom(WPARAM wParam, LPARAM lParam);

private:
    void FillSizeList(bool userDefined);

    SheetHost& host_;
    int preset_;
    UINT skinId_;
    CHoverButtonEx picture_;
    ScanSettings copy_ = {};
    bool userDefined_ = false;
};

}  // namespace quarn::twain
