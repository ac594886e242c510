// The window layer's dialogs: modal and modeless runs from a template in memory, message tables
// with command and notification rows, results through the dialog manager, self-deleting windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string.h>

#include <vector>

#include "twain/framework/Dialog.h"

#include "tests/twain/Screen.h"

namespace {

// A dialog template with one push button (id 1001) in memory.
class TemplateBuilder {
public:
    // Lays out the template in the order the dialog manager reads it: header, menu, class and
    // title, then the button with its class, text and creation data. Nothing in memory names these
    // parts, so leaving out one word shifts all that follows.
    TemplateBuilder() {
        Align();
        DLGTEMPLATE t = {};
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // Must equal the number of item templates that follow; the dialog manager reads that many.
        t.cdit = 1;
        t.cx = 160;
        t.cy = 80;
        Put(&t, sizeof t);
        Word(0);  // menu
        Word(0);  // class
        Text(L"Quarn test");
        // Each item template must start on a four-byte boundary. Here the header's 9 words, menu
        // and class, and 11 words of title make 22, so no padding is added, but a title one letter
        // longer would need it.
        Align();
        DLGITEMTEMPLATE item = {};
        item.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
        item.x = 10;
        item.y = 10;
        item.cx = 60;
        item.cy = 14;
        item.id = 1001;
        Put(&item, sizeof item);
        // 0xFFFF announces that the next word is a predefined class number and not the first
        // letter of a class name.
        Word(0xFFFF);
        Word(0x0080);  // button
        Text(L"Go");
        Word(0);  // no creation data
    }
    // Points into the vector, so the builder has to outlive each dialog or page made from it.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    // Takes n in bytes but copies whole words; an odd last byte would be lost.
    void Put(const void* p, size_t n) {
        const WORD* w = static_cast<const WORD*>(p);
        words_.insert(words_.end(), w, w + n / 2);
    }
    void Word(WORD w) { words_.push_back(w); }
    void Text(const wchar_t* s) {
        while (*s) words_.push_back(WORD(*s++));
        words_.push_back(0);
    }
    void Align() {
        if (words_.size() % 2) words_.push_back(0);
    }
    std::vector<WORD> words_;
};

// Optionally presses one of its own buttons at the start, so that a modal run ends without a
// person. A pressOnInit of 0 presses nothing and leaves the dialog to the test.
class ButtonDialog : public CDialog {
public:
    explicit ButtonDialog(const DLGTEMPLATE* t, UINT pressOnInit) : CDialog(t, nullptr), press_(pressOnInit) {}
    bool initialised = false;
    int notifications = 0;

protected:
    BOOL OnInitDialog() override {
        initialised = Item(1001) != nullptr;
        // Posted, not sent: the click waits in the queue until initialisation is over and the
        // message loop runs, so the dialog is not ended from inside its own setup.
        if (press_) PostMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(press_, BN_CLICKED), 0);
        return TRUE;
    }
    LRESULT OnGo(WPARAM, LPARAM) {
        EndDialog(1001);
        return 0;
    }
    LRESULT OnNotify(WPARAM, LPARAM) {
        ++notifications;
        // A value that differs from the 0 an unhandled message gives, so the sender can tell that
        // the handler answered.
        return 77;
    }
    QUARN_DECLARE_MESSAGE_MAP()

private:
    UINT press_;
};
// Only control 1001 has rows. IDOK and IDCANCEL find none here and are left to CDialog, which the
// modal test relies on for two of its cases.
QUARN_MESSAGE_MAP(ButtonDialog, CDialog, {WM_COMMAND, 1001, BN_CLICKED, Handler(&ButtonDialog::OnGo)},
                  {WM_NOTIFY, 1001, kAnyCode, Handler(&ButtonDialog::OnNotify)})

TEST(Dialogs, ModalRunEndsWithTheValueOfTheButtonThatWasPressed) {
    QUARN_NEED_SCREEN();
    TemplateBuilder t;
    struct Case {
        UINT press;
        INT_PTR result;
    } cases[] = {{1001, 1001}, {IDCANCEL, IDCANCEL}, {IDOK, IDOK}};
    for (const Case& c : cases) {
        ButtonDialog dialog(t.Get(), c.press);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.press;
        EXPECT_TRUE(dialog.initialised);
        EXPECT_EQ(dialog.Hwnd(), nullptr);  // the window is gone with the run
    }
}

// Modeless: Enter and Escape only raise a flag; the object deletes itself with its window.
class FlagDialog : public CDialog {
public:
    FlagDialog(const DLGTEMPLATE* t, bool* deleted) : CDialog(t, nullptr), deleted_(deleted) {}
    // Reports through a bool owned by the test, because the object itself can no longer be asked.
    ~FlagDialog() override { *deleted_ = true; }
    bool cancelRequested = false;

protected:
    void OnOK() override { cancelRequested = true; }
    void OnCancel() override { cancelRequested = true; }
    // Requires that the object was made with new, and nothing may use a member after this call.
    void PostNcDestroy() override { delete this; }

private:
    bool* deleted_;
};

TEST(Dialogs, ModelessWindowKeepsOpenOnCancelAndDeletesItselfWhenDestroyed) {
    QUARN_NEED_SCREEN();
    TemplateBuilder t;
    bool deleted = false;
    FlagDialog* dialog = new FlagDialog(t.Get(), &deleted);
    ASSERT_TRUE(dialog->CreateModeless());
    // Kept apart because the dialog object is gone after DestroyWindow, and the last check still
    // needs the handle.
    HWND hwnd = dialog->Hwnd();
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(dialog->cancelRequested);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(deleted);
    // DestroyWindow returns after the window has received its last message, so PostNcDestroy has
    // already run at the next line.
    DestroyWindow(hwnd);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Dialogs, HandlerResultsReachTheSenderAndOtherMessagesTheDialogManager) {
    QUARN_NEED_SCREEN();
    TemplateBuilder t;
    ButtonDialog dialog(t.Get(), 0);
    ASSERT_TRUE(dialog.CreateModeless());
    NMHDR header = {dialog.Item(1001), 1001, UINT(-5)};
    // The return value of a Win32 dialog procedure normally says only whether a message was
    // handled. Receiving 77 here shows that the window layer carries the handler's own result to
    // the sender.
    EXPECT_EQ(SendMessageA(dialog.Hwnd(), WM_NOTIFY, 1001, reinterpret_cast<LPARAM>(&header)), 77);
    header.idFrom = 1002;  // no row for this control
    EXPECT_EQ(SendMessageA(dialog.Hwnd(), WM_NOTIFY, 1002, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(dialog.notifications, 1);
    // The dialog manager still answers what no row takes.
    EXPECT_EQ(SendMessageA(dialog.Hwnd(), DM_GETDEFID, 0, 0) >> 16, DC_HASDEFID);
    dialog.SetItemText(1001, "Scan");
    char text[16] = {};
    GetDlgItemTextA(dialog.Hwnd(), 1001, text, sizeof text);
    EXPECT_STREQ(text, "Scan");
    dialog.EndDialog(0);
    EXPECT_EQ(dialog.Hwnd(), nullptr);
}

// A page that records its start and asks its sheet to close, as a person pressing Cancel would.
class ClosingPage : public CPropertyPage {
public:
    explicit ClosingPage(const DLGTEMPLATE* t) : CPropertyPage(t) {}
    bool initialised = false;
    int clicks = 0;

protected:
    BOOL OnInitDialog() override {
        initialised = Item(1001) != nullptr;
        // Starts the chain that closes the sheet: this posted click reaches OnGo, which posts
        // IDCANCEL to the parent. As both are posted, each handler returns before the windows
        // around it go away.
        PostMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        return TRUE;
    }
    LRESULT OnGo(WPARAM, LPARAM) {
        ++clicks;
        PostMessageA(GetParent(hwnd_), WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    QUARN_DECLARE_MESSAGE_MAP()
};
QUARN_MESSAGE_MAP(ClosingPage, CPropertyPage, {WM_COMMAND, 1001, BN_CLICKED, Handler(&ClosingPage::OnGo)})

TEST(Dialogs, PropertyPagesRunInsideThePlatformSheet) {
    QUARN_NEED_SCREEN();
    TemplateBuilder t;
    ClosingPage first(t.Get()), second(t.Get());
    PROPSHEETPAGEA pages[2];
    first.FillPage(&pages[0], "First");
    second.FillPage(&pages[1], "Second");
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of page structures instead of page
    // handles.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.pszCaption = "Quarn";
    header.nPages = 2;
    header.ppsp = pages;
    // Returns only when the sheet has closed, so the checks below see the final state. The start
    // page is left at 0, which is why only the first page gets a window.
    PropertySheetA(&header);
    EXPECT_TRUE(first.initialised);
    EXPECT_EQ(first.clicks, 1);
    EXPECT_FALSE(second.initialised);  // pages are made when first shown
    EXPECT_EQ(first.Hwnd(), nullptr);
}

}  // namespace
