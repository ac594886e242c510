/*
 * Edits one preset through a working copy: OnInitDialog loads it into copy_, FillControls shows
 * the copy, and OnOK reads the controls back into it and saves. The Default and Copy buttons
 * replace the copy and fill the controls again. userDefined_ ties filling and reading together: it
 * records whether the size list starts with an extra item for a frame of no standard size, which
 * shifts all later indices by one.
 */
#include "twain/sheet/PresetEditDlg.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "client/text/LocalizedStringTable.h"
#include "twain/settings/Settings.h"

namespace quarn::twain {

namespace {

const char* Text(int row)
{
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

// A combo box item's text read as a decimal number (0 for none).
int ItemNumber(HWND list, int index)
{
    const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR || length < 0) return 0;
    // One character more than the reported length, for the terminating null that CB_GETLBTEXT
    // writes.
    std::string text(size_t(length) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(&text[0]));
    return atoi(text.c_str());
}

}  // namespace

QUARN_MESSAGE_MAP(CPresetEditDlg, CDialog,
                  {WM_COMMAND, kDefaultButton, BN_CLICKED, Handler(&CPresetEditDlg::OnDefault)},
                  {WM_COMMAND, kCopyButton, BN_CLICKED, Handler(&CPresetEditDlg::OnCopyFromCustom)})

CPresetEditDlg::CPresetEditDlg(HWND parent, SheetHost& host, int preset, UINT skinId)
    : CDialog(kTemplate, parent), host_(host), preset_(preset), skinId_(skinId)
{
}

BOOL CPresetEditDlg::OnInitDialog()
{
    SetWindowTextA(hwnd_, Text(19));
    SetItemText(kBlackWhite, Text(38));
    SetItemText(kGray, Text(39));
    SetItemText(kColour, Text(40));
    SetItemText(kResolutionLabel, Text(43));
    SetItemText(kSizeLabel, Text(44));
    SetItemText(kCopyButton, Text(82));
    SetItemText(kDefaultButton, Text(60));
    SetItemText(IDOK, Text(21));
    SetItemText(IDCANCEL, Text(20));

    // The picture keeps its place by its centre whatever the skin's size.
    if (HWND picture = Item(kPicture)) {
        RECT r;
        GetWindowRect(picture, &r);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        // A placeholder from 20 to 120 has its centre at 70, so a picture 60 wide gets its left
        // edge at 40. If the picture cannot be loaded, the control stays where the template put
        // it.
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        if (picture_.SubclassWindow(picture) && picture_.LoadRawImage(skinId_, 0.5f)) {
            const ScaledSkin& skin = picture_.Skin();
            SetWindowPos(picture, nullptr, cx - skin.pictureWidth / 2, cy - skin.pictureHeight / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }

    HWND resolutions = Item(kResolutionList);
    const std::vector<int32_t>& dpis = host_.Resolutions();
    for (size_t i = 0; i < dpis.size(); ++i) {
        if (!host_.ResolutionEnabled(i)) continue;
        char text[16];
        snprintf(text, sizeof text, "%d", int(dpis[i]));
        SendMessageA(resolutions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }

    // Comes after the resolution list is filled, because FillControls only selects in that list
    // and never adds to it.
    LoadPreset(preset_, &copy_);
    FillControls();
    return TRUE;
}

void CPresetEditDlg::FillSizeList(bool userDefined)
{
    HWND list = Item(kSizeList);
    if (userDefined) {
        // Frame edges are hundredths of an inch. A frame of 850 by 1100 reads as 8.5" x 11.0", or
        // as 216mm x 279mm, since one unit is 0.254 mm.
        const int width = copy_.right - copy_.left, height = copy_.bottom - copy_.top;
        char size[64];
        if (GetUnits() == 1)
            snprintf(size, sizeof size, " (%.1f\" x %.1f\")", width / 100.0, height / 100.0);
        else
            snprintf(size, sizeof size, " (%.0fmm x %.0fmm)", width * 0.254, height * 0.254);
        const std::string item = std::string(Text(13)) + size;
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    for (int i = 0; i < kPaperSizeCount; ++i) {
        std::string name;
        GetPaperSizeName(GetCurrentLanguage(), i, name);
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

void CPresetEditDlg::FillControls()
{
    CheckDlgButton(hwnd_, kSingleSided, copy_.duplex ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(hwnd_, kDoubleSided, copy_.duplex ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, kGray, copy_.mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, kBlackWhite, copy_.mode == 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, kColour, copy_.mode == 4 ? BST_CHECKED : BST_UNCHECKED);

    HWND resolutions = Item(kResolutionList);
    int selected = 0;
    // Index 0 is the fallback when no item equals the copy's resolution, so the loop need not test
    // it.
    for (int i = int(SendMessageA(resolutions, CB_GETCOUNT, 0, 0)) - 1; i >= 1; --i) {
        if (ItemNumber(resolutions, i) == copy_.dpi) {
            selected = i;
            break;
        }
    }
    SendMessageA(resolutions, CB_SETCURSEL, WPARAM(selected), 0);

    // The "User Defined" item names the frame it stands for, so it is rebuilt with every frame.
    HWND sizes = Item(kSizeList);
    const int size = FindPaperSize(&copy_);
    const bool userDefined = size == 0;
    // The list is emptied if it needs the extra item now or has it from last time. Going from one
    // standard size to another keeps the list, and the count check below then skips the filling.
    if (userDefined || userDefined_) SendMessageA(sizes, CB_RESETCONTENT, 0, 0);
    userDefined_ = userDefined;
    if (SendMessageA(sizes, CB_GETCOUNT, 0, 0) == 0) FillSizeList(userDefined);
    // Size numbers start at 1. Without the extra item, size 3 is at index 2; with it, the frame's
    // own item at index 0 is selected.
    SendMessageA(sizes, CB_SETCURSEL, WPARAM(userDefined ? 0 : size - 1), 0);
}

void CPresetEditDlg::OnOK()
{
    copy_.duplex = IsDlgButtonChecked(hwnd_, kDoubleSided) == BST_CHECKED ? 1 : 0;
    // Black and white is the result when neither gray nor colour is checked.
    copy_.mode = IsDlgButtonChecked(hwnd_, kGray) == BST_CHECKED     ? 1
                 : IsDlgButtonChecked(hwnd_, kColour) == BST_CHECKED ? 4
                                                                     : 2;
    HWND resolutions = Item(kResolutionList);
    const LRESULT dpi = SendMessageA(resolutions, CB_GETCURSEL, 0, 0);
    // Without an enabled resolution there is nothing to pick; the stored one stays.
    if (dpi != CB_ERR) copy_.dpi = int16_t(ItemNumber(resolutions, int(dpi)));

    const LRESULT selected = SendMessageA(Item(kSizeList), CB_GETCURSEL, 0, 0);
    if (selected != CB_ERR) {
        // Undoes the index shift: index 2 means size 3 in a plain list but size 2 behind the extra
        // item, whose own index gives 0. userDefined_ must still describe the list as it was last
        // filled.
        const int number = int(selected) + (userDefined_ ? 0 : 1);
        if (number != 0) SetPaperSize(number, &copy_);  // the "User Defined" item keeps the frame
    }
    SavePreset(preset_, &copy_);
    EndDialog(IDOK);
}

LRESULT CPresetEditDlg::OnDefault(WPARAM, LPARAM)
{
    // The defaults arrive in copy_, so the controls have to be filled again or OnOK would read the
    // old choices back over them.
    ResetPresetToDefault(preset_, &copy_);
    FillControls();
    return 0;
}

LRESULT CPresetEditDlg::OnCopyFromCustom(WPARAM, LPARAM)
{
    // Takes over the whole of the session's settings, including values such as brightness that
    // have no control in this dialog.
    copy_ = host_.Settings();
    FillControls();
    return 0;
}

}  // namespace quarn::twain
