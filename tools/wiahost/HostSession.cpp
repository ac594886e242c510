/*
 * Loads a WIA minidriver DLL, takes it through its start-up calls and prints results as it goes.
 * Load fills module_, factory_ and usd_; Initialize adds key_ and control_; InitializeWia adds
 * miniDrv_, stiDevice_ and root_. The steps must run in that order, and the Print methods,
 * PrintItems aside, take usd_ or miniDrv_ as already set. A step that fails leaves what it
 * obtained in the members, and Teardown releases whatever is non-null, users before the things
 * they use.
 */
#include "tools/wiahost/HostSession.h"

#include <cstdarg>
#include <vector>

namespace wiahost {
namespace {

// {5B8E1C47-2A9D-4F63-B0E5-7C1D94A26F38}
const CLSID kDriverClass = {0x5B8E1C47, 0x2A9D, 0x4F63, {0xB0, 0xE5, 0x7C, 0x1D, 0x94, 0xA2, 0x6F, 0x38}};

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);

// The Still Image device the service hands drvInitializeWia: the minidriver locks the device
// through it; here it passes the calls on to the same device object's IStiUSD face.
class StiDeviceFace final : public IStiDevice {
public:
    // The face holds its own reference on the device object and gives it back in the last Release,
    // so usd_ stays valid as long as a minidriver keeps the face.
    explicit StiDeviceFace(IStiUSD* usd) : usd_(usd) { usd_->AddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // Only these two interfaces are answered; asking the face for IStiUSD or IWiaMiniDrv gives
        // E_NOINTERFACE, even if the device object behind it has them.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStiDevice)) {
            *out = static_cast<IStiDevice*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because references_ is gone after delete this; usd_ is
        // released before that for the same reason.
        const LONG n = InterlockedDecrement(&references_);
        if (n == 0) {
            usd_->Release();
            delete this;
        }
        return n;
    }
    // Nothing to do here: HostSession::Initialize calls IStiUSD::Initialize on the device object
    // itself, and forwarding would initialize it a second time.
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCapabilities(STI_DEV_CAPS* caps) override {
        if (!caps)
            return E_INVALIDARG;
        // The two capability structures differ, so only the generic flags carry over. usd starts
        // zeroed, so a driver that fails without writing gives dwGeneric 0 beside its error.
        STI_USD_CAPS usd = {};
        HRESULT hr = usd_->GetCapabilities(&usd);
        caps->dwGeneric = usd.dwGenericCaps;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetStatus(STI_DEVICE_STATUS* status) override { return usd_->GetStatus(status); }
    HRESULT STDMETHODCALLTYPE DeviceReset() override { return usd_->DeviceReset(); }
    HRESULT STDMETHODCALLTYPE Diagnostic(STI_DIAG* diag) override { return usd_->Diagnostic(diag); }
    HRESULT STDMETHODCALLTYPE Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                     LPDWORD returned) override {
        return usd_->Escape(code, in, inSize, out, outSize, returned);
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) override { return usd_->GetLastError(lastError); }
    // The service's own lock is one per device; the host has one device object, so the driver's is enough.
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD) override { return usd_->LockDevice(); }
    HRESULT STDMETHODCALLTYPE UnLockDevice() override { return usd_->UnLockDevice(); }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID b, LPDWORD n, LPOVERLAPPED o) override { return usd_->RawReadData(b, n, o); }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID b, DWORD n, LPOVERLAPPED o) override { return usd_->RawWriteData(b, n, o); }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID b, LPDWORD n, LPOVERLAPPED o) override {
        return usd_->RawReadCommand(b, n, o);
    }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID b, DWORD n, LPOVERLAPPED o) override {
        return usd_->RawWriteCommand(b, n, o);
    }
    // The face keeps no list of subscribers; the host's event loop has its handle signalled
    // through IStiUSD::SetNotificationHandle instead.
    HRESULT STDMETHODCALLTYPE Subscribe(STISUBSCRIBE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(STINOTIFY* notify) override {
        return usd_->GetNotificationData(notify);
    }
    HRESULT STDMETHODCALLTYPE UnSubscribe() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* info) override { return usd_->GetLastErrorInfo(info); }

private:
    // Private, so a face cannot live on the stack or be deleted from outside; it ends with its
    // last Release.
    ~StiDeviceFace() = default;
    // Starts at 1 for the creator: that reference is the one HostSession::stiDevice_ holds and
    // Teardown returns.
    volatile LONG references_ = 1;
    IStiUSD* usd_;
};

std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns 0 on failure and MAX_PATH when the path was cut. Both leave p
    // empty, so Load then hands LoadLibraryW the bare name instead of a broken path.
    std::wstring p(path, n < MAX_PATH ? n : 0);
    const size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : p.substr(0, slash + 1);
}

// A null sub reads from key itself. A missing value, another type or a text of more than 511
// characters comes back as an empty string, which the callers take as "not set".
std::wstring ReadText(HKEY key, const wchar_t* sub, const wchar_t* value) {
    wchar_t text[512];
    DWORD size = sizeof text;
    // size counts bytes, not characters. RegGetValueW adds a missing terminating null, which the
    // return of text as a C string depends on.
    if (RegGetValueW(key, sub, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"";
    return text;
}

}  // namespace

std::string Hr(HRESULT hr) {
    char b[16];
    // Eight padded digits keep the codes aligned: S_FALSE reads 0x00000001. With the null that is
    // 11 characters of the 16.
    std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
    return b;
}

std::string Narrow(const std::wstring& s) {
    // The first call measures and the second fills. The length is passed explicitly, so n counts
    // no terminating null; an empty s gives n = 0 and skips the second call.
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string GuidText(const GUID& g) {
    // The braced text of a GUID is 38 characters plus the null, so 40 is enough.
    wchar_t b[40] = L"";
    StringFromGUID2(g, b, 40);
    return Narrow(b);
}

void HostSession::Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    std::fputc('\n', out_);
    // Flushed per line, so the steps already printed are visible if the next driver call hangs or
    // ends the process.
    std::fflush(out_);
}

HRESULT HostSession::Load(const DeviceSetup& setup) {
    // Kept because Initialize and InitializeWia take the key path, the port and the open mode from
    // it later.
    setup_ = setup;
    std::wstring path = setup.module;
    // The colon counts as a path mark too, so C:driver.dll stays as given and only a bare name
    // gets the host's folder in front.
    if (path.find_first_of(L"\\/:") == std::wstring::npos)
        path = ModuleFolder() + path;
    module_ = LoadLibraryW(path.c_str());
    if (!module_) {
        // Read before Line, whose output calls could replace the thread's last error.
        const DWORD error = GetLastError();
        Line("load %s: error %lu", Narrow(path).c_str(), error);
        return HRESULT_FROM_WIN32(error);
    }
    Line("load %s: done", Narrow(path).c_str());
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    if (!getClassObject) {
        Line("DllGetClassObject: not exported");
        return E_FAIL;
    }
    HRESULT hr = getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory_));
    Line("DllGetClassObject %s: %s", GuidText(kDriverClass).c_str(), Hr(hr).c_str());
    if (FAILED(hr))
        return hr;
    hr = factory_->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd_));
    Line("IClassFactory::CreateInstance IStiUSD: %s", Hr(hr).c_str());
    return hr;
}

HRESULT HostSession::Initialize() {
    if (!usd_)
        return E_UNEXPECTED;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, setup_.keyPath.c_str(), 0, KEY_READ, &key_);
    Line("device key HKLM\\%s: %s", Narrow(setup_.keyPath).c_str(), error ? "missing" : "open");
    if (error) {
        // Teardown and EventName take a non-null key_ as an open key, so a failed open must leave
        // it null.
        key_ = nullptr;
        return HRESULT_FROM_WIN32(error);
    }
    std::wstring port = setup_.port;
    if (port.empty())
        port = ReadText(key_, nullptr, L"CreateFileName");
    if (port.empty())
        port = L"\\\\.\\usbscan0";
    HRESULT hr = stistandin::StiDeviceControl::Create(port.c_str(), setup_.openMode, &control_);
    Line("device control %s mode 0x%08lX: %s", Narrow(port).c_str(), static_cast<unsigned long>(setup_.openMode),
         Hr(hr).c_str());
    if (FAILED(hr))
        return hr;
    // The driver may go on using key_ and control_ after this call, so both stay open until
    // Teardown has released usd_.
    hr = usd_->Initialize(control_, STI_VERSION_REAL, key_);
    Line("IStiUSD::Initialize: %s", Hr(hr).c_str());
    return hr;
}

HRESULT HostSession::InitializeWia() {
    if (!usd_)
        return E_UNEXPECTED;
    HRESULT hr = usd_->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&miniDrv_));
    Line("QueryInterface IWiaMiniDrv: %s", Hr(hr).c_str());
    if (FAILED(hr))
        return hr;
    stiDevice_ = new StiDeviceFace(usd_);
    // The path's last two parts identify the device. The default key ends in
    // {6bdd1fc6-810f-11d0-bec7-08002be2092f}\0000, so keyName is 0000, deviceId is those two parts
    // joined by a backslash, and the root item is named 0000\Root.
    const std::wstring keyName = setup_.keyPath.substr(setup_.keyPath.find_last_of(L'\\') + 1);
    const std::wstring classKey = setup_.keyPath.substr(0, setup_.keyPath.find_last_of(L'\\'));
    const std::wstring deviceId = classKey.substr(classKey.find_last_of(L'\\') + 1) + L"\\" + keyName;
    hr = WiaSvcCreateDevice(deviceId.c_str(), &root_);
    if (FAILED(hr)) {
        Line("service root item: %s", Hr(hr).c_str());
        return hr;
    }
    LONG devErr = 0;
    hr = WiaSvcInitializeDevice(root_, miniDrv_, stiDevice_, (keyName + L"\\Root").c_str(), 0, &devErr);
    IWiaDrvItem* rootItem = nullptr;
    // One hr covers drvInitializeWia and the items' property calls. A driver item linked to root_
    // shows that the tree was built, so the failure came from the items.
    const bool linked = wiasGetDrvItem(root_, &rootItem) == S_OK;
    if (FAILED(hr) && linked) {
        // The tree is there; an item's drvInitItemProperties refused.
        Line("drvInitializeWia %s: done; drvInitItemProperties: %s (device error %ld)%s", Narrow(deviceId).c_str(),
             Hr(hr).c_str(), devErr, hr == E_NOTIMPL ? ", the items keep the service's own properties" : "");
        // S_FALSE lets the session command go on and print the tree, as it tests with FAILED;
        // ClientMain asks for S_OK and stops here.
        return hr == E_NOTIMPL ? S_FALSE : hr;
    }
    Line("drvInitializeWia %s and drvInitItemProperties: %s (device error %ld)", Narrow(deviceId).c_str(),
         Hr(hr).c_str(), devErr);
    return hr;
}

void HostSession::Teardown() {
    // First, because drvUnInitializeWia still runs in the minidriver and may use the device
    // object, stiDevice_ and control_.
    if (root_) {
        HRESULT hr = WiaSvcDestroyDevice(root_);
        Line("drvUnInitializeWia and the service's items: %s", Hr(hr).c_str());
        root_ = nullptr;
    }
    if (stiDevice_) {
        stiDevice_->Release();
        stiDevice_ = nullptr;
    }
    if (miniDrv_) {
        miniDrv_->Release();
        miniDrv_ = nullptr;
    }
    if (usd_) {
        // The printed count shows whether anything else still holds the device object; 0 means
        // this was the last reference.
        const ULONG left = usd_->Release();
        Line("release the device object: %lu references left", left);
        usd_ = nullptr;
    }
    if (factory_) {
        factory_->Release();
        factory_ = nullptr;
    }
    if (control_) {
        control_->Release();
        control_ = nullptr;
    }
    if (key_) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
    // Last, because the Release calls on the driver's objects run code inside this DLL.
    // DllCanUnloadNow is only reported: FreeLibrary follows whatever it answers.
    if (module_) {
        using CanUnloadFn = HRESULT(WINAPI*)();
        auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
        Line("DllCanUnloadNow: %s", canUnload ? Hr(canUnload()).c_str() : "not exported");
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

HRESULT HostSession::PrintCapabilities() {
    STI_USD_CAPS caps = {};
    HRESULT hr = usd_->GetCapabilities(&caps);
    Line("GetCapabilities: %s version %lu generic 0x%lX", Hr(hr).c_str(), static_cast<unsigned long>(caps.dwVersion),
         static_cast<unsigned long>(caps.dwGenericCaps));
    return hr;
}

HRESULT HostSession::PrintStatus() {
    STI_DEVICE_STATUS status = {};
    // The caller states the structure's size and, in StatusMask, which parts it wants filled: here
    // the online and the event state.
    status.dwSize = sizeof status;
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
    HRESULT hr = usd_->GetStatus(&status);
    Line("GetStatus: %s online 0x%lX%s events 0x%lX", Hr(hr).c_str(), static_cast<unsigned long>(status.dwOnlineState),
         (status.dwOnlineState & 1) ? " (online)" : "", static_cast<unsigned long>(status.dwEventHandlingState));
    return hr;
}

// Prints one item, then its properties, then its children depth first, each level two spaces
// further in. An item without a driver item still gets its line, with the name (none) and flags 0.
void HostSession::PrintItem(BYTE* context, int depth) {
    IWiaDrvItem* item = nullptr;
    LONG flags = 0;
    BSTR full = nullptr;
    if (wiasGetDrvItem(context, &item) == S_OK) {
        item->GetItemFlags(&flags);
        item->GetFullItemName(&full);
    }
    const std::string indent(2 * depth, ' ');
    Line("%sitem %s flags 0x%lX", indent.c_str(), Narrow(full ? full : L"(none)").c_str(), static_cast<unsigned long>(flags));
    SysFreeString(full);
    ULONG count = 0;
    WiaSvcGetPropertyCount(context, &count);
    for (ULONG i = 0; i < count; ++i) {
        PROPID id = 0;
        if (WiaSvcGetPropertyAt(context, i, &id, nullptr) != S_OK)
            break;
        BSTR text = nullptr;
        if (WiaSvcDescribeProperty(context, id, &text) == S_OK)
            Line("%s  %s", indent.c_str(), Narrow(text).c_str());
        // Freed whether or not the describe call worked; SysFreeString accepts null, which text
        // holds until something is written to it.
        SysFreeString(text);
    }
    BYTE* child = nullptr;
    // The children are not counted beforehand: the first index that does not answer S_OK ends the
    // loop.
    for (ULONG i = 0; WiaSvcGetChildItem(context, i, &child) == S_OK; ++i)
        PrintItem(child, depth + 1);
}

HRESULT HostSession::PrintItems() {
    if (!root_)
        return E_UNEXPECTED;
    PrintItem(root_, 0);
    return S_OK;
}

HRESULT HostSession::PrintWiaCapabilities() {
    LONG count = 0, devErr = 0;
    WIA_DEV_CAP_DRV* caps = nullptr;
    // Commands and events come back in one array. It belongs to the minidriver, so it is not freed
    // here.
    HRESULT hr = miniDrv_->drvGetCapabilities(root_, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS, &count, &caps, &devErr);
    Line("drvGetCapabilities: %s, %ld entries", Hr(hr).c_str(), count);
    for (LONG i = 0; SUCCEEDED(hr) && caps && i < count; ++i)
        Line("  %s flags %lu \"%s\"", caps[i].guid ? GuidText(*caps[i].guid).c_str() : "(null)",
             static_cast<unsigned long>(caps[i].ulFlags), Narrow(caps[i].wszName ? caps[i].wszName : L"").c_str());
    return hr;
}

// Searches the subkeys of Events for one whose GUID value equals event and returns that subkey's
// name. Without a key, an Events subkey or a match, the GUID's text stands in, so the result is
// always printable.
std::string HostSession::EventName(const GUID& event) const {
    HKEY events = nullptr;
    std::string name = GuidText(event);
    if (!key_ || RegOpenKeyExW(key_, L"Events", 0, KEY_READ, &events) != ERROR_SUCCESS)
        return name;
    wchar_t sub[256];
    for (DWORD i = 0;; ++i) {
        // Set again on each round, because RegEnumKeyExW replaces it with the length of the name
        // it found.
        DWORD size = 256;
        if (RegEnumKeyExW(events, i, sub, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        GUID g;
        const std::wstring text = ReadText(events, sub, L"GUID");
        // A subkey whose GUID value is missing or malformed is passed over, and the search goes on
        // with the next one.
        if (!text.empty() && CLSIDFromString(text.c_str(), &g) == S_OK && IsEqualGUID(g, event)) {
            name = Narrow(sub);
            break;
        }
    }
    RegCloseKey(events);
    return name;
}

}  // namespace wiahost
