/*
 * Binds C++ objects to window handles and routes window messages to member functions. The object
 * pointer is kept as a window property; StaticWindowProc looks it up and calls Route, which
 * records the message, runs WindowProc and tidies up after the window's last message. WindowProc
 * tries the message tables, then reflection to a child control, then Default, which replays the
 * recorded message to the original procedure. New windows are joined on their first message
 * through a thread-local, existing ones by swapping their procedure.
 */
#include "twain/framework/Window.h"

#include "twain/framework/App.h"

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this source.
const char kWindowObjectProperty[] = "QuarnWindowObject";

namespace {
const char kWindowClass[] = "QuarnWindow";

bool MatchesRow(const MessageEntry& row, UINT message, WPARAM wParam, LPARAM lParam) {
    if (row.message != message) return false;
    if (message == WM_COMMAND) {
        // The low word holds the control id and the high word the notification: a wParam of
        // 0x00010064 matches id 100 with code 1. The wildcards are wider than 16 bits, so no real
        // word equals them.
        return (row.id == kAnyId || row.id == LOWORD(wParam)) && (row.code == kAnyCode || row.code == HIWORD(wParam));
    }
    if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        return (row.id == kAnyId || row.id == header->idFrom) && (row.code == kAnyCode || row.code == header->code);
    }
    return true;
}

// Set while a window of ours is being created, so its first messages reach the object.
thread_local CWindow* t_creating = nullptr;

LRESULT CALLBACK CreationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

ATOM RegisterOwnClass() {
    static ATOM atom = 0;
    if (atom) return atom;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = CreationProc;
    wc.hInstance = ResourceModule();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    atom = RegisterClassExA(&wc);
    // An earlier registration is good enough, as windows are created by class name; the 1 merely
    // means that the class is usable.
    if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) atom = 1;
    return atom;
}
}  // namespace

const MessageMap* CWindow::StaticMessageMap() {
    static const MessageEntry none[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, none};
    return &map;
}

CWindow::~CWindow() {
    if (hwnd_) {
        // An object that goes first leaves its window to the original procedure.
        if (original_) SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        // Once the property is gone, FromHandle no longer returns this dying object.
        Detach(hwnd_);
        hwnd_ = nullptr;
    }
}

bool CWindow::Attach(HWND hwnd, CWindow* window) { return SetPropA(hwnd, kWindowObjectProperty, window) != FALSE; }

void CWindow::Detach(HWND hwnd) { RemovePropA(hwnd, kWindowObjectProperty); }

CWindow* CWindow::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CWindow*>(GetPropA(hwnd, kWindowObjectProperty)) : nullptr;
}

bool CWindow::Create(DWORD exStyle, const char* text, DWORD style, const RECT& rect, HWND parent, UINT id) {
    if (hwnd_ || !RegisterOwnClass()) return false;
    t_creating = this;
    // For a child window this parameter carries the control id; for any other window it would be
    // read as a menu handle, so the id is dropped.
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    HWND hwnd = CreateWindowExA(exStyle, kWindowClass, text ? text : "", style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, menu, ResourceModule(), nullptr);
    t_creating = nullptr;
    // A window that exists but was not adopted counts as a failure, because its messages would not
    // reach this object.
    return hwnd != nullptr && hwnd_ == hwnd;
}

bool CWindow::SubclassWindow(HWND hwnd) {
    if (hwnd_ || !hwnd || FromHandle(hwnd)) return false;
    // The property must be in place before the procedure is swapped: StaticWindowProc finds the
    // object through it and would otherwise fall back to DefWindowProcA, bypassing the control's
    // own procedure.
    if (!Attach(hwnd, this)) return false;
    hwnd_ = hwnd;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindow::StaticWindowProc)));
    return true;
}

bool CWindow::SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(GetDlgItem(parent, int(id))); }

HWND CWindow::UnsubclassWindow() {
    HWND hwnd = hwnd_;
    if (!hwnd) return nullptr;
    if (original_) SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    Detach(hwnd);
    original_ = nullptr;
    hwnd_ = nullptr;
    return hwnd;
}

bool CWindow::DestroyWindow() { return hwnd_ && ::DestroyWindow(hwnd_); }

bool CWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The first matching row wins, derived tables before base ones. A handler that calls Default
    // goes on to the original procedure, not to a matching row in a base table.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageEntry* row = map->entries; row->handler; ++row) {
            if (MatchesRow(*row, message, wParam, lParam)) {
                result = (this->*(row->handler))(wParam, lParam);
                return true;
            }
        }
    }
    return false;
}

bool CWindow::ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM || !lParam) return false;
    const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // The control may be a plain window without an object; the message then stays with the
    // parent's default handling.
    CWindow* child = FromHandle(item->hwndItem);
    return child && child->OnChildNotify(message, wParam, lParam, result);
}

LRESULT CWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (Dispatch(message, wParam, lParam, result)) return result;
    if (ReflectToChild(message, wParam, lParam, &result)) return result;
    return Default();
}

LRESULT CWindow::Default() {
    // The handler may have destroyed the window, in which case nothing is left to call. The replay
    // uses the recorded message, so changes a handler makes to its own arguments have no effect
    // here.
    if (!hwnd_) return 0;
    if (original_) return CallWindowProcA(original_, hwnd_, current_.message, current_.wParam, current_.lParam);
    return DefWindowProcA(hwnd_, current_.message, current_.wParam, current_.lParam);
}

LRESULT CWindow::Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
        message == WM_MOUSELEAVE || message == WM_MOUSEHOVER) {
        MSG msg = {hwnd, message, wParam, lParam, DWORD(GetMessageTime()), {}};
        DWORD pos = GetMessagePos();
        // Screen coordinates can be negative on a monitor left of or above the primary one, hence
        // the signed words.
        msg.pt.x = short(LOWORD(pos));
        msg.pt.y = short(HIWORD(pos));
        PreTranslateMessage(&msg);
    }
    // Handlers can send further messages to the same window. Without saving and restoring, a
    // Default call made after such a nested message would replay the inner one.
    Current saved = current_;
    current_ = {message, wParam, lParam};
    LRESULT result = WindowProc(message, wParam, lParam);
    current_ = saved;
    if (message == WM_NCDESTROY) {
        WNDPROC original = original_;
        if (original) SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        Detach(hwnd);
        // Cleared before PostNcDestroy, so an object that deletes itself there finds no window to
        // clean up in its destructor. Nothing after that call touches a member; the result is a
        // local.
        hwnd_ = nullptr;
        original_ = nullptr;
        PostNcDestroy();
    }
    return result;
}

namespace {
// The class procedure sees only the first message of a window: it joins the window to the object
// being created and hands every later message to the object's procedure.
LRESULT CALLBACK CreationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindow* window = t_creating;
    if (!window || !CWindow::AdoptNew(hwnd, window)) return DefWindowProcA(hwnd, message, wParam, lParam);
    t_creating = nullptr;
    // Adoption has just replaced the procedure, so calling it from here lets the object see this
    // first message too.
    return CallWindowProcA(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), hwnd, message, wParam,
                           lParam);
}
}  // namespace

bool CWindow::AdoptNew(HWND hwnd, CWindow* window) {
    if (window->hwnd_ || !Attach(hwnd, window)) return false;
    window->hwnd_ = hwnd;
    // The default procedure stands in as the original one, so Default and the restoring code treat
    // created and subclassed windows alike, and CreationProc is not entered again.
    window->original_ = DefWindowProcA;
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindow::StaticWindowProc));
    return true;
}

LRESULT CALLBACK CWindow::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindow* window = FromHandle(hwnd);
    if (!window) return DefWindowProcA(hwnd, message, wParam, lParam);
    return window->Route(hwnd, message, wParam, lParam);
}
