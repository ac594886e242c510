// A person at the scanning sheet, for tests that run it modally on their own thread: a thread
// timer fires inside whatever modal loop runs, finds the window in front (the sheet, or a message
// box or prompt over it) and runs the next step on it. A step answers false to be tried again on
// a later tick (waiting for something); the driver gives up after a while and cancels whatever is
// in front, so that a fault fails the test instead of hanging it.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn::twain::test {

inline std::string WindowText(HWND hwnd)
{
    int length = GetWindowTextLengthA(hwnd);
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    GetWindowTextA(hwnd, &text[0], length + 1);
    text.resize(size_t(length > 0 ? length : 0));
    return text;
}

inline std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

inline bool IsSheet(HWND hwnd) { return hwnd && SendMessageA(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0) != 0; }

// The sheet's page at index (made shown).
inline HWND ShowPage(HWND sheet, int index)
{
    SendMessageA(sheet, PSM_SETCURSEL, WPARAM(index), 0);
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

inline HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

inline void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

inline void SelectItem(HWND page, int id, int index)
{
    HWND combo = GetDlgItem(page, id);
    SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// A drag of the slider to the position: moves, then the end of the drag at the same place.
inline void Slide(HWND page, int id, int position)
{
    HWND slider = GetDlgItem(page, id);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(slider));
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

class SheetDriver {
public:
    using Step = std::function<bool(HWND front)>;

    explicit SheetDriver(std::vector<Step> steps, int giveUpMs = 20000) : steps_(std::move(steps)), giveUpMs_(giveUpMs)
    {
        current_ = this;
        start_ = GetTickCount();
        timer_ = SetTimer(nullptr, 0, 20, &SheetDriver::Tick);
    }
    ~SheetDriver()
    {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    SheetDriver(const SheetDriver&) = delete;
    SheetDriver& operator=(const SheetDriver&) = delete;

    bool Done() const { return next_ == steps_.size(); }
    bool GaveUp() const { return gaveUp_; }
    size_t StepsDone() const { return next_; }

    // A step that waits: true once ms have passed since it was first tried.
    static Step Wait(int ms)
    {
        auto since = std::make_shared<DWORD>(0);
        auto started = std::make_shared<bool>(false);
        return [since, started, ms](HWND) {
            if (!*started) {
                *started = true;
                *since = GetTickCount();
            }
            return GetTickCount() - *since >= DWORD(ms);
        };
    }

    // The enabled, visible dialog window of this thread in front: a box over the sheet, or the
    // sheet itself.
    static HWND Front()
    {
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &SheetDriver::Collect, reinterpret_cast<LPARAM>(&found));
        return found;
    }

private:
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM out)
    {
        char name[16] = {};
        GetClassNameA(hwnd, name, sizeof name);
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && std::string(name) == "#32770") {
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        }
        return TRUE;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        SheetDriver* self = current_;
        if (!self || self->busy_) return;
        self->busy_ = true;
        HWND front = Front();
        if (front) {
            if (self->next_ < self->steps_.size()) {
                if (self->steps_[self->next_](front)) ++self->next_;
            } else if (GetTickCount() - self->start_ > DWORD(self->giveUpMs_)) {
                self->Abandon(front);
            }
            if (self->next_ < self->steps_.size() && GetTickCount() - self->start_ > DWORD(self->giveUpMs_))
                self->Abandon(front);
        }
        self->busy_ = false;
    }

    void Abandon(HWND front)
    {
        gaveUp_ = true;
        next_ = steps_.size();
        if (IsSheet(front))
            SendMessageA(front, WM_COMMAND, IDCANCEL, 0);
        else
            PostMessageA(front, WM_COMMAND, IDCANCEL, 0);
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    int giveUpMs_;
    DWORD start_ = 0;
    bool gaveUp_ = false;
    bool busy_ = false;
    UINT_PTR timer_ = 0;
    static inline SheetDriver* current_ = nullptr;
};

}  // namespace quarn::twain::test
