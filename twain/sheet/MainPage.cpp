/*
 * Edits the host's ScanSettings live: a control's handler writes the new value into the settings
 * and, where the picture depends on it, tells the preview which kind of change happened.
 * UpdateControls runs the other way and loads the controls from the settings. OnInitDialog has to
 * create the preview before it fits the rulers to it, and to fill the lists and slider ranges
 * before UpdateControls selects anything in them. The preview scan runs on the host's pipeline
 * into a temporary file, which takes its final name only after a complete page. A timer polls the
 * paper sensor for the lamp.
 */
#include "twain/sheet/MainPage.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "twain/dialogs/CalibrationFlow.h"
#include "twain/ds/DataSource.h"
#include "twain/ds/ImageStream.h"
#include "twain/ds/ScanPipeline.h"
#include "twain/framework/Gdi.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/ScanSheet.h"
#include "twain/sheet/SheetIds.h"

namespace quarn::twain {

namespace {

const char kCaption[] = "Quarn";

// A missing row becomes an empty string, because building a std::string from a null pointer is
// undefined. Callers pass the temporary's c_str() straight into a call, where it lives until that
// call returns.
std::string Text(int row)
{
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

struct SliderSpec {
    int id;
    int low, high, page, tick;
    int readout;
};
// Gamma is held in tenths, so 10 to 40 reads as 1.0 to 4.0. Highlight starts at 5 and shadow ends
// at 250 so that the gap of 5 kept by OnHScroll always fits: shadow 250 pushes highlight to 255,
// highlight 5 pushes shadow to 0.
const SliderSpec kSliders[] = {
    {IDC_BRIGHTNESS, -100, 100, 10, 20, IDC_BRIGHTNESS_VALUE},
    {IDC_CONTRAST, -100, 100, 10, 20, IDC_CONTRAST_VALUE},
    {IDC_GAMMA, 10, 40, 2, 2, IDC_GAMMA_VALUE},
    {IDC_HIGHLIGHT, 5, 255, 5, 15, IDC_HIGHLIGHT_VALUE},
    {IDC_SHADOW, 0, 250, 5, 15, IDC_SHADOW_VALUE},
};

// The last slider notification handled, for the whole process: the same control at the same
// position again (a drag's end after its last move) is not handled twice.
int g_lastSliderId = 0;
// Lies outside every range in kSliders, so no real position can match it.
int16_t g_lastSliderPos = -32768;

// A combo box item's whole text.
std::string ItemText(HWND combo, int index)
{
    LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR || length < 0) return {};
    // CB_GETLBTEXTLEN does not count the terminating null that CB_GETLBTEXT writes, hence the
    // extra byte.
    std::vector<char> text(size_t(length) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

}  // namespace

std::string FormatFreeSpace(const char* label, bool known, uint64_t bytesAvailable)
{
    char text[160];
    if (!known) {
        std::snprintf(text, sizeof text, "%s: xxx", label);
        return text;
    }
    // The shift counts whole 4 KB blocks, 256 of them to a megabyte: 13107200 bytes are 3200
    // blocks, shown as 12.50 MB. 1536 MB passes the limit below and is shown as 1.50 GB.
    double megabytes = double(bytesAvailable >> 12) / 256.0;
    if (megabytes < 1024)
        std::snprintf(text, sizeof text, "%s: %.2f MB", label, megabytes);
    else
        std::snprintf(text, sizeof text, "%s: %.2f GB", label, megabytes / 1024);
    return text;
}

// The mode buttons share one handler, as do the two side buttons; it tells them apart by the
// control id in the low word of wParam, so a new button needs a case there as well as an entry
// here.
QUARN_MESSAGE_MAP(CMainPage, CPropertyPage,
    {WM_COMMAND, IDC_MODE_BW, BN_CLICKED, Handler(&CMainPage::OnMode)},
    {WM_COMMAND, IDC_MODE_GRAY, BN_CLICKED, Handler(&CMainPage::OnMode)},
    {WM_COMMAND, IDC_MODE_COLOR, BN_CLICKED, Handler(&CMainPage::OnMode)},
    {WM_COMMAND, IDC_SINGLE_SIDED, BN_CLICKED, Handler(&CMainPage::OnSides)},
    {WM_COMMAND, IDC_DOUBLE_SIDED, BN_CLICKED, Handler(&CMainPage::OnSides)},
    {WM_COMMAND, IDC_RESOLUTION, CBN_SELCHANGE, Handler(&CMainPage::OnResolution)},
    {WM_COMMAND, IDC_SCAN_SIZE, CBN_SELCHANGE, Handler(&CMainPage::OnScanSize)},
    {WM_COMMAND, IDC_FILTER, CBN_SELCHANGE, Handler(&CMainPage::OnFilter)},
    {WM_COMMAND, IDC_INVERT, BN_CLICKED, Handler(&CMainPage::OnInvert)},
    {WM_COMMAND, IDC_DETECT_EOP, BN_CLICKED, Handler(&CMainPage::OnDetectEop)},
    {WM_COMMAND, IDC_ZOOM_MODE, BN_CLICKED, Handler(&CMainPage::OnZoomMode)},
    {WM_COMMAND, IDC_RANGE_MODE, BN_CLICKED, Handler(&CMainPage::OnRangeMode)},
    {WM_COMMAND, IDC_UNITS, BN_CLICKED, Handler(&CMainPage::OnUnits)},
    {WM_COMMAND, IDC_RESET, BN_CLICKED, Handler(&CMainPage::OnReset)},
    {WM_COMMAND, IDC_PREVIEW, BN_CLICKED, Handler(&CMainPage::OnPreview)},
    {WM_COMMAND, IDC_SCAN, BN_CLICKED, Handler(&CMainPage::OnScan)},
    {WM_COMMAND, IDC_MAIN_CALIBRATE, BN_CLICKED, Handler(&CMainPage::OnCalibrate)},
    {WM_COMMAND, CPreviewWnd::kFrameChangedCommand, kAnyCode, Handler(&CMainPage::OnFrameChanged)},
    {WM_HSCROLL, 0, 0, Handler(&CMainPage::OnHScroll)},
    {WM_TIMER, 0, 0, Handler(&CMainPage::OnTimer)},
    {WM_DESTROY, 0, 0, Handler(&CMainPage::OnDestroy)})

CMainPage::CMainPage(SheetHost& host) : CPropertyPage(kTemplate), host_(host), preview_(&host.Settings()) {}

CMainPage::~CMainPage() = default;

// The pair outlives a page, so without this a new page's first move to the position last handled
// on an earlier page would be ignored.
void CMainPage::ForgetLastSlider()
{
    g_lastSliderId = 0;
    g_lastSliderPos = -32768;
}

BOOL CMainPage::OnInitDialog()
{
    struct Label {
        int id, row;
    };
    static const Label labels[] = {
        {IDCANCEL, 20}, {IDC_MAIN_CALIBRATE, 29}, {IDC_RESET, 56}, {IDC_PREVIEW, 57}, {IDC_MODE_BW, 38},
        {IDC_MODE_GRAY, 39}, {IDC_MODE_COLOR, 40}, {IDC_RESOLUTION_LABEL, 43}, {IDC_SCAN_SIZE_LABEL, 44},
        {IDC_FILTER_LABEL, 45}, {IDC_INVERT, 46}, {IDC_DETECT_EOP, 47}, {IDC_BRIGHTNESS_LABEL, 48},
        {IDC_CONTRAST_LABEL, 49}, {IDC_GAMMA_LABEL, 50}, {IDC_HIGHLIGHT_LABEL, 51}, {IDC_SHADOW_LABEL, 52},
        {IDC_RANGE_MODE, 53}, {IDC_ZOOM_MODE, 54}, {IDC_LAMP_LABEL, 59}, {IDC_UNITS, 55},
    };
    for (const Label& l : labels) SetItemText(l.id, Text(l.row).c_str());
    // Under UiOnly the button gets a different caption but does the same: OnScan ends the sheet
    // with IDOK either way.
    SetItemText(IDC_SCAN, Text(host_.UiOnly() ? 21 : 58).c_str());

    RECT frame = {};
    // The client area leaves out the placeholder's border; mapped to page coordinates it becomes
    // the preview's place and the reference for both rulers below.
    GetClientRect(Item(IDC_PREVIEW_FRAME), &frame);
    MapWindowPoints(Item(IDC_PREVIEW_FRAME), hwnd_, reinterpret_cast<POINT*>(&frame), 2);
    preview_.CreatePreview(hwnd_, frame);
    // Only the placeholder's rectangle is used; the rulers meet the preview's edges exactly.
    ShowItem(IDC_PREVIEW_FRAME, false);
    RECT h = {}, v = {};
    GetWindowRect(Item(IDC_HRULER), &h);
    GetWindowRect(Item(IDC_VRULER), &v);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&h), 2);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&v), 2);
    // Each ruler keeps its outer edge and is stretched to the preview: with h.top at 44 and
    // frame.top at 60 the horizontal ruler becomes 16 pixels high and as wide as the preview.
    MoveWindow(Item(IDC_HRULER), frame.left, h.top, frame.right - frame.left, frame.top - h.top, FALSE);
    MoveWindow(Item(IDC_VRULER), v.left, frame.top, frame.left - v.left, frame.bottom - frame.top, FALSE);
    hRuler_.SubclassDlgItem(IDC_HRULER, hwnd_);
    vRuler_.SubclassDlgItem(IDC_VRULER, hwnd_);
    lamp_.SubclassDlgItem(IDC_PAPER_LAMP, hwnd_);
    preview_.AttachRulers(&hRuler_, &vRuler_, Item(IDC_UNITS), Item(IDC_WIDTH_VALUE), Item(IDC_HEIGHT_VALUE),
                          Item(IDC_IMAGE_SIZE_VALUE));
    preview_.Refresh(CPreviewWnd::kFrame);
    preview_.UpdateLayout();
    // Mode 1 is what OnRangeMode sets, so it has to agree with the check marks written below.
    preview_.SetMode(1);
    preview_.SetUnits(GetUnits());

    CheckDlgButton(hwnd_, IDC_RANGE_MODE, BST_CHECKED);
    CheckDlgButton(hwnd_, IDC_ZOOM_MODE, BST_UNCHECKED);
    ShowItem(IDC_DESKEW, false);
    ShowItem(IDC_ROTATION, false);
    ShowItem(IDC_AUTOCROP, false);

    HWND filter = Item(IDC_FILTER);
    // The item index is the setting's value: row 11 stands for filter 0 and row 12 for filter 1.
    // UpdateControls and OnFilter both rely on this order.
    SendMessageA(filter, CB_RESETCONTENT, 0, 0);
    SendMessageA(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(11).c_str()));
    SendMessageA(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(12).c_str()));

    // With a single image to transfer there is no second side. Duplex is cleared before
    // UpdateControls reads it for the two side buttons.
    if (host_.XferCount() == 1) {
        EnableItem(IDC_DOUBLE_SIDED, false);
        host_.SetDuplex(false);
    }
    // Indexed by pixel type 0 to 2, which is not the mode code in the settings: there black and
    // white is 2, gray 1 and colour 4.
    const int modes[3] = {IDC_MODE_BW, IDC_MODE_GRAY, IDC_MODE_COLOR};
    for (int type = 0; type < 3; ++type)
        if (!host_.PixelTypeEnabled(type)) EnableItem(modes[type], false);

    HWND resolution = Item(IDC_RESOLUTION);
    SendMessageA(resolution, CB_RESETCONTENT, 0, 0);
    const std::vector<int32_t>& dpis = host_.Resolutions();
    for (size_t i = 0; i < dpis.size(); ++i) {
        // Skipped resolutions shift the later items, so a list index is no index into
        // Resolutions(). Code that reads the list therefore goes by an item's text.
        if (!host_.ResolutionEnabled(i)) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(dpis[i]));
        SendMessageA(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }

    HWND size = Item(IDC_SCAN_SIZE);
    SendMessageA(size, CB_RESETCONTENT, 0, 0);
    // This item stands for a frame that matches no paper size. It takes index 0, which puts paper
    // size n at index n, the number FindPaperSize returns and SetPaperSize takes.
    SendMessageA(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(13).c_str()));
    for (int i = 0; i < kPaperSizeCount; ++i) {
        std::string name;
        GetPaperSizeName(GetCurrentLanguage(), i, name);
        SendMessageA(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }

    for (const SliderSpec& s : kSliders) {
        HWND slider = Item(s.id);
        // Ranges come before the positions set by UpdateControls, since a trackbar clamps a
        // position to its current range. The separate minimum and maximum messages carry a full
        // value, so -100 needs no packing into a word.
        SendMessageA(slider, TBM_SETRANGEMIN, FALSE, s.low);
        SendMessageA(slider, TBM_SETRANGEMAX, TRUE, s.high);
        SendMessageA(slider, TBM_SETPAGESIZE, 0, s.page);
        SendMessageA(slider, TBM_SETTICFREQ, WPARAM(s.tick), 0);
    }

    UpdateControls();
    UpdateFreeSpace();
    SetTimer(hwnd_, kLampTimer, kLampPeriodMs, nullptr);
    return TRUE;
}

LRESULT CMainPage::OnDestroy(WPARAM, LPARAM)
{
    KillTimer(hwnd_, kLampTimer);
    return Default();
}

// Turns a raw slider position into its text: brightness -20 gives "-20%", gamma 18 gives 1.8, and
// shadow and highlight appear as plain numbers.
void CMainPage::WriteReadout(int sliderId, int value)
{
    char text[32];
    switch (sliderId) {
    case IDC_BRIGHTNESS:
    case IDC_CONTRAST:
        std::snprintf(text, sizeof text, "%d%%", value);
        break;
    case IDC_GAMMA:
        std::snprintf(text, sizeof text, "%4.1f", value / 10.0);
        break;
    default:
        std::snprintf(text, sizeof text, "%3d", value);
        break;
    }
    for (const SliderSpec& s : kSliders)
        if (s.id == sliderId) SetItemText(s.readout, text);
}

// TBM_SETPOS sends no WM_HSCROLL, so the readout has to be written here, and OnHScroll can call
// this for the other slider without being entered again.
void CMainPage::SetSlider(int id, int position)
{
    SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
    WriteReadout(id, position);
}

// Writes to the controls only. Setting a combo selection or slider position from code raises no
// change notification, so the handlers do not write the values back into the settings.
void CMainPage::UpdateControls()
{
    const ScanSettings& s = S();
    CheckDlgButton(hwnd_, IDC_SINGLE_SIDED, s.duplex ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(hwnd_, IDC_DOUBLE_SIDED, s.duplex ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, IDC_MODE_BW, s.mode == 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, IDC_MODE_GRAY, s.mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, IDC_MODE_COLOR, s.mode == 4 ? BST_CHECKED : BST_UNCHECKED);

    HWND resolution = Item(IDC_RESOLUTION);
    const int target = host_.NearestResolution(s.dpi, true);
    int chosen = 0;
    // Runs down to 1 because index 0 is already the fallback when nothing matches. With items 100,
    // 200, 300 and a target of 200 it stops at index 1; with an empty list the body never runs.
    for (int i = int(SendMessageA(resolution, CB_GETCOUNT, 0, 0)) - 1; i >= 1; --i) {
        if (std::atoi(ItemText(resolution, i).c_str()) == target) {
            chosen = i;
            break;
        }
    }
    SendMessageA(resolution, CB_SETCURSEL, WPARAM(chosen), 0);

    SendMessageA(Item(IDC_SCAN_SIZE), CB_SETCURSEL, WPARAM(FindPaperSize(&S())), 0);
    SendMessageA(Item(IDC_FILTER), CB_SETCURSEL, s.filter ? 1 : 0, 0);
    CheckDlgButton(hwnd_, IDC_INVERT, s.invert ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd_, IDC_DETECT_EOP, s.endOfPageDetect ? BST_CHECKED : BST_UNCHECKED);

    SetSlider(IDC_BRIGHTNESS, s.brightness);
    SetSlider(IDC_CONTRAST, s.contrast);
    SetSlider(IDC_GAMMA, s.gammaCode);
    SetSlider(IDC_HIGHLIGHT, s.highlight);
    SetSlider(IDC_SHADOW, s.shadow);
    // The sliders now show the settings: a move back to the last handled position is a change.
    ForgetLastSlider();
}

// Anything other than the black and white or gray button counts as colour, so a further button
// routed here would need its own case.
LRESULT CMainPage::OnMode(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case IDC_MODE_BW: S().mode = 2; break;
    case IDC_MODE_GRAY: S().mode = 1; break;
    default: S().mode = 4; break;
    }
    preview_.Refresh(CPreviewWnd::kModeOrInvert);
    return 0;
}

LRESULT CMainPage::OnSides(WPARAM wParam, LPARAM)
{
    host_.SetDuplex(LOWORD(wParam) == IDC_DOUBLE_SIDED);
    return 0;
}

LRESULT CMainPage::OnResolution(WPARAM, LPARAM)
{
    HWND resolution = Item(IDC_RESOLUTION);
    LRESULT index = SendMessageA(resolution, CB_GETCURSEL, 0, 0);
    // Without a selection there is no text to read, and the stored resolution stays.
    if (index == CB_ERR) return 0;
    S().dpi = int16_t(std::atoi(ItemText(resolution, int(index)).c_str()));
    preview_.Refresh(CPreviewWnd::kResolution);
    return 0;
}

LRESULT CMainPage::OnScanSize(WPARAM, LPARAM)
{
    LRESULT index = SendMessageA(Item(IDC_SCAN_SIZE), CB_GETCURSEL, 0, 0);
    // Index 0 names no paper size, so picking it leaves the frame as it is, as does a missing
    // selection (-1).
    if (index >= 1 && index <= kPaperSizeCount) {
        SetPaperSize(int(index), &S());
        preview_.Refresh(CPreviewWnd::kFrame);
    }
    return 0;
}

LRESULT CMainPage::OnFilter(WPARAM, LPARAM)
{
    LRESULT index = SendMessageA(Item(IDC_FILTER), CB_GETCURSEL, 0, 0);
    // CB_ERR is negative and so ends up as filter 0, like the first item.
    S().filter = index > 0 ? 1 : 0;
    return 0;
}

LRESULT CMainPage::OnInvert(WPARAM, LPARAM)
{
    S().invert = IsDlgButtonChecked(hwnd_, IDC_INVERT) == BST_CHECKED ? 1 : 0;
    preview_.Refresh(CPreviewWnd::kModeOrInvert);
    return 0;
}

LRESULT CMainPage::OnDetectEop(WPARAM, LPARAM)
{
    S().endOfPageDetect = IsDlgButtonChecked(hwnd_, IDC_DETECT_EOP) == BST_CHECKED ? 1 : 0;
    return 0;
}

LRESULT CMainPage::OnHScroll(WPARAM, LPARAM lParam)
{
    HWND slider = reinterpret_cast<HWND>(lParam);
    // A trackbar passes its window handle here; a window's own scroll bar passes null and is left
    // to the default handling.
    if (!slider) return Default();
    const int id = GetDlgCtrlID(slider);
    // Asked from the control because wParam carries the position only for the thumb notifications,
    // not for keys or clicks in the channel.
    const int16_t position = int16_t(SendMessageA(slider, TBM_GETPOS, 0, 0));
    if (id == g_lastSliderId && position == g_lastSliderPos) return Default();

    ScanSettings& s = S();
    switch (id) {
    case IDC_BRIGHTNESS: s.brightness = position; break;
    case IDC_CONTRAST: s.contrast = position; break;
    case IDC_GAMMA: s.gammaCode = position; break;
    case IDC_HIGHLIGHT: s.highlight = position; break;
    case IDC_SHADOW: s.shadow = position; break;
    default: return Default();
    }
    WriteReadout(id, position);
    // Highlight stays at least 5 above shadow: the other slider gives way.
    if (id == IDC_HIGHLIGHT && position - 5 < s.shadow) {
        // Highlight dragged to 100 while shadow is 120: 95 is below 120, so shadow drops to 95.
        s.shadow = int16_t(position - 5);
        SetSlider(IDC_SHADOW, s.shadow);
    } else if (id == IDC_SHADOW && s.highlight < position + 5) {
        // Shadow dragged to 200 while highlight is 180: highlight rises to 205.
        s.highlight = int16_t(position + 5);
        SetSlider(IDC_HIGHLIGHT, s.highlight);
    }
    preview_.Refresh(CPreviewWnd::kTone);
    // Records only the slider the user moved, not the one that gave way. It is set after the work,
    // and unknown ids return before reaching it.
    g_lastSliderId = id;
    g_lastSliderPos = position;
    return Default();
}

LRESULT CMainPage::OnZoomMode(WPARAM, LPARAM)
{
    // Both marks are written on each click, so the two buttons act as a pair and clicking the
    // active one leaves it on.
    preview_.SetMode(0);
    CheckDlgButton(hwnd_, IDC_ZOOM_MODE, BST_CHECKED);
    CheckDlgButton(hwnd_, IDC_RANGE_MODE, BST_UNCHECKED);
    return 0;
}

LRESULT CMainPage::OnRangeMode(WPARAM, LPARAM)
{
    preview_.SetMode(1);
    CheckDlgButton(hwnd_, IDC_RANGE_MODE, BST_CHECKED);
    CheckDlgButton(hwnd_, IDC_ZOOM_MODE, BST_UNCHECKED);
    return 0;
}

LRESULT CMainPage::OnUnits(WPARAM, LPARAM)
{
    // Any nonzero unit turns to 0, and 0 turns to 1. The preview is given the value read back from
    // the settings.
    SetUnits(GetUnits() ? 0 : 1);
    preview_.SetUnits(GetUnits());
    return 0;
}

// Restores tone, filter, invert and the page-handling options; colour mode, resolution, sides and
// the scan frame keep their values. Gamma code 18 means 1.8. The controls are loaded only after
// all fields are written.
LRESULT CMainPage::OnReset(WPARAM, LPARAM)
{
    ScanSettings& s = S();
    s.endOfPageDetect = 0;
    s.filter = 0;
    s.invert = 0;
    s.brightness = 0;
    s.contrast = 0;
    s.gammaCode = 18;
    s.highlight = 255;
    s.shadow = 0;
    s.rotation = 0;
    s.autocrop = 0;
    s.deskew = 0;
    OnRangeMode(0, 0);
    UpdateControls();
    preview_.Refresh(CPreviewWnd::kReset);
    return 0;
}

void CMainPage::Tell(int row, UINT flags) { MessageBoxA(hwnd_, Text(row).c_str(), kCaption, flags); }

// The button has two roles: if a preview file exists it offers to delete it and stops there, and
// only a click that finds none starts a scan.
LRESULT CMainPage::OnPreview(WPARAM, LPARAM)
{
    if (previewRunning_) return 0;
    const std::string path = CPreviewWnd::PreviewPath();
    // Serves only as a test for the file. The handle shares nothing, so it must be closed before
    // the deletion below, which it would block.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        if (MessageBoxA(hwnd_, Text(71).c_str(), kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
        // DeleteFile refuses a read-only file, so the attributes are cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileA(path.c_str())) {
            preview_.Refresh(CPreviewWnd::kPreviewFile);
        } else {
            MessageBoxA(hwnd_, GetErrorText(3, GetCurrentLanguage()).c_str(), kCaption, MB_ICONEXCLAMATION);
        }
        return 0;
    }
    HWND sheet = GetParent(hwnd_);
    SendMessageA(sheet, CScanSheet::WM_ENABLE_AUTOSCAN, 0, 0);
    PreviewScan(GetCurrentLanguage(), path);
    // The sheet and the preview window may be gone when the scan returns, so both are checked
    // before use.
    if (IsWindow(sheet)) SendMessageA(sheet, CScanSheet::WM_ENABLE_AUTOSCAN, 1, 0);
    if (preview_.Hwnd()) preview_.Refresh(CPreviewWnd::kPreviewFile);
    return 0;
}

void CMainPage::PreviewScan(int language, const std::string& previewPath)
{
    if (!host_.Link().StartScan()) {
        MessageBoxA(hwnd_, LocalizedText(language, 7) ? LocalizedText(language, 7) : "", kCaption, MB_OK);
        return;
    }
    if (!PreScanCheck(host_.Link(), hwnd_)) return;
    CWaitCursor busy;

    // The temporary file goes into the target's folder, so the final move is a rename on the same
    // volume. "C:\data\p.bmp" gives "C:\data\"; a bare name falls back to the current folder.
    const size_t slash = previewPath.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : previewPath.substr(0, slash + 1);
    std::string temp;
    if (!MakeTempFileName("PRV", folder.empty() ? ".\\" : folder.c_str(), temp)) return;

    // The scan gets its own settings so that the session's stay untouched. Gamma code 10 is 1.0,
    // and with highlight 255 and shadow 0 the tone range stays full. Frame values are hundredths
    // of an inch: 864 is 8.64 inches, 648 pixels at 75 dpi. Only the bottom edge comes from the
    // current settings.
    ScanSettings preview{};
    preview.mode = 4;
    preview.dpi = int16_t(host_.NearestResolution(75, false));
    preview.gammaCode = 10;
    preview.highlight = 255;
    preview.top = 0;
    preview.left = 0;
    preview.right = 864;
    preview.bottom = S().bottom;

    // The sheet stays as it is while the page comes in: only the progress window takes input, so
    // nothing starts a second scan or ends the sheet under this one.
    HWND sheet = GetParent(hwnd_);
    // A sheet that was already disabled must not be enabled afterwards by this scan.
    const bool sheetWasEnabled = IsWindowEnabled(sheet) != FALSE;
    if (sheetWasEnabled) EnableWindow(sheet, FALSE);
    previewRunning_ = true;
    PagePipeline& pipeline = host_.Pipeline();
    // Stays negative only if Start fails, which keeps that case apart from the page results below.
    // EndPage and Stop run only after a successful Start, whatever the page's result.
    int result = -1;
    if (pipeline.Start(&preview, true, hwnd_) == 0) {
        pipeline.BeginPage(0);
        result = ScanToBmpFile(pipeline, temp.c_str());
        pipeline.EndPage();
        pipeline.Stop();
    }
    previewRunning_ = false;
    if (sheetWasEnabled && IsWindow(sheet)) EnableWindow(sheet, TRUE);

    if (result < 0) {
        // The pipeline did not start: only the name goes.
        DeleteFileA(temp.c_str());
        return;
    }
    // A message box needs a live owner or none, and the page may have been destroyed during the
    // scan.
    HWND owner = IsWindow(hwnd_) ? hwnd_ : nullptr;
    if (result != 0) {
        DeleteFileA(temp.c_str());
        // Result 2 ends without a message; the other failures show their text.
        if (result != 2) MessageBoxA(owner, GetErrorText(result, language).c_str(), kCaption, MB_ICONEXCLAMATION);
        return;
    }
    // MoveFile does not overwrite, so a file that already has the final name makes this fail; the
    // new page is then discarded and the error shown.
    if (!MoveFileA(temp.c_str(), previewPath.c_str())) {
        DeleteFileA(temp.c_str());
        MessageBoxA(owner, GetErrorText(3, language).c_str(), kCaption, MB_ICONEXCLAMATION);
    }
}

LRESULT CMainPage::OnScan(WPARAM, LPARAM)
{
    SendMessageA(GetParent(hwnd_), WM_COMMAND, IDOK, 0);
    return 0;
}

LRESULT CMainPage::OnCalibrate(WPARAM, LPARAM)
{
    RunCalibrationFlow(host_.Link(), hwnd_, PromptKind::CalibrateOrClean, PromptCaption::CalibrationPage);
    return 0;
}

// Selecting from code sends no CBN_SELCHANGE, so OnScanSize does not run and replace the frame the
// user has just drawn.
void CMainPage::SelectPaperSizeOfFrame()
{
    SendMessageA(Item(IDC_SCAN_SIZE), CB_SETCURSEL, WPARAM(FindPaperSize(&S())), 0);
}

LRESULT CMainPage::OnFrameChanged(WPARAM, LPARAM)
{
    SelectPaperSizeOfFrame();
    return 0;
}

LRESULT CMainPage::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kLampTimer) {
        const int column = host_.PollPaperPresent(1) ? 0 : 1;
        // The timer fires about three times a second; comparing first means the lamp is set only
        // when the paper state changes.
        if (lamp_.Column() != column) lamp_.SetState(0, column);
    }
    return Default();
}

void CMainPage::UpdateFreeSpace()
{
    // Callers may come before the page window exists, when there is no label to write to.
    if (!hwnd_ || !Item(IDC_FREE_SPACE)) return;
    ULARGE_INTEGER available = {}, total = {}, free = {};
    bool known = false;
    CWinAppBase* app = GetAppObject();
    if (app && app->m_pszHelpFilePath && app->m_pszHelpFilePath[0]) {
        // The first three characters of the help file's path name its drive: "C:\Apps\scan.hlp"
        // gives "C:\". Without a path, or when the query fails, known stays false and the label
        // shows "xxx".
        std::string root(app->m_pszHelpFilePath, 0, 3);
        known = GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free) != FALSE;
    }
    SetItemText(IDC_FREE_SPACE, FormatFreeSpace(Text(14).c_str(), known, available.QuadPart).c_str());
    preview_.Refresh(CPreviewWnd::kRepaint);
}

}  // namespace quarn::twain
