// A person at the screen, for a test that runs modal windows on its own thread: a thread timer
// fires inside whatever modal loop is running, finds the dialog or message box in front, notes
// what it shows and presses the button of the next step with BM_CLICK.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarn::twain::test {

struct SeenWindow {
    std::string caption;
    std::string text;       // the visible static texts, joined by '|'
    std::vector<int> buttons;  // the visible buttons' ids
    int defaultId = 0;
    bool prompt = false;  // one of the data source's prompts (it has the sheet texts)
    int pressed = 0;
};

struct RobotStep {
    RobotStep(int pressId, std::function<void()> first = {}, std::function<void(HWND)> check = {})
        : press(pressId), before(std::move(first)), look(std::move(check)) {}
    int press;                       // the button's id
    std::function<void()> before;    // what the person does first (insert the sheet, ...)
    std::function<void(HWND)> look;  // what the test checks of the window before the press
};

// Wine leaves a managed window's frame and caption to the X window manager, which the virtual
// screen lacks, and waits for it on every window that goes; an unmanaged window is drawn whole
// by Wine and goes at once. Wine reads it when the process starts, so the setting a program makes
// holds from its next run on (in a fresh prefix only the first run waits).
inline void DrawWindowsWhole(const char* program)
{
    HKEY key;
    const std::string path = std::string("Software\\Wine\\AppDefaults\\") + program + "\\X11 Driver";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegSetValueExA(key, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegCloseKey(key);
    }
}

class DialogRobot {
public:
    explicit DialogRobot(std::vector<RobotStep> steps = {}) : steps_(std::move(steps))
    {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 25, &DialogRobot::Tick);
    }
    ~DialogRobot()
    {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    DialogRobot(const DialogRobot&) = delete;
    DialogRobot& operator=(const DialogRobot&) = delete;

    std::vector<SeenWindow> seen;
    // Windows that came after the last step (each was cancelled or answered No).
    int unexpected = 0;

    static std::string ClassOf(HWND hwnd)
    {
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        return name;
    }
    static std::string TextOf(HWND hwnd)
    {
        char text[1024] = {};
        GetWindowTextA(hwnd, text, sizeof text);
        return text;
    }

    static SeenWindow Describe(HWND dialog)
    {
        SeenWindow w;
        w.caption = TextOf(dialog);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            const std::string cls = ClassOf(child);
            if (_stricmp(cls.c_str(), "Static") == 0) {
                std::string t = TextOf(child);
                if (!t.empty()) w.text += (w.text.empty() ? "" : "|") + t;
            } else if (_stricmp(cls.c_str(), "Button") == 0) {
                w.buttons.push_back(GetDlgCtrlID(child));
            }
        }
        // The button drawn as the default (message boxes mark theirs only so).
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (IsWindowVisible(child) && _stricmp(ClassOf(child).c_str(), "Button") == 0 &&
                (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                w.defaultId = GetDlgCtrlID(child);
        w.prompt = GetDlgItem(dialog, 1101) != nullptr || GetDlgItem(dialog, 1102) != nullptr;
        return w;
    }

    static void Press(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

private:
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM out)
    {
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && ClassOf(hwnd) == "#32770")
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
        return TRUE;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        DialogRobot* self = current_;
        if (!self || self->busy_) return;
        self->busy_ = true;
        std::vector<HWND> windows;
        EnumThreadWindows(GetCurrentThreadId(), &DialogRobot::Collect, reinterpret_cast<LPARAM>(&windows));
        ++self->ticks_;
        for (HWND dialog : windows) {
            if (self->handled_.count(dialog)) {
                // A window the press did not end: a fault of the window; end it so the test fails
                // instead of hanging.
                if (++self->stuck_[dialog] == 200) {
                    ++self->unexpected;
                    EndDialog(dialog, 0x7FFF);
                    DestroyWindow(dialog);
                }
                continue;
            }
            self->handled_.insert(dialog);
            SeenWindow w = Describe(dialog);
            int press;
            if (self->next_ < self->steps_.size()) {
                const RobotStep& step = self->steps_[self->next_++];
                if (step.before) step.before();
                if (step.look) step.look(dialog);
                press = step.press;
            } else {
                ++self->unexpected;
                press = GetDlgItem(dialog, IDCANCEL) ? IDCANCEL : GetDlgItem(dialog, IDNO) ? IDNO : IDOK;
            }
            w.pressed = press;
            self->seen.push_back(w);
            Press(dialog, press);
            break;
        }
        self->busy_ = false;
    }

    std::vector<RobotStep> steps_;
    size_t next_ = 0;
    std::set<HWND> handled_;
    std::map<HWND, int> stuck_;
    int ticks_ = 0;
    UINT_PTR timer_ = 0;
    bool busy_ = false;
    static inline DialogRobot* current_ = nullptr;
};

}  // namespace quarn::twain::test
