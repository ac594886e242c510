/*
 * A COM driver that hands raw transfers and escapes on to its device control, unless the registry
 * data of the device tells it to fail them. DllGetClassObject creates a Factory, whose
 * CreateInstance creates a FakeUsd. Initialize has to come before any transfer or escape: it
 * stores the control they go through and reads the configured results. Both classes count their
 * own references, and a shared count of live objects decides whether the DLL may be unloaded.
 */
#include "tests/sti/FakeUsd.h"

#include <new>

#include "sdk/sti/StiUsd.h"

namespace {

// Returns 0 when the key or the value is missing or has another type. As an HRESULT that is S_OK,
// so a device without these entries behaves like a working one.
DWORD ReadResult(HKEY device, const wchar_t* name)
{
    HKEY data = nullptr;
    if (device == nullptr || RegOpenKeyExW(device, L"DeviceData", 0, KEY_READ, &data) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    // On input this is the room available, four bytes, so a longer registry value makes the query
    // fail instead of writing past the variable.
    DWORD size = sizeof(value);
    DWORD type = 0;
    // The type is checked too, because a four-byte value of another type would be read without an
    // error; value is then set back to 0.
    if (RegQueryValueExW(data, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(data);
    return value;
}

// Counts the live FakeUsd and Factory objects together. Constructors and destructors change it
// with interlocked calls, since COM objects may be created and released on different threads.
LONG gObjects = 0;

class FakeUsd final : public IStiUSD {
public:
    // The count starts at 1, and that reference belongs to whoever created the object.
    FakeUsd() : references_(1), control_(nullptr), lockResult_(S_OK), rawResult_(S_OK), escapeResult_(S_OK)
    {
        InterlockedIncrement(&gObjects);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStiUSD)) {
            *out = static_cast<IStiUSD*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the object, and references_ with it, may be
        // gone by the time of the return.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Initialize(IStiDeviceControl* control, DWORD, HKEY key) override
    {
        if (control == nullptr)
            return E_INVALIDARG;
        // The driver keeps the control beyond this call, so it takes a reference of its own, given
        // back in the destructor.
        control_ = control;
        control_->AddRef();
        // The results are read once, so a later change in the registry has no effect on this
        // object. A stored 0x80004005 becomes a negative HRESULT, which FAILED recognises.
        lockResult_ = static_cast<HRESULT>(ReadResult(key, stitest::kLockResultValue));
        rawResult_ = static_cast<HRESULT>(ReadResult(key, stitest::kRawResultValue));
        escapeResult_ = static_cast<HRESULT>(ReadResult(key, stitest::kEscapeResultValue));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCapabilities(STI_USD_CAPS* caps) override
    {
        if (caps == nullptr)
            return E_INVALIDARG;
        caps->dwVersion = 2;
        caps->dwGenericCaps = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStatus(STI_DEVICE_STATUS*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeviceReset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Diagnostic(STI_DIAG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Escape(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                     LPDWORD returned) override
    {
        // Only failure codes stop the call. With E_FAIL configured the control is not touched;
        // with a success code the request goes on and the control's own answer is returned.
        if (FAILED(escapeResult_))
            return escapeResult_;
        return control_->RawDeviceControl(code, in, inSize, out, outSize, returned);
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD error) override { return control_->GetLastError(error); }
    // The configured result is returned as it stands and nothing is really locked, so UnLockDevice
    // has nothing to undo.
    HRESULT STDMETHODCALLTYPE LockDevice() override { return lockResult_; }
    HRESULT STDMETHODCALLTYPE UnLockDevice() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD count, LPOVERLAPPED overlapped) override
    {
        // One setting governs all four raw calls, for data and for commands, in both directions.
        return FAILED(rawResult_) ? rawResult_ : control_->RawReadData(buffer, count, overlapped);
    }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD count, LPOVERLAPPED overlapped) override
    {
        return FAILED(rawResult_) ? rawResult_ : control_->RawWriteData(buffer, count, overlapped);
    }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID block, LPDWORD count, LPOVERLAPPED overlapped) override
    {
        return FAILED(rawResult_) ? rawResult_ : control_->RawReadCommand(block, count, overlapped);
    }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID block, DWORD count, LPOVERLAPPED overlapped) override
    {
        return FAILED(rawResult_) ? rawResult_ : control_->RawWriteCommand(block, count, overlapped);
    }
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNotificationData(STINOTIFY*) override
    {
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO*) override { return S_OK; }

private:
    // Private, so code outside the class cannot delete the object and has to go through Release.
    ~FakeUsd()
    {
        if (control_ != nullptr)
            control_->Release();
        InterlockedDecrement(&gObjects);
    }

    LONG references_;
    IStiDeviceControl* control_;
    HRESULT lockResult_;
    HRESULT rawResult_;
    HRESULT escapeResult_;
};

class Factory final : public IClassFactory {
public:
    Factory() : references_(1) { InterlockedIncrement(&gObjects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        *out = nullptr;
        // Aggregation would need an inner IUnknown that delegates to the outer object, which
        // FakeUsd does not have.
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* usd = new (std::nothrow) FakeUsd();
        if (usd == nullptr)
            return E_OUTOFMEMORY;
        // The new object starts with one reference. A successful query makes it 2 and the Release
        // below brings it back to 1, the caller's. If the interface is unknown, the count goes
        // from 1 to 0, the object deletes itself and the output stays null.
        const HRESULT result = usd->QueryInterface(iid, out);
        usd->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ~Factory() { InterlockedDecrement(&gObjects); }
    LONG references_;
};

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    // Another class id is refused before anything is created, with the output already cleared.
    if (!IsEqualGUID(classId, stitest::kFakeUsdClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory();
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    // Same pattern as in CreateInstance: the query gives the caller a reference, and the Release
    // drops the creator's or, after a failed query, destroys the factory.
    const HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // S_FALSE asks COM to keep the DLL loaded, because the code of a live object must not be
    // unloaded from under it.
    return gObjects == 0 ? S_OK : S_FALSE;
}
