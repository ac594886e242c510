// The shell extension of the scanner: Calibrate and Clean in its context menu and on the
// "Advanced" page of its property sheet.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wia.h>

namespace quarn::shellext {

class STISettings;

class CShellExt final : public IShellExtInit, public IContextMenu, public IShellPropSheetExt {
public:
    CShellExt();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IShellExtInit
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

    // IContextMenu
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* buffer,
                                               UINT size) override;

    // IShellPropSheetExt
    HRESULT STDMETHODCALLTYPE AddPages(LPFNSVADDPROPSHEETPAGE addPage, LPARAM parameter) override;
    HRESULT STDMETHODCALLTYPE ReplacePage(EXPPS pageId, LPFNSVADDPROPSHEETPAGE replace, LPARAM parameter) override;

    // The two flows, run on the caller's thread over `window`.
    static HRESULT RunCalibration(STISettings* settings, HWND window);
    static HRESULT RunCleaning(STISettings* settings, HWND window);

private:
    ~CShellExt();

    LONG references_ = 1;
    IWiaItem* rootItem_ = nullptr;
    int calibrateOffset_ = 0;
    int cleanOffset_ = 1;
};

// The WIA item names a data object carries in the shell's "WIAItemNames" format: a copy of the
// list (names ended by a NUL, the list by an empty name), freed by the caller with delete[].
wchar_t* GetWiaItemName(IDataObject* data, int* count);
// The root item of a device by its id, from the WIA device manager on a local server.
HRESULT OpenWiaRootItem(const wchar_t* deviceId, IWiaItem** item);

// The "Advanced" page over the settings object, handed to the sheet through `addPage`.
HRESULT CreateAdvancedPage(STISettings* settings, LPFNSVADDPROPSHEETPAGE addPage, LPARAM parameter);

}  // namespace quarn::shellext
