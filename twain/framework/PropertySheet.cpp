/*
 * Runs a property sheet inside a message loop of its own and hands back a result. Pages and titles
 * collect in two parallel lists; DoModal turns them into page records, creates the sheet and pumps
 * messages until EndSheet raises a flag, the current page disappears or a quit arrives. The
 * creation callback is given no object pointer, so a thread-local carries it across
 * PropertySheetA, and the subclassing done there sets hwnd_. The page queries depend on hwnd_ and
 * report nothing while no sheet exists.
 */
#include "twain/framework/PropertySheet.h"

#include <commctrl.h>

#include "twain/framework/App.h"

namespace {
// The sheet being made on this thread: its first callback joins the window to the object.
thread_local CPropertySheet* t_making = nullptr;
}  // namespace

CPropertySheet::CPropertySheet(const char* caption, HWND parent, int startPage)
    : caption_(caption ? caption : ""), parent_(parent), startPage_(startPage)
{
}

CPropertySheet::~CPropertySheet()
{
    // The window never outlives the object (nor its pages).
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void CPropertySheet::AddPage(CPropertyPage* page, const char* title)
{
    if (!page) return;
    pages_.push_back(page);
    // Pushed even when empty, so that titles_ and pages_ keep the same length and share an index.
    titles_.push_back(title ? title : "");
}

CPropertyPage* CPropertySheet::Page(int index) const
{
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

HWND CPropertySheet::ActivePageHwnd() const
{
    return hwnd_ ? reinterpret_cast<HWND>(SendMessageA(hwnd_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
}

int CPropertySheet::ActiveIndex() const
{
    HWND page = ActivePageHwnd();
    if (!page) return -1;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->Hwnd() == page) return int(i);
    return -1;
}

bool CPropertySheet::SetActivePage(int index)
{
    return hwnd_ && index >= 0 && index < int(pages_.size()) &&
           SendMessageA(hwnd_, PSM_SETCURSEL, WPARAM(index), 0) != 0;
}

void CPropertySheet::EndSheet(int result)
{
    // Keeps the low 16 bits as a signed value: 65535 becomes -1. A result therefore lies in
    // -32768..32767 and cannot be mistaken for kNotMade, which is -65536.
    result_ = int16_t(result);
    ended_ = true;
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM)
{
    if (message == PSCB_INITIALIZED && t_making) {
        CPropertySheet* sheet = t_making;
        // Cleared before OnInitialized runs, so a later callback cannot join another window to
        // this object.
        t_making = nullptr;
        if (sheet->SubclassWindow(hwnd)) sheet->OnInitialized();
    }
    return 0;
}

int CPropertySheet::DoModal()
{
    if (hwnd_ || pages_.empty()) return kNotMade;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    std::vector<PROPSHEETPAGEA> records(pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->FillPage(&records[i], titles_[i].empty() ? nullptr : titles_[i].c_str());

    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_USECALLBACK;
    header.hwndParent = parent_;
    header.hInstance = ResourceModule();
    header.pszCaption = caption_.c_str();
    header.nPages = UINT(records.size());
    // An index outside the list falls back to the first page: with 3 pages, a start page of 5
    // becomes 0.
    header.nStartPage = UINT(startPage_ >= 0 && startPage_ < int(records.size()) ? startPage_ : 0);
    header.ppsp = records.data();
    header.pfnCallback = &CPropertySheet::SheetCallback;

    // Reset before the sheet is made, because OnInitialized may already call EndSheet; the loop
    // below is then skipped.
    ended_ = false;
    result_ = -1;
    // Modal to the owner from here on; whatever way the run ends, the owner comes back.
    t_making = this;
    HWND made = reinterpret_cast<HWND>(PropertySheetA(&header));
    t_making = nullptr;
    // A window that the callback did not join is useless here: EndSheet and the page queries work
    // through hwnd_.
    if (!made || made == reinterpret_cast<HWND>(-1) || hwnd_ != made) {
        if (made && made != reinterpret_cast<HWND>(-1) && IsWindow(made)) ::DestroyWindow(made);
        return kNotMade;
    }
    if (parent_) EnableWindow(parent_, FALSE);

    while (!ended_) {
        if (!hwnd_ || !ActivePageHwnd()) {
            // Closed by its frame (or gone): a cancel.
            result_ = -1;
            break;
        }
        MSG message;
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            // Leave the quit for the application's own loop.
            PostQuitMessage(int(message.wParam));
            result_ = -1;
            break;
        }
        if (got == -1) {
            result_ = -1;
            break;
        }
        // A true answer means the sheet has already handled the message, so dispatching it as well
        // would deliver it twice.
        if (!SendMessageA(hwnd_, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&message))) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Comes before the sheet is destroyed, since a disabled owner could not take the activation.
    if (parent_) EnableWindow(parent_, TRUE);
    if (hwnd_) {
        HWND sheet = hwnd_;
        // The owner becomes active before the sheet goes, so no other application comes forward.
        if (parent_ && GetActiveWindow() == sheet) SetActiveWindow(parent_);
        ::DestroyWindow(sheet);
    }
    return result_;
}
