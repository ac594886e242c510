// DS_Entry, the data source's one export, and the module's single session.
#include <windows.h>

#include <memory>

#include "twain/ds/DataSource.h"
#include "twain/ds/LibraryScannerLink.h"
#include "twain/ds/ScanPipeline.h"
#include "twain/sheet/SheetUi.h"

namespace {

using namespace quarn::twain;

HMODULE g_module = nullptr;

struct Module {
    Module() : link(g_module), pipeline(link, ui), session(app, link, ui, pipeline, dsm)
    {
        app.InitPaths(g_module);
        ui.SetHost(&session);
    }
    CWinAppBase app;
    LibraryScannerLink link;
    SheetUi ui{link};
    ScanPipeline pipeline;
    Twain32Callback dsm;
    DataSource session;
};
Module* g_state = nullptr;

}  // namespace

extern "C" TW_UINT16 WINAPI DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    if (!g_state) {
        try {
            g_state = new Module();
        } catch (...) {
            return TWRC_FAILURE;
        }
    }
    g_state->pipeline.SetEopAdjust(g_state->session.GetEopAdjust());
    return g_state->session.Entry(origin, dg, dat, msg, data);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary: the session ends its page and frees the driver library.
        delete g_state;
        g_state = nullptr;
    }
    return TRUE;
}
