// The module's COM server: its exports and the device object's class factory.
#include <windows.h>

#include <new>

#include "wia/Log.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

// Device objects and factories alive: the module stays loaded while any is.
volatile LONG g_liveObjects = 0;

class TarvikWiaDeviceClassFactory : public IClassFactory {
public:
    TarvikWiaDeviceClassFactory() { ModuleLock(); }
    virtual ~TarvikWiaDeviceClassFactory() { ModuleUnlock(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_INVALIDARG;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = InterlockedDecrement(&count_);
        if (count == 0)
            delete this;
        return ULONG(count);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IStiUSD) && !IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IWiaMiniDrv))
            return E_NOINTERFACE;
        if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        TarvikWiaDevice* device = new (std::nothrow) TarvikWiaDevice(outer);
        if (device == nullptr)
            return E_OUTOFMEMORY;
        const HRESULT prepared = device->Prepare();
        if (FAILED(prepared)) {
            delete device;
            return prepared;
        }
        const HRESULT result = device->NonDelegatingQueryInterface(iid, object);
        device->NonDelegatingRelease();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        // A lock keeps the module as a live object would.
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

private:
    volatile LONG count_ = 1;
};

}  // namespace

void ModuleLock()
{
    InterlockedIncrement(&g_liveObjects);
}

void ModuleUnlock()
{
    InterlockedDecrement(&g_liveObjects);
}

}  // namespace quarnwia

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        quarnwia::SetModuleInstance(instance);
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (object == nullptr)
        return E_INVALIDARG;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, quarnwia::CLSID_TarvikWiaDevice))
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        return E_NOINTERFACE;
    auto* factory = new (std::nothrow) quarnwia::TarvikWiaDeviceClassFactory();
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

HRESULT WINAPI DllCanUnloadNow()
{
    return quarnwia::g_liveObjects == 0 ? S_OK : S_FALSE;
}

}  // extern "C"
