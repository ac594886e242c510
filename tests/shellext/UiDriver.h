// Finding and pressing another thread's or process's dialogs by their messages, as a user
// would press them, with no screen coordinates.
#pragma once

#include <windows.h>

#include <string>

namespace shellext_test {

struct FoundWindow {
    HWND window = nullptr;
    int wantedControl = 0;
    DWORD thread = 0;
    DWORD process = 0;
};

// A control anywhere below a window (a property sheet's page is a dialog inside the sheet).
inline HWND FindControl(HWND window, int id)
{
    struct Search {
        int id;
        HWND found;
    } search = {id, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetDlgCtrlID(child) == s->id) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline BOOL CALLBACK MatchTopLevel(HWND window, LPARAM parameter)
{
    auto* f = reinterpret_cast<FoundWindow*>(parameter);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if ((f->thread != 0 && thread != f->thread) || (f->process != 0 && process != f->process))
        return TRUE;
    if (!IsWindowVisible(window))
        return TRUE;
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof(cls));
    if (std::string(cls) != "#32770")
        return TRUE;
    if (f->wantedControl != 0 && FindControl(window, f->wantedControl) == nullptr)
        return TRUE;
    f->window = window;
    return FALSE;
}

// A visible dialog of the thread (or process) that has the control `control`; null when none
// appears within the time.
inline HWND WaitForDialog(DWORD thread, DWORD process, int control, DWORD timeoutMs = 20000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        FoundWindow f;
        f.wantedControl = control;
        f.thread = thread;
        f.process = process;
        EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&f));
        if (f.window != nullptr)
            return f.window;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

inline std::string ControlText(HWND dialog, int control)
{
    char text[1024] = {};
    GetDlgItemTextA(dialog, control, text, sizeof(text));
    return text;
}

inline std::string WindowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

inline void Press(HWND dialog, int control) { PostMessageA(FindControl(dialog, control), BM_CLICK, 0, 0); }

// Waits until the window is gone.
inline bool WaitGone(HWND window, DWORD timeoutMs = 20000)
{
    const DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

constexpr int kMessageBoxText = 65535;

// Wine waits up to two seconds for a window manager at every hidden window; under Xvfb there is
// none, so this program's windows are made unmanaged (Wine then also draws their captions).
// Must run before the program's first window.
inline void UseUnmanagedWindows()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string exe(path, n);
    exe = exe.substr(exe.find_last_of('\\') + 1);
    const std::string key = "Software\\Wine\\AppDefaults\\" + exe + "\\X11 Driver";
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExA(k, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegSetValueExA(k, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegCloseKey(k);
    }
}

}  // namespace shellext_test
