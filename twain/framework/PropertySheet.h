// A platform property sheet (PropertySheetA) run as a modal window of our own: the sheet is made
// modeless and this object runs its loop, so a run ends with any result the sheet chooses
// (EndSheet), the owner is enabled again on every way out, and the window is gone before DoModal
// returns. The sheet's own messages pass through this object's tables first.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "twain/framework/Dialog.h"

class CPropertySheet : public CWindow {
public:
    CPropertySheet(const char* caption, HWND parent, int startPage);
    ~CPropertySheet() override;

    // Pages in order; the title (copied) replaces the page template's caption when given. The
    // pages are not owned and must outlive the run.
    void AddPage(CPropertyPage* page, const char* title = nullptr);

    // Makes the sheet, runs it until EndSheet (or the sheet is closed by its frame: -1) and
    // destroys it: the result, or -1 when it could not be made. kNotMade when no window came.
    enum { kNotMade = -0x10000 };
    int DoModal();
    // Ends the run with a 16-bit signed result once the current message is done.
    void EndSheet(int result);
    bool Ending() const { return ended_; }

    int PageCount() const { return int(pages_.size()); }
    CPropertyPage* Page(int index) const;
    // Index of the page shown, -1 when none.
    int ActiveIndex() const;
    bool SetActivePage(int index);
    HWND ActivePageHwnd() const;
    HWND Owner() const { return parent_; }

protected:
    // Called once the sheet window exists and is joined to this object (before it is shown).
    virtual void OnInitialized() {}

private:
    static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

    std::string caption_;
    HWND parent_;
    int startPage_;
    std::vector<CPropertyPage*> pages_;
    std::vector<std::string> titles_;
    bool ended_ = false;
    int result_ = -1;
};
