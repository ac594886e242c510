// The device object's identity, reference counting, construction and the order of its end.
#include "wia/TarvikWiaDevice.h"

#include "wia/Log.h"

namespace quarnwia {

// {5B8E1C47-2A9D-4F63-B0E5-7C1D94A26F38}
const CLSID CLSID_TarvikWiaDevice = {0x5B8E1C47, 0x2A9D, 0x4F63, {0xB0, 0xE5, 0x7C, 0x1D, 0x94, 0xA2, 0x6F, 0x38}};

TarvikWiaDevice::TarvikWiaDevice(IUnknown* outer)
    : controllingUnknown_(outer != nullptr ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)))
{
    InitializeCriticalSection(&lock_);
    ModuleLock();
}

HRESULT TarvikWiaDevice::Prepare()
{
    interruptStop_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (interruptStop_ == nullptr) {
        const DWORD error = ::GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    InterlockedExchange(&ready_, 1);
    return S_OK;
}

TarvikWiaDevice::~TarvikWiaDevice()
{
    // The threads first: they use the port, the library, the key and the event table, so none
    // of those goes before both have ended.
    StopInterruptThread();
    EnterCriticalSection(&lock_);
    pendingEvent_ = GUID();
    LeaveCriticalSection(&lock_);
    prefeed_.Stop(3000);

    if (libraryOpen_ != 0 && library_.Loaded()) {
        library_.SI_CloseInterface();
        InterlockedExchange(&libraryOpen_, 0);
    }
    FreeScannerLibrary(&library_);

    notificationHandle_ = nullptr;  // the service's, not ours to close
    if (interruptStop_ != nullptr)
        CloseHandle(interruptStop_);

    if (PortOpen())
        CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    if (deviceKey_ != nullptr)
        RegCloseKey(deviceKey_);
    if (deviceControl_ != nullptr)
        deviceControl_->Release();
    delete[] portName_;

    if (deviceLockMutex_ != nullptr) {
        ReleaseMutex(deviceLockMutex_);  // in case this thread holds it
        CloseHandle(deviceLockMutex_);
    }

    FreeMiniDrvState();

    if (logReferenced_)
        ReleaseLog();

    events_.clear();
    productNameMutex_.Close();
    DeleteCriticalSection(&lock_);
    buttonEvent_.Close();
    transferMutex_.Close();
    userServices_.ReleaseImplementation();
    ModuleUnlock();
}

HRESULT TarvikWiaDevice::NonDelegatingQueryInterface(REFIID iid, LPVOID* object)
{
    if (object == nullptr || ready_ == 0)
        return E_INVALIDARG;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<INonDelegatingUnknown*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IStiUSD)) {
        *object = static_cast<IStiUSD*>(this);
        static_cast<IStiUSD*>(this)->AddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IWiaMiniDrv)) {
        *object = static_cast<IWiaMiniDrv*>(this);
        static_cast<IWiaMiniDrv*>(this)->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG TarvikWiaDevice::NonDelegatingAddRef()
{
    return ULONG(InterlockedIncrement(&refCount_));
}

ULONG TarvikWiaDevice::NonDelegatingRelease()
{
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0)
        delete this;
    return ULONG(count);
}

HRESULT TarvikWiaDevice::QueryInterface(REFIID iid, void** object)
{
    if (controllingUnknown_ == nullptr)
        return E_NOINTERFACE;
    return controllingUnknown_->QueryInterface(iid, object);
}

ULONG TarvikWiaDevice::AddRef()
{
    return controllingUnknown_ != nullptr ? controllingUnknown_->AddRef() : 0;
}

ULONG TarvikWiaDevice::Release()
{
    return controllingUnknown_ != nullptr ? controllingUnknown_->Release() : 0;
}

}  // namespace quarnwia
