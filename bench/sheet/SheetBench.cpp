// Prints the scanning sheet's time to open: from the MSG_ENABLEDS call (ShowUI on) of the built
// Quarn.ds, loaded and called as a source manager would, to the sheet shown and drawn whole on
// the screen; the first opening of the process and the median of the later ones (target: under
// 300 ms). Baseline in the same run: the data source's calibration prompt, a plain modal dialog
// reached through the custom calibrate capability, from the call to the prompt drawn; and the
// ratio of the two. The sheet opens on the page last used: timed on the presets page and on the
// custom settings. Needs the simulated scanner (scripts/sim start) and a display: run it as
//   cmake/run-with-display /usr/lib/wine/wine build/x86/bin/sheet_bench.exe
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "sdk/twain/Twain.h"
#include "sim/control/SimControl.h"

namespace {

DSENTRYPROC g_entry = nullptr;
TW_IDENTITY g_app{};
double g_called = 0;
double g_shown = 0;
HWND g_seen = nullptr;

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM out)
{
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && std::strcmp(name, "#32770") == 0) {
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Fires inside the source's modal loop: the first time a dialog of ours is up, draw it whole
// (what is still to be painted), take the time and close it.
void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_seen) return;
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&found));
    if (!found) return;
    RedrawWindow(found, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    g_shown = bench::Seconds();
    g_seen = found;
    PostMessageA(found, WM_COMMAND, IDCANCEL, 0);
}

TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return g_entry(&g_app, dg, dat, msg, data); }

// Milliseconds from the call to the dialog drawn; negative when no dialog came.
template <class F>
double TimeDialog(F call)
{
    g_seen = nullptr;
    UINT_PTR timer = SetTimer(nullptr, 0, 1, &Watch);
    g_called = bench::Seconds();
    call();
    KillTimer(nullptr, timer);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    return g_seen ? (g_shown - g_called) * 1000 : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main()
{
    std::string reply;
    if (quarnsim::SimRun("reset", &reply) != quarnsim::SimStatus::Done) {
        std::fprintf(stderr, "sheet_bench: the simulated scanner is not running (scripts/sim start): %s\n", reply.c_str());
        return 1;
    }
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *std::strrchr(path, '\\') = '\0';
    const std::string source = std::string(path) + "\\Quarn.ds";
    HMODULE module = LoadLibraryA(source.c_str());
    g_entry = module ? reinterpret_cast<DSENTRYPROC>(GetProcAddress(module, "DS_Entry")) : nullptr;
    if (!g_entry) {
        std::fprintf(stderr, "sheet_bench: cannot load %s\n", source.c_str());
        return 1;
    }
    std::strcpy(g_app.ProductName, "Sheet Bench");
    TW_IDENTITY identity{};
    Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity);
    if (Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity) != TWRC_SUCCESS) {
        std::fprintf(stderr, "sheet_bench: the data source did not open\n");
        return 1;
    }
    HWND owner = CreateWindowExA(0, "STATIC", "sheet bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    const int rounds = 11;
    auto enable = [&] {
        TW_USERINTERFACE ui{TRUE, FALSE, owner};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        TW_USERINTERFACE off{FALSE, FALSE, owner};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    };
    // The page a sheet opens on is the one last used ("PropPage" of the application's section):
    // the presets page first, then the custom settings.
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    const std::string ini = std::string(folder) + "\\Scrivel\\QUARN.INI";
    WritePrivateProfileStringA("SHEETBENCH", "PropPage", "0", ini.c_str());
    std::vector<double> sheet, mainPage, prompt;
    for (int i = 0; i < rounds; ++i) sheet.push_back(TimeDialog(enable));
    WritePrivateProfileStringA("SHEETBENCH", "PropPage", "1", ini.c_str());
    for (int i = 0; i < rounds; ++i) mainPage.push_back(TimeDialog(enable));
    WritePrivateProfileStringA("SHEETBENCH", nullptr, nullptr, ini.c_str());
    for (int i = 0; i < rounds; ++i) {
        prompt.push_back(TimeDialog([&] {
            TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
            auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
            one->ItemType = TWTY_BOOL;
            one->Item = 1;
            GlobalUnlock(h);
            TW_CAPABILITY cap{0xBE01, TWON_ONEVALUE, h};
            Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
            GlobalFree(h);
        }));
    }
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    DestroyWindow(owner);
    FreeLibrary(module);
    if (std::count(sheet.begin(), sheet.end(), -1.0) || std::count(mainPage.begin(), mainPage.end(), -1.0) ||
        std::count(prompt.begin(), prompt.end(), -1.0)) {
        std::fprintf(stderr, "sheet_bench: a dialog did not come up\n");
        return 1;
    }
    const double first = sheet[0], later = Median(std::vector<double>(sheet.begin() + 1, sheet.end()));
    const double promptLater = Median(std::vector<double>(prompt.begin() + 1, prompt.end()));
    std::printf("sheet open after enable, on the presets page: first %.1f ms, median of %d later %.1f ms"
                " (target under 300 ms)\n", first, rounds - 1, later);
    std::printf("sheet open after enable, on the custom settings: median %.1f ms\n", Median(mainPage));
    std::printf("calibration prompt (baseline): first %.1f ms, median %.1f ms\n", prompt[0], promptLater);
    std::printf("sheet / prompt: first %.2f, later %.2f\n", first / prompt[0], later / promptLater);
    return 0;
}
