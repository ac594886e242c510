#include "shellext/ShellExt.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "shellext/Module.h"
#include "shellext/UiText.h"

namespace quarn::shellext {

CShellExt::CShellExt() { ModuleLock(); }

CShellExt::~CShellExt()
{
    if (rootItem_ != nullptr)
        rootItem_->Release();
    ModuleUnlock();
}

HRESULT STDMETHODCALLTYPE CShellExt::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellExtInit))
        *out = static_cast<IShellExtInit*>(this);
    else if (IsEqualIID(iid, IID_IContextMenu))
        *out = static_cast<IContextMenu*>(this);
    else if (IsEqualIID(iid, IID_IShellPropSheetExt))
        *out = static_cast<IShellPropSheetExt*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CShellExt::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE CShellExt::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

wchar_t* GetWiaItemName(IDataObject* data, int* count)
{
    if (count != nullptr)
        *count = 0;
    if (data == nullptr)
        return nullptr;
    const UINT format = RegisterClipboardFormatW(L"WIAItemNames");
    if (format == 0)
        return nullptr;
    FORMATETC fe = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&fe, &medium)))
        return nullptr;
    wchar_t* copy = nullptr;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
        const SIZE_T bytes = GlobalSize(medium.hGlobal);
        const auto* names = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal));
        if (names != nullptr) {
            // Walk within the block: a list without its closing empty name is cut at the end.
            const size_t chars = bytes / sizeof(wchar_t);
            size_t at = 0;
            int n = 0;
            bool closed = false;
            while (at < chars) {
                if (names[at] == L'\0') {
                    closed = true;
                    break;
                }
                size_t end = at;
                while (end < chars && names[end] != L'\0')
                    ++end;
                if (end == chars)
                    break;
                ++n;
                at = end + 1;
            }
            if (closed) {
                copy = new (std::nothrow) wchar_t[at + 1];
                if (copy != nullptr) {
                    std::wmemcpy(copy, names, at + 1);
                    if (count != nullptr)
                        *count = n;
                }
            }
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return copy;
}

HRESULT OpenWiaRootItem(const wchar_t* deviceId, IWiaItem** item)
{
    if (deviceId == nullptr || item == nullptr)
        return E_INVALIDARG;
    *item = nullptr;
    IWiaDevMgr* manager = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IWiaDevMgr,
                                  reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return hr;
    BSTR id = SysAllocString(deviceId);
    if (id == nullptr) {
        manager->Release();
        return E_OUTOFMEMORY;
    }
    hr = manager->CreateDevice(id, item);
    SysFreeString(id);
    manager->Release();
    if (SUCCEEDED(hr) && *item == nullptr)
        hr = E_FAIL;
    return hr;
}

HRESULT STDMETHODCALLTYPE CShellExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY)
{
    if (data == nullptr)
        return E_INVALIDARG;
    if (rootItem_ != nullptr) {
        rootItem_->Release();
        rootItem_ = nullptr;
    }
    IWiaItem* item = nullptr;
    if (FAILED(data->QueryInterface(IID_IWiaItem, reinterpret_cast<void**>(&item))) || item == nullptr) {
        item = nullptr;
        int count = 0;
        wchar_t* names = GetWiaItemName(data, &count);
        HRESULT hr = E_FAIL;
        if (names != nullptr && count == 1 && std::wcschr(names, L':') == nullptr && names[0] != L'\0')
            hr = OpenWiaRootItem(names, &item);
        delete[] names;
        if (FAILED(hr))
            return hr;
    }
    rootItem_ = item;
    LONG type = 0;
    if (FAILED(rootItem_->GetItemType(&type)) || (type & WiaItemTypeRoot) == 0)
        return E_FAIL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CShellExt::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT)
{
    char text[260];
    MENUITEMINFOA mii = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_ID | MIIM_STRING;
    mii.dwTypeData = text;

    CopyUiText(kRowCalibrate, text, sizeof(text));
    mii.wID = firstId;
    if (!InsertMenuItemA(menu, index, TRUE, &mii))
        return E_FAIL;
    calibrateOffset_ = 0;

    CopyUiText(kRowClean, text, sizeof(text));
    mii.wID = firstId + 1;
    if (!InsertMenuItemA(menu, index + 1, TRUE, &mii))
        return E_FAIL;
    cleanOffset_ = 1;
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
}

HRESULT STDMETHODCALLTYPE CShellExt::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    if (info == nullptr || HIWORD(reinterpret_cast<UINT_PTR>(info->lpVerb)) != 0)
        return E_FAIL;
    const int verb = LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb));
    if (verb == calibrateOffset_)
        return RunCalibration(ProcessSettings(), info->hwnd);
    if (verb == cleanOffset_)
        return RunCleaning(ProcessSettings(), info->hwnd);
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CShellExt::GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* buffer, UINT size)
{
    const char* verb = nullptr;
    const wchar_t* wideVerb = nullptr;
    if (command == static_cast<UINT_PTR>(calibrateOffset_)) {
        verb = "Calibrate";
        wideVerb = L"Calibrate";
    } else if (command == static_cast<UINT_PTR>(cleanOffset_)) {
        verb = "Clean";
        wideVerb = L"Clean";
    } else {
        return E_FAIL;
    }
    const bool wide = type == GCS_VERBW || type == GCS_VALIDATEW;
    if (type != GCS_VERBA && type != GCS_VERBW && type != GCS_VALIDATEA && type != GCS_VALIDATEW)
        return E_FAIL;
    if (buffer == nullptr || size == 0)
        return (type == GCS_VALIDATEA || type == GCS_VALIDATEW) ? S_OK : E_INVALIDARG;
    if (wide) {
        auto* out = reinterpret_cast<wchar_t*>(buffer);
        std::wcsncpy(out, wideVerb, size - 1);
        out[size - 1] = L'\0';
    } else {
        std::strncpy(buffer, verb, size - 1);
        buffer[size - 1] = '\0';
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CShellExt::AddPages(LPFNSVADDPROPSHEETPAGE addPage, LPARAM parameter)
{
    return CreateAdvancedPage(ProcessSettings(), addPage, parameter);
}

HRESULT STDMETHODCALLTYPE CShellExt::ReplacePage(EXPPS, LPFNSVADDPROPSHEETPAGE, LPARAM) { return E_NOTIMPL; }

}  // namespace quarn::shellext
