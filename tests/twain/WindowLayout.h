// Whether a dialog's controls are laid out so that a person can read them: every visible control
// inside the client area and over no other, and every text whole in its control (statics in
// height at their width; buttons, radios, check boxes and closed lists in width). Frames and group
// boxes are drawn around controls and may hold them. A caller may leave out controls whose text
// another part sets.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/twain/dialogs/DialogRobot.h"

namespace quarn::twain::test {

inline bool IsFrame(HWND control)
{
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    const std::string cls = DialogRobot::ClassOf(control);
    if (_stricmp(cls.c_str(), "Button") == 0) return (style & BS_TYPEMASK) == BS_GROUPBOX;
    if (_stricmp(cls.c_str(), "Static") != 0) return false;
    const LONG kind = style & SS_TYPEMASK;
    return kind == SS_ETCHEDFRAME || kind == SS_BLACKFRAME || kind == SS_GRAYFRAME || kind == SS_WHITEFRAME;
}

inline void CheckLayout(HWND dialog, const std::set<int>& textsNotChecked = {})
{
    RECT client;
    GetClientRect(dialog, &client);
    std::vector<std::pair<int, RECT>> shown;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const int id = GetDlgCtrlID(child);
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        if (_stricmp(DialogRobot::ClassOf(child).c_str(), "ComboBox") == 0) {
            COMBOBOXINFO info = {};
            info.cbSize = sizeof info;
            if (GetComboBoxInfo(child, &info)) r.bottom = r.top + info.rcItem.bottom + 3;
        }
        const bool inside = r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom;
        RECT overlapsClient;
        // A disabled control wholly outside the client area is one a template keeps out of sight.
        if (IsWindowEnabled(child) || IntersectRect(&overlapsClient, &r, &client)) {
            EXPECT_TRUE(inside) << "control " << id << " outside the client area";
            for (const auto& other : shown) {
                if (IsFrame(child) || IsFrame(GetDlgItem(dialog, other.first))) continue;
                RECT overlap;
                EXPECT_FALSE(IntersectRect(&overlap, &r, &other.second)) << "controls " << id << " and " << other.first;
            }
            shown.push_back({id, r});
        }

        if (textsNotChecked.count(id)) continue;
        std::string text = DialogRobot::TextOf(child);
        const std::string cls = DialogRobot::ClassOf(child);
        if (_stricmp(cls.c_str(), "ComboBox") == 0) {
            const int sel = int(SendMessageA(child, CB_GETCURSEL, 0, 0));
            text.clear();
            if (sel >= 0) {
                text.resize(size_t(SendMessageA(child, CB_GETLBTEXTLEN, WPARAM(sel), 0)) + 1);
                SendMessageA(child, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(&text[0]));
                text.resize(text.size() - 1);
            }
        }
        if (text.empty()) continue;
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(child, WM_GETFONT, 0, 0)));
        RECT own;
        GetClientRect(child, &own);
        if (_stricmp(cls.c_str(), "Static") == 0) {
            RECT need = {0, 0, own.right, 0};
            DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            EXPECT_LE(need.bottom, own.bottom) << "text of " << id << " cut off: " << text;
        } else {
            SIZE need = {};
            GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &need);
            const LONG style = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
            const bool boxed = _stricmp(cls.c_str(), "Button") == 0 &&
                               (style == BS_AUTORADIOBUTTON || style == BS_RADIOBUTTON || style == BS_AUTOCHECKBOX ||
                                style == BS_CHECKBOX || style == BS_AUTO3STATE || style == BS_3STATE);
            // Room for the radio's circle or the check box, a push button's edges, a list's arrow.
            const int room = _stricmp(cls.c_str(), "ComboBox") == 0 ? GetSystemMetrics(SM_CXVSCROLL) + 6 : boxed ? 18 : 6;
            EXPECT_LE(need.cx + room, own.right) << "text of " << id << " cut off: " << text;
        }
        SelectObject(dc, old);
        ReleaseDC(child, dc);
    }
}

}  // namespace quarn::twain::test
