// The service's logging object for minidrivers, as a stand-in: every call becomes one line of
// text appended to a file, so a test can read what a minidriver logged.
//
// The file is named by the environment variable QUARN_WIALOG_FILE, else it is quarn-wialog.txt in
// the temporary folder. Lines (UTF-8, CRLF), each written whole by one append:
//   <pid> init <hInstance in hex>
//   <pid> hresult 0x<code>
//   <pid> log <flags in hex> <resource id> <detail> <text>
// Line breaks inside a text become spaces, so one call stays one line.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "sdk/wia/WiaTypes.h"

namespace {

volatile LONG g_objects = 0;

std::wstring LogFileName() {
    wchar_t name[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QUARN_WIALOG_FILE", name, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return name;
    n = GetTempPathW(MAX_PATH, name);
    std::wstring path = n > 0 && n < MAX_PATH ? name : L".\\";
    return path + L"quarn-wialog.txt";
}

void AppendLine(const std::wstring& text) {
    std::wstring line = std::to_wstring(GetCurrentProcessId()) + L" " + text;
    for (auto& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    line += L"\r\n";
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0], n, nullptr, nullptr);
    // FILE_APPEND_DATA alone: every write lands at the end, whole, whichever process writes.
    HANDLE file = CreateFileW(LogFileName().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring Hex(unsigned long v) {
    wchar_t b[16];
    wsprintfW(b, L"%lX", v);
    return b;
}

class WiaLogObject final : public IWiaLog {
public:
    WiaLogObject() { InterlockedIncrement(&g_objects); }
    ~WiaLogObject() { InterlockedDecrement(&g_objects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IWiaLog)) {
            *out = static_cast<IWiaLog*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&references_);
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT STDMETHODCALLTYPE InitializeLog(LONG instance) override {
        AppendLine(L"init " + Hex(static_cast<unsigned long>(instance)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE hResult(HRESULT result) override {
        AppendLine(L"hresult 0x" + Hex(static_cast<unsigned long>(result)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Log(LONG flags, LONG resourceId, LONG detail, BSTR text) override {
        AppendLine(L"log " + Hex(static_cast<unsigned long>(flags)) + L" " + std::to_wstring(resourceId) + L" " +
                   std::to_wstring(detail) + L" " + (text ? std::wstring(text, SysStringLen(text)) : std::wstring()));
        return S_OK;
    }

private:
    volatile LONG references_ = 1;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&g_objects) + 1; }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&g_objects) + 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* log = new (std::nothrow) WiaLogObject;
        if (!log)
            return E_OUTOFMEMORY;
        HRESULT hr = log->QueryInterface(iid, out);
        log->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&g_objects);
        else
            InterlockedDecrement(&g_objects);
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(clsid, CLSID_WiaLog))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
