/*
 * Fills a dialog page with localized labels, a logo, the results of a hardware check and the
 * version and date of a library file. OnInitDialog sets the labels, places the logo and then calls
 * ShowLibraryInfo for the values. The file helpers return a placeholder or zero on failure, so the
 * page still opens when the library is missing.
 */
#include "twain/sheet/InfoPage.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "client/page/PageLayer.h"
#include "client/text/LocalizedStringTable.h"
#include "twain/settings/Settings.h"
#include "twain/sheet/SheetIds.h"

namespace quarn::twain {

namespace {

std::string Text(int row)
{
    const char* text = LocalizedText(GetCurrentLanguage(), row);
    return text ? text : "";
}

// A null source window means screen coordinates, which is what GetWindowRect delivers; the 2
// converts both corners. SetWindowPos needs the result in this form for a child of the page.
RECT RectOnPage(HWND page, HWND control)
{
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

std::string FileVersionText(const char* path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return "---";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The info pointer refers to memory inside data, so the numbers must be formatted while the
    // vector exists. The length check makes sure the whole structure is there.
    if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info)
        return "---";
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(HIWORD(info->dwFileVersionMS)), int(LOWORD(info->dwFileVersionMS)),
                  int(HIWORD(info->dwFileVersionLS)), int(LOWORD(info->dwFileVersionLS)));
    return text;
}

std::time_t FileModifiedTime(const char* path)
{
    struct _stat64 status = {};
    if (_stat64(path, &status) != 0) return 0;
    return std::time_t(status.st_mtime);
}

std::string FileDateText(std::time_t modified)
{
    std::tm local = {};
    const std::tm* t = std::localtime(&modified);
    // Copied because localtime returns a shared buffer that later calls overwrite.
    if (t) local = *t;
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string CInfoPage::LibraryPath() const
{
    // A path set beforehand takes precedence over the system folder.
    if (!libraryPath_.empty()) return libraryPath_;
    char folder[MAX_PATH] = {};
    UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) folder[0] = '\0';
    std::string path = folder;
    path += "\\QUARNLLD.dll";
    if (path.size() >= MAX_PATH) path.resize(MAX_PATH - 1);
    return path;
}

BOOL CInfoPage::OnInitDialog()
{
    SetItemText(IDC_INTERFACE_LABEL, Text(32).c_str());
    SetItemText(IDC_CONFIG_LABEL, Text(33).c_str());
    SetItemText(IDC_VERSION_LABEL, Text(34).c_str());
    SetItemText(IDC_DATE_LABEL, Text(35).c_str());
    SetItemText(IDC_NOTICE, Text(36).c_str());

    // If the control cannot be subclassed, the logo is skipped and the values are still shown.
    if (logo_.SubclassDlgItem(IDC_LOGO, hwnd_)) {
        logo_.SetBitmap(IDB_LOGO);
        // In the middle of the upper frame's left half.
        const RECT frame = RectOnPage(hwnd_, Item(IDC_INFO_FRAME));
        const RECT logo = RectOnPage(hwnd_, logo_.Hwnd());
        const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
        const int width = logo.right - logo.left, height = logo.bottom - logo.top;
        // With the frame at 10 and 400 wide, a logo 100 wide goes to 10 + (200 - 100) / 2 = 60.
        const int x = frame.left + (frameWidth / 2 - width) / 2;
        const int y = frame.top + (frameHeight - height) / 2;
        SetWindowPos(logo_.Hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(logo_.Hwnd(), nullptr, TRUE);
    }
    ShowLibraryInfo();
    return TRUE;
}

void CInfoPage::ShowLibraryInfo()
{
    // No sizes are passed along, so these arrays must be as large as what HardwareCheck writes.
    // Zeroing them leaves empty texts where it writes nothing.
    char configuration[8] = {}, interfaceName[4] = {}, spare1[4] = {}, spare2[2] = {}, spare3[2] = {};
    int16_t n1 = 0, n2 = 0, n3 = 0;
    client::PageLayer::HardwareCheck(configuration, interfaceName, spare1, spare2, spare3, &n1, &n2, &n3);
    SetItemText(IDC_INTERFACE_VALUE, interfaceName);
    SetItemText(IDC_CONFIG_VALUE, configuration);
    // One path serves both calls, so version and date describe the same file.
    const std::string path = LibraryPath();
    SetItemText(IDC_VERSION_VALUE, FileVersionText(path.c_str()).c_str());
    SetItemText(IDC_DATE_VALUE, FileDateText(FileModifiedTime(path.c_str())).c_str());
}

}  // namespace quarn::twain
