// The session's windows with the scanning sheet: the prompts, progress window and messages of
// DialogUi, and the sheet itself over the session that opened it.
#pragma once

#include "twain/dialogs/DialogUi.h"
#include "twain/sheet/SheetHost.h"

namespace quarn::twain {

class SheetUi : public DialogUi {
public:
    explicit SheetUi(ScannerLink& link) : DialogUi(link) {}
    // The session the sheet edits; without one no sheet can be built.
    void SetHost(SheetHost* host) { host_ = host; }
    int RunSheet(HWND parent, int firstPage) override;

private:
    SheetHost* host_ = nullptr;
};

}  // namespace quarn::twain
