// Workshop stand-in for the WIA device manager as a local server: CreateDevice gives the root
// item of a device installed under the imaging class key, and the item answers GetItemType.
//   quarn_wiadevmgr.exe /RegServer     registers the server in place of the platform's
//   quarn_wiadevmgr.exe /UnregServer   takes it back
//   quarn_wiadevmgr.exe -Embedding     (started by COM) serves until its last object goes
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wia.h>

#include <cwchar>
#include <string>

namespace {

// COM looks classes up under this key. Register and Unregister edit the LocalServer32 key and the
// AppID value below it.
const wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{a1f4e726-8cf1-11d1-bf92-0060081ed811}";
const wchar_t kAppId[] = L"{A1F4E726-8CF1-11D1-BF92-0060081ED811}";
const wchar_t kImagingClass[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
const wchar_t kImagingClassId[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Counts live DevMgr and RootItem objects: their constructors raise it and ObjectGone lowers it.
// The class factory is not counted.
LONG g_objects = 0;
// Serve sets this before it registers the class object, so ObjectGone has a thread to post to by
// the time a client can create objects.
DWORD g_mainThread = 0;

// Called once per destroyed object. When the count falls from 1 to 0, the posted WM_QUIT makes
// GetMessageW in Serve return 0, which ends the loop and the process.
void ObjectGone()
{
    if (InterlockedDecrement(&g_objects) == 0)
        PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
}

// A device id is "<imaging class id>\<instance>" of an installed still-image device.
bool DeviceInstalled(const wchar_t* id)
{
    // CreateDevice passes the caller's BSTR straight in, and a null BSTR is a legal empty string
    // in COM, so null simply means no such device.
    if (id == nullptr)
        return false;
    const size_t classLength = wcslen(kImagingClassId);
    // The class id is 38 characters, so an id needs at least 40: class id, backslash and one
    // character of instance. The length test comes first so that id[classLength] is inside the
    // string. The class id is compared without regard to case.
    if (wcslen(id) <= classLength + 1 || _wcsnicmp(id, kImagingClassId, classLength) != 0 || id[classLength] != L'\\')
        return false;
    const std::wstring instance = id + classLength + 1;
    // The instance is one key name. Another backslash would let the id point at a deeper key than
    // a device's own.
    if (instance.find(L'\\') != std::wstring::npos)
        return false;
    const std::wstring path = std::wstring(kImagingClass) + L"\\" + instance;
    wchar_t subClass[64] = {};
    DWORD size = sizeof(subClass);
    // RRF_RT_REG_SZ accepts string data and RegGetValueW ends it with a null. A missing key,
    // another value type or text of more than 63 characters fails here and counts as not
    // installed.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"SubClass", RRF_RT_REG_SZ, nullptr, subClass, &size) !=
        ERROR_SUCCESS)
        return false;
    return _wcsicmp(subClass, L"StillImage") == 0;
}

// Only the slot the extension calls; the vtable is IWiaItem's as far as it goes.
struct RootItemSlots : IUnknown {
    // The position is the contract: this must stay right after IUnknown's three methods, as the
    // fourth entry of the vtable.
    virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) = 0;
};

// Starts with one reference, which CreateDevice hands to its caller. The object holds no device
// state, so roots of different devices behave alike.
class RootItem final : public RootItemSlots {
public:
    RootItem() { InterlockedIncrement(&g_objects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        // A caller that asks for IWiaItem must stay with GetItemType, because the vtable ends
        // there.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaItem)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        // The count is kept in a local because the object is gone after delete. ObjectGone uses
        // globals alone, so it can run last.
        if (left == 0) {
            delete this;
            ObjectGone();
        }
        return left;
    }
    // The answer is the same for each device: the item is at once the tree's root, the device and
    // a folder.
    HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override
    {
        if (type == nullptr)
            return E_POINTER;
        *type = WiaItemTypeRoot | WiaItemTypeDevice | WiaItemTypeFolder;
        return S_OK;
    }

private:
    LONG references_ = 1;
};

struct DevMgrSlots : IUnknown {
    // Keeps its place although it does nothing, so that CreateDevice stays in the fifth slot,
    // where callers of IWiaDevMgr look for it.
    virtual HRESULT STDMETHODCALLTYPE EnumDeviceInfo(LONG flag, IUnknown** devices) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(BSTR deviceId, IUnknown** root) = 0;
};

class DevMgr final : public DevMgrSlots {
public:
    DevMgr() { InterlockedIncrement(&g_objects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaDevMgr)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
            ObjectGone();
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE EnumDeviceInfo(LONG, IUnknown** devices) override
    {
        if (devices)
            *devices = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(BSTR deviceId, IUnknown** root) override
    {
        if (root == nullptr)
            return E_POINTER;
        *root = nullptr;
        // For an id that is not installed the caller gets this code and a null root, which was
        // cleared above. On success the new item's first reference becomes the caller's, so no
        // AddRef is needed.
        if (!DeviceInstalled(deviceId))
            return WIA_S_NO_DEVICE_AVAILABLE;
        *root = new RootItem();
        return S_OK;
    }

private:
    LONG references_ = 1;
};

// The one instance is the static in Serve and outlives the references clients take, so AddRef and
// Release return fixed nonzero values and nothing may delete it.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The manager starts with one reference. If QueryInterface succeeds the count goes to 2
        // and Release brings it to 1, the caller's. If it fails, Release brings it to 0 and the
        // manager is deleted.
        auto* manager = new DevMgr();
        const HRESULT hr = manager->QueryInterface(iid, out);
        manager->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

std::wstring ExePath()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// Returns the process exit code: 0 when the class and the type library are registered, else 1.
// Writing under HKEY_LOCAL_MACHINE normally needs an elevated process.
int Register()
{
    HKEY key;
    const std::wstring server = std::wstring(kClassKey) + L"\\LocalServer32";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    // The quotes keep a path with spaces together as one program name.
    const std::wstring command = L"\"" + ExePath() + L"\"";
    // The size is in bytes and includes the ending null: a command of 30 characters is written as
    // (30 + 1) * 2 = 62 bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    // The platform's class is started as a service; the stand-in is started as a program.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // An AppID that names a service takes precedence over LocalServer32, so while this value
        // stands COM would go on starting the service.
        RegDeleteValueW(key, L"AppID");
        RegCloseKey(key);
    }
    // The interfaces go through the type-library marshaller, described by this program's library.
    ITypeLib* library = nullptr;
    // REGKIND_REGISTER makes loading register the library too. The returned pointer has no further
    // use and is released.
    if (FAILED(LoadTypeLibEx(ExePath().c_str(), REGKIND_REGISTER, &library)))
        return 1;
    library->Release();
    return 0;
}

// Works from constants and not from values saved by Register, so it can run on its own or twice.
int Unregister()
{
    const std::wstring server = std::wstring(kClassKey) + L"\\LocalServer32";
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, server.c_str());
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegSetValueExW(key, L"AppID", 0, REG_SZ, reinterpret_cast<const BYTE*>(kAppId),
                       static_cast<DWORD>((wcslen(kAppId) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return 0;
}

int Serve()
{
    g_mainThread = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the quit message
    // In a single-threaded apartment COM delivers calls as messages, so the loop below is what
    // runs the objects' methods, one at a time on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    static Factory factory;
    const CLSID clsid = CLSID_WiaDevMgr;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
        CoUninitialize();
        return 1;
    }
    // A server nobody connects to goes after a while.
    const UINT_PTR idle = SetTimer(nullptr, 0, 30000, nullptr);
    // The loop ends on WM_QUIT, for which GetMessageW returns 0, and also on its error value -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The timer has no window, so its message comes to the thread queue. It repeats every 30
        // seconds: with no live object the server ends at that tick, otherwise it looks again at
        // the next.
        if (msg.message == WM_TIMER && msg.wParam == idle) {
            if (g_objects == 0)
                break;
            continue;
        }
        DispatchMessageW(&msg);
    }
    // The factory is withdrawn before COM closes, so no new client is let in while the server
    // shuts down.
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    const std::wstring line = commandLine ? commandLine : L"";
    // Only the command line is lowered, so the word passed in must be in lower case already.
    auto has = [&line](const wchar_t* word) {
        std::wstring lower = line;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(towlower(c));
        return lower.find(word) != std::wstring::npos;
    };
    // "unregserver" contains "regserver", so the first test must rule it out or /UnregServer would
    // register. With neither word, as with -Embedding, the program serves.
    if (has(L"regserver") && !has(L"unregserver"))
        return Register();
    if (has(L"unregserver"))
        return Unregister();
    return Serve();
}
