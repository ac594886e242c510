// Workshop host for the UI extension: it does what the shell and the control panel do with the
// extension registered for the imaging devices' shell class.
//   shellhost sheet [options]               the device's property sheet with the handlers' pages
//   shellhost menu --invoke VERB [options]  the device's context menu; runs the command whose verb
//                                           is VERB (Calibrate, Clean) as if the user picked it
//   shellhost stipages [options]            the Still Image property-page export of the registered
//                                           module, as the control panel of the older systems asks
//   shellhost screens DIR [options]         the sheet, pressed through by the host itself, with each
//                                           window written to DIR as a BMP when it appears
// Options: --device ID (the WIA device id; default the imaging class's instance 0000),
//          --direct-item (the data object carries a root item itself instead of its name).
// Exit codes: 0 done (the command's flow returned S_OK), 2 the command's flow failed,
//             3 the extension could not be set up, 4 no page was added, 64 usage.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>
#include <shlobj.h>
#include <wia.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/DcBmp.h"

namespace {

const wchar_t kShellClassHandlers[] = L"CLSID\\{902F0DDE-E247-4f1c-8E69-9BB92B8839FF}\\shellex\\";
std::wstring g_device = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
bool g_directItem = false;

// ---- the data object the shell hands an extension for a WIA device ----

class RootItem final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaItem)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* type)
    {
        *type = WiaItemTypeRoot | WiaItemTypeDevice | WiaItemTypeFolder;
        return S_OK;
    }
};
RootItem g_rootItem;

class DeviceDataObject final : public IDataObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (g_directItem && IsEqualIID(iid, IID_IWiaItem))
            return g_rootItem.QueryInterface(iid, out);
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (format->cfFormat != RegisterClipboardFormatW(L"WIAItemNames") || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        const size_t chars = g_device.size() + 2;  // the name, its end, the list's end
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, chars * sizeof(wchar_t));
        if (block == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(block), g_device.c_str(), g_device.size() * sizeof(wchar_t));
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};
DeviceDataObject g_data;

// The handlers registered under the shell class, created and initialised with the device.
template <class T>
std::vector<T*> CreateHandlers(const wchar_t* kind, REFIID iid)
{
    std::vector<T*> handlers;
    const std::wstring path = std::wstring(kShellClassHandlers) + kind;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::fprintf(stderr, "shellhost: no %ls registered\n", kind);
        return handlers;
    }
    wchar_t name[128];
    for (DWORD i = 0;; ++i) {
        DWORD size = 128;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        CLSID clsid;
        if (FAILED(CLSIDFromString(name, &clsid)))
            continue;
        IShellExtInit* init = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                      reinterpret_cast<void**>(&init));
        if (FAILED(hr)) {
            std::fprintf(stderr, "shellhost: %ls: create failed 0x%08lx\n", name, static_cast<unsigned long>(hr));
            continue;
        }
        hr = init->Initialize(nullptr, &g_data, nullptr);
        if (FAILED(hr)) {
            // The shell shows nothing of a handler that refuses the selection.
            std::fprintf(stderr, "shellhost: %ls: Initialize 0x%08lx\n", name, static_cast<unsigned long>(hr));
            init->Release();
            continue;
        }
        T* handler = nullptr;
        if (SUCCEEDED(init->QueryInterface(iid, reinterpret_cast<void**>(&handler))))
            handlers.push_back(handler);
        init->Release();
    }
    RegCloseKey(key);
    return handlers;
}

BOOL CALLBACK AddPage(HPROPSHEETPAGE page, LPARAM parameter)
{
    auto* pages = reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(parameter);
    if (pages->size() >= 16)
        return FALSE;
    pages->push_back(page);
    return TRUE;
}

INT_PTR ShowSheet(std::vector<HPROPSHEETPAGE>& pages)
{
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_NOAPPLYNOW;
    header.pszCaption = "Quarn Properties";
    header.nPages = static_cast<UINT>(pages.size());
    header.phpage = pages.data();
    return PropertySheetA(&header);
}

int Sheet()
{
    std::vector<HPROPSHEETPAGE> pages;
    for (IShellPropSheetExt* ext : CreateHandlers<IShellPropSheetExt>(L"PropertySheetHandlers", IID_IShellPropSheetExt)) {
        ext->AddPages(AddPage, reinterpret_cast<LPARAM>(&pages));
        ext->Release();
    }
    if (pages.empty())
        return 4;
    ShowSheet(pages);
    return 0;
}

// ---- the context menu ----

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeOwnerWindow()
{
    WNDCLASSA cls = {};
    cls.lpfnWndProc = OwnerProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "QuarnShellHost";
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&cls);
    HWND window = CreateWindowA("QuarnShellHost", "Scanners and Cameras", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                                420, 300, nullptr, nullptr, cls.hInstance, nullptr);
    return window;
}

int Menu(const std::string& verb)
{
    std::vector<IContextMenu*> menus = CreateHandlers<IContextMenu>(L"ContextMenuHandlers", IID_IContextMenu);
    if (menus.empty())
        return 3;
    HWND owner = MakeOwnerWindow();
    int result = 3;
    for (IContextMenu* menu : menus) {
        HMENU popup = CreatePopupMenu();
        const UINT first = 100;
        const HRESULT added = menu->QueryContextMenu(popup, 0, first, 0x7FFF, CMF_NORMAL);
        if (FAILED(added)) {
            DestroyMenu(popup);
            continue;
        }
        for (UINT offset = 0; offset < HRESULT_CODE(added); ++offset) {
            char text[260] = {};
            GetMenuStringA(popup, first + offset, text, sizeof(text), MF_BYCOMMAND);
            char command[64] = {};
            menu->GetCommandString(offset, GCS_VERBA, nullptr, command, sizeof(command));
            std::printf("item %u %s %s\n", offset, command, text);
            std::fflush(stdout);
            if (_stricmp(command, verb.c_str()) == 0) {
                CMINVOKECOMMANDINFO info = {};
                info.cbSize = sizeof(info);
                info.hwnd = owner;
                info.lpVerb = MAKEINTRESOURCEA(offset);
                info.nShow = SW_SHOWNORMAL;
                const HRESULT hr = menu->InvokeCommand(&info);
                std::printf("invoke %s 0x%08lx\n", command, static_cast<unsigned long>(hr));
                result = SUCCEEDED(hr) ? 0 : 2;
            }
        }
        DestroyMenu(popup);
        menu->Release();
    }
    DestroyWindow(owner);
    return result;
}

// ---- the Still Image property-page export ----

int StiPages()
{
    HKEY key;
    const std::wstring handlers = std::wstring(kShellClassHandlers) + L"PropertySheetHandlers";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, handlers.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 3;
    wchar_t name[128];
    DWORD size = 128;
    const LONG found = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (found != ERROR_SUCCESS)
        return 3;
    wchar_t path[MAX_PATH] = {};
    DWORD bytes = sizeof(path);
    const std::wstring server = std::wstring(L"CLSID\\") + name + L"\\InprocServer32";
    if (RegGetValueW(HKEY_CLASSES_ROOT, server.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS)
        return 3;
    HMODULE module = LoadLibraryW(path);
    using EnumPages = BOOL(WINAPI*)(void*, LPFNADDPROPSHEETPAGE, LPARAM);
    auto enumPages = module ? reinterpret_cast<EnumPages>(GetProcAddress(module, "EnumStiPropPages")) : nullptr;
    if (enumPages == nullptr)
        return 3;
    std::vector<HPROPSHEETPAGE> pages;
    const BOOL added = enumPages(nullptr, AddPage, reinterpret_cast<LPARAM>(&pages));
    std::printf("EnumStiPropPages %s, %u pages\n", added ? "TRUE" : "FALSE", static_cast<unsigned>(pages.size()));
    std::fflush(stdout);
    if (!added || pages.empty())
        return 4;
    ShowSheet(pages);
    return 0;
}

// ---- screens: the host presses through its own sheet and writes each window ----

struct Found {
    int control;
    HWND window;
};

BOOL CALLBACK FindOwnDialog(HWND window, LPARAM parameter)
{
    auto* f = reinterpret_cast<Found*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof(cls));
    if (std::strcmp(cls, "#32770") != 0)
        return TRUE;
    HWND control = GetDlgItem(window, f->control);
    if (control == nullptr) {
        // The sheet's page is a child dialog: look one level down.
        for (HWND child = GetWindow(window, GW_CHILD); child && !control; child = GetWindow(child, GW_HWNDNEXT))
            control = GetDlgItem(child, f->control);
    }
    if (control == nullptr)
        return TRUE;
    f->window = window;
    return FALSE;
}

HWND WaitFor(int control, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Found f = {control, nullptr};
        EnumWindows(FindOwnDialog, reinterpret_cast<LPARAM>(&f));
        if (f.window != nullptr)
            return f.window;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(50);
    }
}

HWND FindControl(HWND window, int id)
{
    HWND control = GetDlgItem(window, id);
    for (HWND child = GetWindow(window, GW_CHILD); child && !control; child = GetWindow(child, GW_HWNDNEXT))
        control = GetDlgItem(child, id);
    return control;
}

// The window as the screen shows it, written as a 24-bit BMP.
bool WriteWindow(HWND window, const std::string& path)
{
    Sleep(300);  // let it finish painting
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    const bool ok = quarntools::WriteDcArea(screen, r.left, r.top, w, h, path);
    ReleaseDC(nullptr, screen);
    std::printf("wrote %s\n", path.c_str());
    std::fflush(stdout);
    return ok;
}

std::string g_shots;

DWORD WINAPI PressThrough(LPVOID)
{
    HWND sheet = WaitFor(1001, 20000);
    if (sheet == nullptr)
        return 1;
    WriteWindow(sheet, g_shots + "\\advanced.bmp");
    struct Step {
        int button;
        const char* prompt;
        int answer;
    } steps[] = {{1001, "prompt-calibrate", IDOK}, {1002, "prompt-clean", IDCANCEL}};
    for (const Step& s : steps) {
        PostMessageA(FindControl(sheet, s.button), BM_CLICK, 0, 0);
        // Either the prompt, or the message that the scanner is not ready.
        HWND next = nullptr;
        for (int i = 0; i < 400 && next == nullptr; ++i) {
            next = WaitFor(1022, 0);
            if (next == nullptr)
                next = WaitFor(65535, 0);
            if (next == nullptr)
                Sleep(50);
        }
        if (next == nullptr)
            return 1;
        if (GetDlgItem(next, 1022) != nullptr) {
            WriteWindow(next, g_shots + "\\" + s.prompt + ".bmp");
            PostMessageA(GetDlgItem(next, s.answer), BM_CLICK, 0, 0);
            if (s.answer == IDOK) {
                // Calibration on the sheet the caller inserted can take a while.
                HWND box = WaitFor(65535, 120000);
                if (box != nullptr) {
                    WriteWindow(box, g_shots + "\\result-calibrate.bmp");
                    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
                }
            }
        } else {
            WriteWindow(next, g_shots + "\\not-ready.bmp");
            PostMessageA(GetDlgItem(next, IDOK), BM_CLICK, 0, 0);
        }
        Sleep(500);
    }
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

int Screens()
{
    HANDLE presser = CreateThread(nullptr, 0, PressThrough, nullptr, 0, nullptr);
    const int result = Sheet();
    WaitForSingleObject(presser, 5000);
    CloseHandle(presser);
    return result;
}

// Under Xvfb there is no window manager, and Wine waits up to two seconds for one at every
// hidden window: the host's windows are unmanaged (Wine draws their captions itself).
void UseUnmanagedWindows()
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\shellhost.exe\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(k, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegSetValueExA(k, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
        RegCloseKey(k);
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: shellhost sheet|menu --invoke VERB|stipages|screens DIR [--device ID] [--direct-item]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    std::string verb;
    int first = 2;
    if (mode == "screens") {
        if (argc < 3)
            return Usage();
        g_shots = argv[2];
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--device" && i + 1 < argc) {
            const std::string d = argv[++i];
            g_device.assign(d.begin(), d.end());
        } else if (a == "--direct-item") {
            g_directItem = true;
        } else if (a == "--invoke" && i + 1 < argc) {
            verb = argv[++i];
        } else {
            return Usage();
        }
    }
    UseUnmanagedWindows();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    int result = 64;
    if (mode == "sheet")
        result = Sheet();
    else if (mode == "menu" && !verb.empty())
        result = Menu(verb);
    else if (mode == "stipages")
        result = StiPages();
    else if (mode == "screens")
        result = Screens();
    else
        result = Usage();
    CoUninitialize();
    return result;
}
