// The sheet's language page: six elliptic picture buttons over a picture of six flags; a click
// ends the sheet with that language, and the data source builds the sheet again in it.
#pragma once

#include <windows.h>

#include "twain/framework/Dialog.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

class CLanguagePage : public CPropertyPage {
    QUARN_DECLARE_MESSAGE_MAP()
public:
    enum { kTemplate = 319, kButtons = 6 };
    // The buttons in the text table's column order (English, French, Spanish, Italian, German,
    // Portuguese).
    static const int kButtonIds[kButtons];

    CLanguagePage() : CPropertyPage(kTemplate) {}

    // -1 until a button is clicked, then the column 0 to 5.
    int ChosenColumn() const { return chosen_; }
    CHoverButtonEx& Button(int column) { return buttons_[column]; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnLanguage(WPARAM, LPARAM);

private:
    CHoverButtonEx buttons_[kButtons];
    int chosen_ = -1;
};

}  // namespace quarn::twain
