// Window objects over plain Win32 windows. A CWindow either creates its window (a class registered
// here) or subclasses an existing one (a control of a dialog template); its messages go through
// a plain table of handlers, walked from the most derived class to the base, and whatever no
// table takes reaches the window's original procedure (Default).
#pragma once

#include <windows.h>

class CWindow;

// A handler answers the message's result; it may call Default() for the original behaviour.
typedef LRESULT (CWindow::*MessageHandler)(WPARAM wParam, LPARAM lParam);

template <class T>
MessageHandler Handler(LRESULT (T::*handler)(WPARAM, LPARAM)) {
    return static_cast<MessageHandler>(handler);
}

enum : UINT { kAnyId = 0xFFFFFFFFu, kAnyCode = 0xFFFFFFFFu };

// One row of a message table. For WM_COMMAND the id is the control id and code the notification
// (BN_CLICKED is 0); for WM_NOTIFY both come from the NMHDR. Other messages ignore id and code.
struct MessageEntry {
    UINT message;
    UINT id;
    UINT code;
    MessageHandler handler;
};

struct MessageMap {
    const MessageMap* base;
    const MessageEntry* entries;  // ends with a row whose handler is null
};

// Declares the table of a class; define it with QUARN_MESSAGE_MAP(Class, Base) { rows..., {} }.
#define QUARN_DECLARE_MESSAGE_MAP()                      \
public:                                                  \
    static const MessageMap* StaticMessageMap();         \
                                                         \
protected:                                               \
    static const MessageEntry kMessageEntries[];         \
    const MessageMap* GetMessageMap() const override { return StaticMessageMap(); }

// The rows are defined in the class's scope, so they may name its protected handlers.
#define QUARN_MESSAGE_MAP(Class, Base, ...)                                         \
    const MessageEntry Class::kMessageEntries[] = {__VA_ARGS__, {0, 0, 0, nullptr}}; \
    const MessageMap* Class::StaticMessageMap() {                                  \
        static const MessageMap map = {Base::StaticMessageMap(), kMessageEntries};  \
        return &map;                                                               \
    }

class CWindow {
public:
    CWindow() = default;
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    HWND Hwnd() const { return hwnd_; }
    operator HWND() const { return hwnd_; }

    // Makes a child or top-level window of this module's window class.
    bool Create(DWORD exStyle, const char* text, DWORD style, const RECT& rect, HWND parent, UINT id);
    // Takes over an existing window (a dialog's control): its messages come here first.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, HWND parent);
    // Gives the window back to its original procedure.
    HWND UnsubclassWindow();
    bool DestroyWindow();

    // Mouse and key messages sent to this window pass here first (tooltips relay them).
    virtual void PreTranslateMessage(MSG* msg) {}
    // A message the parent reflects to this control (WM_DRAWITEM); true when it was taken.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }

    // The object of a window made or subclassed here, or null.
    static CWindow* FromHandle(HWND hwnd);
    static const MessageMap* StaticMessageMap();
    // Joins a window in creation to its object (the window class's first message).
    static bool AdoptNew(HWND hwnd, CWindow* window);

protected:
    virtual const MessageMap* GetMessageMap() const { return StaticMessageMap(); }
    // Walks the tables; answers true with the result when a handler took the message.
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The original handling of the message now being dispatched.
    virtual LRESULT Default();
    // Last message of the window; the object may delete itself here.
    virtual void PostNcDestroy() {}

    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    Current current_ = {};
    HWND hwnd_ = nullptr;
    WNDPROC original_ = nullptr;

    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static bool Attach(HWND hwnd, CWindow* window);
    static void Detach(HWND hwnd);
    LRESULT Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Hands a control's own notification (owner draw) back to the control's object.
    static bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// Where a window's object is kept: a window property, so that the window's own user data stays free.
extern const char kWindowObjectProperty[];
