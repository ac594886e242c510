// The COM server: module entry, object map, class factories, registration and the exports.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wia.h>
#include <wiadevd.h>
#include <sti.h>

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "shellext/Module.h"
#include "shellext/RegistryScript.h"
#include "shellext/Settings.h"
#include "shellext/ShellExt.h"
#include "shellext/UiText.h"
#include "shellext/resource.h"

namespace quarn::shellext {

CLSID CLSID_TestShellExt = {};
const CLSID CLSID_TestUIExtension = {0xC2A85E37, 0x19D4, 0x4B6E, {0x8F, 0x03, 0x6E, 0x2D, 0x9A, 0x17, 0xB4, 0xF0}};

namespace {

HINSTANCE g_instance = nullptr;
LONG g_locks = 0;

// Built when the module is loaded: the prefeed values get their defaults, then the interface
// language is chosen.
struct ProcessWideSettings : STISettings {
    ProcessWideSettings() { EnsureDefaultValues(*this); }
};
ProcessWideSettings g_settings;
[[maybe_unused]] const int g_language = SelectUiLanguage();

constexpr size_t kScriptScanLimit = 1500;

// The script resource as text (the resource is ANSI); false when the module has none.
bool LoadRegistryScript(std::string& text, size_t limit)
{
    HRSRC found = FindResourceExA(g_instance, "REGISTRY", MAKEINTRESOURCEA(IDR_REGISTRY_SCRIPT),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(g_instance, found);
    const DWORD size = SizeofResource(g_instance, found);
    const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (data == nullptr)
        return false;
    size_t n = size < limit ? size : limit;
    // A resource may carry padding NULs after the text.
    const void* nul = std::memchr(data, 0, n);
    if (nul != nullptr)
        n = static_cast<const char*>(nul) - data;
    text.assign(data, n);
    return true;
}

void ClsidFromRegistryScript()
{
    std::string text;
    if (!LoadRegistryScript(text, kScriptScanLimit))
        return;
    size_t at = text.find("ContextMenuHandlers");
    if (at == std::string::npos)
        return;
    at = text.find('{', at);
    if (at == std::string::npos)
        return;
    at = text.find_first_of("0123456789ABCDEFabcdef", at);
    if (at == std::string::npos || text.size() - at < 36)
        return;
    const std::string id = "{" + text.substr(at, 36) + "}";
    wchar_t wide[40] = {};
    if (MultiByteToWideChar(CP_ACP, 0, id.c_str(), -1, wide, 40) == 0)
        return;
    CLSID parsed;
    if (SUCCEEDED(CLSIDFromString(wide, &parsed)))
        CLSID_TestShellExt = parsed;
}

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_instance, path, MAX_PATH);
    return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(path, n);
}

HRESULT RunRegistryScript(bool registering)
{
    std::string text;
    if (!LoadRegistryScript(text, static_cast<size_t>(-1)))
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    const std::wstring path = ModulePath();
    if (path.empty())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    std::wstring wide(text.size(), L'\0');
    if (!text.empty()) {
        const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                          static_cast<int>(wide.size()));
        if (n <= 0)
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        wide.resize(static_cast<size_t>(n));
    }
    RegistryScript script;
    std::wstring error;
    if (!ParseRegistryScript(wide, {{L"MODULE", path}}, script, error)) {
        OutputDebugStringW((L"QUARNWUI: registry script: " + error).c_str());
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return registering ? RegisterScript(script) : UnregisterScript(script);
}

// ---- the two classes ----

class CWiaUIExtension final : public IWiaUIExtension {
public:
    CWiaUIExtension() { ModuleLock(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaUIExtension)) {
            *out = static_cast<IWiaUIExtension*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP DeviceDialog(PDEVICEDIALOGDATA) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceIcon(BSTR, HICON*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceBitmapLogo(BSTR, HBITMAP*, ULONG, ULONG) override { return E_NOTIMPL; }

    static HRESULT UpdateRegistry(bool registering) { return RunRegistryScript(registering); }

private:
    ~CWiaUIExtension() { ModuleUnlock(); }
    LONG references_ = 1;
};

HRESULT CreateShellExt(REFIID iid, void** out)
{
    auto* object = new (std::nothrow) CShellExt();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

HRESULT CreateWiaUIExtension(REFIID iid, void** out)
{
    auto* object = new (std::nothrow) CWiaUIExtension();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

HRESULT NoRegistration(bool) { return S_OK; }

struct ObjectEntry {
    const CLSID* clsid;
    HRESULT (*create)(REFIID, void**);
    HRESULT (*updateRegistry)(bool registering);
};

const ObjectEntry g_objects[] = {
    {&CLSID_TestShellExt, CreateShellExt, NoRegistration},
    {&CLSID_TestUIExtension, CreateWiaUIExtension, CWiaUIExtension::UpdateRegistry},
};

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const ObjectEntry& entry) : entry_(entry) { ModuleLock(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return entry_.create(iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

private:
    ~ClassFactory() { ModuleUnlock(); }
    const ObjectEntry& entry_;
    LONG references_ = 1;
};

HRESULT RegisterTypeLibrary()
{
    const std::wstring path = ModulePath();
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    hr = RegisterTypeLib(library, const_cast<LPOLESTR>(path.c_str()), nullptr);
    library->Release();
    return hr;
}

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }
void ModuleLock() { InterlockedIncrement(&g_locks); }
void ModuleUnlock() { InterlockedDecrement(&g_locks); }
STISettings* ProcessSettings() { return &g_settings; }

}  // namespace quarn::shellext

using namespace quarn::shellext;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        ClsidFromRegistryScript();
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    for (const ObjectEntry& entry : g_objects) {
        // An id the script could not supply stays all zero and names no class.
        if (IsEqualCLSID(*entry.clsid, GUID_NULL) || !IsEqualCLSID(*entry.clsid, clsid))
            continue;
        auto* factory = new (std::nothrow) ClassFactory(entry);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    for (const ObjectEntry& entry : g_objects) {
        const HRESULT hr = entry.updateRegistry(true);
        if (FAILED(hr))
            return hr;
    }
    return RegisterTypeLibrary();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    for (const ObjectEntry& entry : g_objects) {
        const HRESULT hr = entry.updateRegistry(false);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

extern "C" BOOL WINAPI EnumStiPropPages(PSTI_DEVICE_INFORMATIONW, LPFNADDPROPSHEETPAGE addPage, LPARAM parameter)
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version))
        return FALSE;
    const bool older = (version.dwMajorVersion == 5 && version.dwMinorVersion == 0) ||
                       (version.dwMajorVersion == 4 && version.dwMinorVersion == 10);
    if (!older)
        return FALSE;
    return SUCCEEDED(CreateAdvancedPage(ProcessSettings(), addPage, parameter)) ? TRUE : FALSE;
}
