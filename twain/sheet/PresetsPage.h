// The sheet's first page: five stored scan settings as picture buttons (click scans with one,
// hovering describes it, right-click edits presets 1 to 4), and a Calibrate button.
#pragma once

#include <windows.h>

#include "twain/framework/Dialog.h"
#include "twain/sheet/SheetHost.h"

namespace quarn::twain {

class CPresetsPage : public CPropertyPage {
public:
    enum { kTemplate = 301 };
    explicit CPresetsPage(SheetHost& host);
    ~CPresetsPage() override;

    // -1 until a preset button is clicked, then 0 to 4; the sheet's OK reads it.
    int ChosenPreset() const { return chosen_; }

protected:
    SheetHost& host_;
    int chosen_ = -1;
};

}  // namespace quarn::twain
