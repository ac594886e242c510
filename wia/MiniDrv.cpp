// The device object's IWiaMiniDrv face, as far as the device itself goes: the service's
// initialisations, the item tree's root and feeder, the capabilities (connect, disconnect, the
// registered events, synchronise), locking, power and connection notifications. Item
// properties, validation and transfers are the item layer's (drvInitItemProperties,
// drvValidateItemProperties, drvWriteItemProperties, drvAcquireItemData).
#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "core/api/QuarnProps.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

// Counts the terminator, so a fixed name or description keeps at most 254 characters.
constexpr size_t kCapabilityText = 255;
const wchar_t kEventIcon[] = L"sti.dll,-1001";
const wchar_t kCommandIcon[] = L"sti.dll,-2000";
const wchar_t kNoErrorText[] = L"No Error";
const wchar_t kUnknownErrorText[] = L"Device Error, Unknown Error";

// Returns a task-allocator copy that the owner frees with CoTaskMemFree, or null when memory runs
// out. Capacity is in characters, includes the terminator and must be at least 1. Longer text is
// cut; wcsncpy does not terminate in that case, hence the explicit zero in the last place.
LPOLESTR CopyText(const wchar_t* text, size_t capacity)
{
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(capacity * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wcsncpy(copy, text, capacity - 1);
        copy[capacity - 1] = L'\0';
    }
    return copy;
}

LPOLESTR CopyAnsi(const std::string& text)
{
    const std::wstring wide = AnsiToWide(text);
    // Sized from the converted text plus its terminator, so registered names are not cut at
    // kCapabilityText.
    return CopyText(wide.c_str(), wide.size() + 1);
}

// Stores 0 whatever the outcome; callers learn of a failure from the HRESULT alone. Null is
// accepted, which the internal drvDeviceCommand call relies on.
void SetDeviceError(LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
}

}  // namespace

HRESULT TarvikWiaDevice::drvInitializeWia(BYTE*, LONG, BSTR deviceId, BSTR rootFullItemName, IUnknown* stiDevice,
                                          IUnknown*, IWiaDrvItem** rootItem, IUnknown** inner, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    if (rootItem == nullptr)
        return E_INVALIDARG;
    // A repeated initialisation shares the existing tree and only raises the count that
    // drvUnInitializeWia lowers.
    if (initCount_ > 0) {
        ++initCount_;
        *rootItem = rootItem_;
        return S_OK;
    }
    *rootItem = nullptr;
    if (inner != nullptr)
        *inner = nullptr;
    if (stiDevice_ == nullptr) {
        // Kept without AddRef, which is why FreeMiniDrvState clears the pointer and does not
        // release it.
        stiDevice_ = stiDevice;
        deviceId_ = SysAllocString(deviceId != nullptr ? deviceId : L"");
        rootFullItemName_ = SysAllocString(rootFullItemName != nullptr ? rootFullItemName : L"");
        if (deviceId_ == nullptr || rootFullItemName_ == nullptr)
            return E_OUTOFMEMORY;
    }
    HRESULT result = BuildCapabilitiesArray();
    if (FAILED(result))
        return result;
    // The tree is built through the same synchronise command the service can send. It survives
    // drvUnInitializeWia, so a new start after the count fell to zero finds rootItem_ set and
    // skips this.
    if (rootItem_ == nullptr)
        result = drvDeviceCommand(nullptr, 0, &WIA_CMD_SYNCHRONIZE, nullptr, nullptr);
    *rootItem = rootItem_;
    // Only a successful start counts; after a failed tree build the next call tries again instead
    // of taking the early return above.
    if (SUCCEEDED(result))
        ++initCount_;
    return result;
}

HRESULT TarvikWiaDevice::drvUnInitializeWia(BYTE*)
{
    // Nothing is torn down at zero: the tree, the strings and the capabilities stay until
    // FreeMiniDrvState.
    if (initCount_ > 0)
        --initCount_;
    return S_OK;
}

HRESULT TarvikWiaDevice::drvDeviceCommand(BYTE*, LONG, const GUID* command, IWiaDrvItem**, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    if (command == nullptr || !IsEqualGUID(*command, WIA_CMD_SYNCHRONIZE))
        return E_NOTIMPL;
    // An existing tree is left as it is; synchronising does not rebuild it.
    return rootItem_ == nullptr ? BuildItemTree() : S_OK;
}

HRESULT TarvikWiaDevice::BuildItemTree()
{
    const std::wstring rootName = AnsiToWide("Root");
    BSTR name = SysAllocString(rootName.c_str());
    if (name == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = wiasCreateDrvItem(WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice, name,
                                       rootFullItemName_, static_cast<IWiaMiniDrv*>(this),
                                       LONG(sizeof(DriverItemContext)), nullptr, &rootItem_);
    SysFreeString(name);
    if (FAILED(result)) {
        rootItem_ = nullptr;
        return result;
    }

    wchar_t full[128] = {};
    // The feeder's full name is the root's with its own appended: a root called 0000\Root gives
    // 0000\Root\Feeder.
    std::swprintf(full, 128, L"%ls\\%ls", rootFullItemName_ != nullptr ? rootFullItemName_ : L"", L"Feeder");
    BSTR feederName = SysAllocString(L"Feeder");
    BSTR feederFull = SysAllocString(full);
    IWiaDrvItem* feeder = nullptr;
    BYTE* context = nullptr;
    result = feederName != nullptr && feederFull != nullptr ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(result))
        result = wiasCreateDrvItem(WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice, feederName, feederFull,
                                   static_cast<IWiaMiniDrv*>(this), LONG(sizeof(DriverItemContext)), &context,
                                   &feeder);
    SysFreeString(feederName);
    SysFreeString(feederFull);
    if (SUCCEEDED(result)) {
        if (context != nullptr) {
            // All transfer fields start at zero, and the size field records the length of the
            // structure.
            std::memset(context, 0, sizeof(DriverItemContext));
            reinterpret_cast<DriverItemContext*>(context)->size = LONG(sizeof(DriverItemContext));
        }
        result = feeder->AddItemToFolder(rootItem_);
        feeder->Release();  // the tree holds it now
    }
    // Takes the root down again when the feeder could not be made or attached. Once rootItem_ is
    // null, a later synchronise starts from the beginning.
    if (FAILED(result))
        DeleteItemTree();
    return result;
}

HRESULT TarvikWiaDevice::DeleteItemTree()
{
    if (rootItem_ == nullptr)
        return S_OK;
    const HRESULT result = rootItem_->UnlinkItemTree(WiaItemTypeDisconnected);
    // The root is released only once the tree is unlinked. On failure rootItem_ stays set, and
    // FreeMiniDrvState drops the reference.
    if (SUCCEEDED(result)) {
        rootItem_->Release();
        rootItem_ = nullptr;
    }
    return result;
}

HRESULT TarvikWiaDevice::BuildCapabilitiesArray()
{
    if (capabilitiesBuilt_)
        return capabilitiesResult_;
    // Set before the allocation, so a failure is remembered too: later calls return the same
    // result until DeleteCapabilitiesArrayContents clears the flag.
    capabilitiesBuilt_ = true;
    const LONG registered = LONG(events_.size());
    // Events come first and the one command last, so each kind is a contiguous run that
    // drvGetCapabilities can hand out. With 3 registered events there are 5 events, 1 command and
    // 6 entries, the command at index 5.
    eventCount_ = registered + 2;
    commandCount_ = 1;
    capabilityCount_ = registered + 3;
    capabilities_ = static_cast<WIA_DEV_CAP_DRV*>(CoTaskMemAlloc(sizeof(WIA_DEV_CAP_DRV) * size_t(capabilityCount_)));
    if (capabilities_ == nullptr) {
        capabilitiesResult_ = E_OUTOFMEMORY;
        return capabilitiesResult_;
    }
    // Zeroed so that an entry's pointers are null until filled.
    std::memset(capabilities_, 0, sizeof(WIA_DEV_CAP_DRV) * size_t(capabilityCount_));
    auto fixed = [&](LONG i, const GUID& guid, ULONG flags, const wchar_t* name, const wchar_t* description,
                     const wchar_t* icon) {
        capabilities_[i].guid = const_cast<GUID*>(&guid);
        capabilities_[i].ulFlags = flags;
        capabilities_[i].wszName = CopyText(name, kCapabilityText);
        capabilities_[i].wszDescription = CopyText(description, kCapabilityText);
        // Icon texts are shared constants, unlike the name and description, which are allocated
        // for each entry.
        capabilities_[i].wszIcon = const_cast<LPOLESTR>(icon);
    };
    fixed(0, WIA_EVENT_DEVICE_CONNECTED, WIA_NOTIFICATION_EVENT, L"Device connected", L"Device connected Event",
          kEventIcon);
    fixed(1, WIA_EVENT_DEVICE_DISCONNECTED, WIA_NOTIFICATION_EVENT, L"Device disconnected",
          L"Device disconnected Event", kEventIcon);
    for (LONG i = 0; i < registered; ++i) {
        WIA_DEV_CAP_DRV& entry = capabilities_[2 + i];
        // Points into events_ itself, so that vector must not be reloaded or resized while the
        // array is in use.
        entry.guid = &events_[size_t(i)].guid;
        // Registered events are also action events, which can start an application; connect and
        // disconnect only notify.
        entry.ulFlags = WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT;
        entry.wszName = CopyAnsi(events_[size_t(i)].name);
        entry.wszDescription = CopyAnsi(events_[size_t(i)].description);
        entry.wszIcon = const_cast<LPOLESTR>(kEventIcon);
    }
    fixed(registered + 2, WIA_CMD_SYNCHRONIZE, 0, L"Synchronize", L"Synchronize Command", kCommandIcon);
    capabilitiesResult_ = S_OK;
    return capabilitiesResult_;
}

void TarvikWiaDevice::DeleteCapabilitiesArrayContents()
{
    if (capabilities_ != nullptr) {
        for (LONG i = 0; i < capabilityCount_; ++i) {
            // Frees just the two allocated texts. The icons are constants and the GUIDs belong to
            // events_ or are constants.
            CoTaskMemFree(capabilities_[i].wszName);
            CoTaskMemFree(capabilities_[i].wszDescription);
        }
        CoTaskMemFree(capabilities_);
        capabilities_ = nullptr;
    }
    capabilitiesBuilt_ = false;
}

HRESULT TarvikWiaDevice::drvGetCapabilities(BYTE*, LONG flags, LONG* count, WIA_DEV_CAP_DRV** capabilities,
                                            LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    if (count == nullptr || capabilities == nullptr)
        return E_INVALIDARG;
    const HRESULT built = BuildCapabilitiesArray();
    if (FAILED(built))
        return built;
    // The caller receives pointers into this object's own array and must not free them; they hold
    // until DeleteCapabilitiesArrayContents runs.
    switch (flags) {
    case WIA_DEVICE_COMMANDS:
        *count = commandCount_;
        *capabilities = capabilities_ + eventCount_;
        return S_OK;
    case WIA_DEVICE_EVENTS:
        *count = eventCount_;
        *capabilities = capabilities_;
        return S_OK;
    case WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS:
        *count = capabilityCount_;
        *capabilities = capabilities_;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TarvikWiaDevice::drvLockWiaDevice(BYTE*, LONG, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    // The pointer is reinterpreted without QueryInterface, so what drvInitializeWia was given must
    // really be an IStiDevice.
    auto* device = reinterpret_cast<IStiDevice*>(stiDevice_);
    return device != nullptr ? device->LockDevice(DWORD(deviceLockTimeout_)) : kNotReady;
}

HRESULT TarvikWiaDevice::drvUnLockWiaDevice(BYTE*, LONG, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    auto* device = reinterpret_cast<IStiDevice*>(stiDevice_);
    return device != nullptr ? device->UnLockDevice() : kNotReady;
}

HRESULT TarvikWiaDevice::drvNotifyPnpEvent(const GUID* eventGuid, BSTR, ULONG)
{
    if (eventGuid == nullptr)
        return S_OK;
    if (IsEqualGUID(*eventGuid, WIA_EVENT_POWER_SUSPEND)) {
        // Must come before the cancel below: WaitForDriverEvent reads this flag to tell a pause
        // from a failure. Were it still 0, the aborted wait would normally count as an error and
        // end the listener thread.
        listenerPaused_ = 1;
        // The listener's wait ends as aborted while paused; a press meanwhile stays with the
        // device until the listener waits again after the resume.
        if (PortOpen())
            CancelIoEx(port_, nullptr);
        // Allows a holder of the device lock up to 3 seconds to finish; the suspend goes on after
        // that either way.
        if (deviceLockMutex_ != nullptr)
            WaitForSingleObject(deviceLockMutex_, 3000);
        AcquireSRWLockExclusive(&libraryLock_);  // nobody calls into the library it unloads
        if (library_.Loaded()) {
            // Sent before SI_CloseInterface, while there is still an open interface to take it.
            // The value 1 is copied bytewise into slot 0 as an int32_t.
            SIProperty off = {};
            off.id = SI_PROP_POWER_OFF_ON_CLOSE;
            off.container = SI_CONTAINER_SINGLE;
            off.type = SI_TYPE_BOOL;
            const int32_t on = 1;
            std::memcpy(&off.slots[0], &on, sizeof on);
            library_.SI_SetProperty(&off);
            library_.SI_CloseInterface();
            FreeScannerLibrary(&library_);
            // Tells the resume branch that the library has to be loaded and opened again.
            InterlockedExchange(&libraryOpen_, 0);
        }
        ReleaseSRWLockExclusive(&libraryLock_);
    } else if (IsEqualGUID(*eventGuid, WIA_EVENT_POWER_RESUME)) {
        if (libraryOpen_ == 0) {
            AcquireSRWLockExclusive(&libraryLock_);
            bool opened = LoadScannerLibrary(&library_, deviceKey_);
            if (opened && library_.SI_OpenInterface(kScannerName) != SI_OK) {
                // A library whose interface does not open is unloaded again, so Loaded() and
                // libraryOpen_ do not disagree.
                FreeScannerLibrary(&library_);
                opened = false;
            }
            ReleaseSRWLockExclusive(&libraryLock_);
            // Still reports S_OK, but leaves the listener paused: it makes no requests without a
            // library. As libraryOpen_ is still 0, another resume event tries again.
            if (!opened)
                return S_OK;
            InterlockedExchange(&libraryOpen_, 1);
            if (deviceLockMutex_ != nullptr)
                ReleaseMutex(deviceLockMutex_);
        }
        // Cleared last, when the library is ready for SI_GetEvent. The listener checks the flag
        // between waits of 1000 ms, so it may take up to a second to listen again.
        listenerPaused_ = 0;
    } else if (IsEqualGUID(*eventGuid, WIA_EVENT_DEVICE_DISCONNECTED)) {
        // With this set, a device wait that ends as aborted is taken as the device being gone, not
        // as an error, unless the listener is paused.
        deviceDisconnected_ = 1;
        SetNotificationHandle(nullptr);
    } else if (IsEqualGUID(*eventGuid, WIA_EVENT_DEVICE_CONNECTED)) {
        deviceDisconnected_ = 0;
    }
    return S_OK;
}

HRESULT TarvikWiaDevice::drvGetDeviceErrorStr(LONG, LONG devErr, LPOLESTR* devErrText, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    if (devErrText == nullptr)
        return E_INVALIDARG;
    *devErrText = const_cast<LPOLESTR>(devErr == 0 ? kNoErrorText : kUnknownErrorText);
    // The text is a constant the caller must not free, and it is supplied even when a non-zero
    // code makes the result E_FAIL.
    return devErr == 0 ? S_OK : E_FAIL;
}

HRESULT TarvikWiaDevice::drvDeleteItem(BYTE*, LONG, LONG*)
{
    // The root and the feeder are fixed, so no item can be deleted by a client.
    return STG_E_ACCESSDENIED;
}

HRESULT TarvikWiaDevice::drvAnalyzeItem(BYTE*, LONG, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    return E_NOTIMPL;
}

HRESULT TarvikWiaDevice::drvFreeDrvItemContext(LONG, BYTE*, LONG* devErrVal)
{
    SetDeviceError(devErrVal);
    // DriverItemContext holds plain numbers and owns nothing, so there is nothing to free inside
    // it.
    return S_OK;
}

void TarvikWiaDevice::FreeMiniDrvState()
{
    DeleteItemTree();
    // Still set only when unlinking failed; the reference is dropped here regardless.
    if (rootItem_ != nullptr) {
        rootItem_->Release();
        rootItem_ = nullptr;
    }
    SysFreeString(deviceId_);
    SysFreeString(rootFullItemName_);
    deviceId_ = nullptr;
    rootFullItemName_ = nullptr;
    stiDevice_ = nullptr;
    // Frees the array and clears the built flag, so a later request would build it anew from
    // events_.
    DeleteCapabilitiesArrayContents();
}

}  // namespace quarnwia
