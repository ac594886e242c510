// The minidriver's device object: one per device instance the image acquisition service makes.
//
// Three faces: IStiUSD (device access, status, events, locking, raw I/O), IWiaMiniDrv (items,
// properties, transfers) and INonDelegatingUnknown (the object's own identity when it is
// aggregated). IStiUSD comes first, so the object starts with that face. The scanner is driven
// only through the driver library's SI_ functions, bound at run time into the SIFunctionTable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "wia/Binding.h"
#include "wia/DeviceEvents.h"
#include "wia/Items.h"
#include "wia/Platform.h"
#include "wia/Prefeed.h"
#include "wia/UserServices.h"
#include "wia/WinObjects.h"

namespace quarnwia {

// The driver's COM class.
extern const CLSID CLSID_TarvikWiaDevice;

// Escape codes of the minidriver's own, beside the usbscan codes it passes on.
constexpr DWORD kEscapeCalibrate = 0x1001;
constexpr DWORD kEscapeGetPaperStatus = 0x1002;

// HRESULTs of the device object.
constexpr HRESULT kNotReady = HRESULT(0x80070015);      // port, library or mutex missing; SI_ 17
constexpr HRESULT kLockTimeout = HRESULT(0x80070021);   // ERROR_LOCK_VIOLATION
constexpr HRESULT kNoMoreItems = HRESULT(0x80070103);   // no event pending

// The lock the driver's callers take with LockDevice, shared by the service's threads.
constexpr char kDeviceLockMutexName[] = "TARVIKSTIU_MUTEX";
// Created and kept for the object's life; the product's name, nothing waits on it.
constexpr char kProductNameMutexName[] = "Quarn";
// The scanner name that opens the driver library on the usbscan port.
constexpr char kScannerName[] = "Quarn__";

class TarvikWiaDevice : public IStiUSD, public IWiaMiniDrv, public INonDelegatingUnknown {
public:
    // outer: the controlling unknown when aggregated, else null (the object's own face).
    explicit TarvikWiaDevice(IUnknown* outer);
    virtual ~TarvikWiaDevice();
    TarvikWiaDevice(const TarvikWiaDevice&) = delete;
    TarvikWiaDevice& operator=(const TarvikWiaDevice&) = delete;

    // What the class factory does after construction: the interrupt stop event, the ready flag.
    HRESULT Prepare();

    // INonDelegatingUnknown
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, LPVOID* object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IUnknown of both driver faces: forwarded to the controlling unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IStiUSD
    HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL deviceControl, DWORD stiVersion,
                                         HKEY parametersKey) override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) override;
    HRESULT STDMETHODCALLTYPE DeviceReset() override;
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) override;
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData,
                                     DWORD outSize, LPDWORD actualSize) override;
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) override;
    HRESULT STDMETHODCALLTYPE LockDevice() override;
    HRESULT STDMETHODCALLTYPE UnLockDevice() override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event) override;
    HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY notify) override;
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* lastErrorInfo) override;

    // IWiaMiniDrv (MiniDrv.cpp)
    HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* wiasContext, LONG flags, BSTR deviceId, BSTR rootFullItemName,
                                               IUnknown* stiDevice, IUnknown* outer, IWiaDrvItem** rootItem,
                                               IUnknown** inner, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* wiasContext, LONG flags,
                                                 PMINIDRV_TRANSFER_CONTEXT transferContext, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                        const PROPSPEC* propSpecs, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* wiasContext, LONG flags,
                                                     PMINIDRV_TRANSFER_CONTEXT transferContext,
                                                     LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                    const PROPSPEC* propSpecs, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG flags, LONG devErr, LPOLESTR* devErrText,
                                                   LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* wiasContext, LONG flags, const GUID* command,
                                               IWiaDrvItem** item, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* wiasContext, LONG flags, LONG* count,
                                                 WIA_DEV_CAP_DRV** capabilities, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG flags, BYTE* specContext, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* wiasContext, LONG flags, LONG* count,
                                                  WIA_FORMAT_INFO** formats, LONG* devErrVal) override;
    HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* eventGuid, BSTR deviceId, ULONG reserved) override;
    HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* wiasContext) override;

    // Opens the port named by the device control (overlapped).
    HRESULT OpenDevice();
    // Completes a pending request on the port: up to ms, then the count it moved.
    HRESULT WaitForOverlappedResult(OVERLAPPED* overlapped, DWORD ms, DWORD* count);

private:
    bool PortOpen() const { return port_ != INVALID_HANDLE_VALUE && port_ != nullptr; }
    void StoreLastError(DWORD error) { InterlockedExchange(&lastError_, LONG(error)); }
    // The end of a raw request issued with `overlapped`: ok is what the issuing call returned.
    HRESULT CompleteRaw(BOOL ok, OVERLAPPED* overlapped, DWORD* count);
    // The library for one call of an instance that does not hold it open: loaded and opened
    // here, closed again by the caller (CloseCallLibrary) when this returns true and *opened.
    bool OpenCallLibrary(bool* opened);
    void CloseCallLibrary(bool opened);

    // Interrupt listener and events (Listener.cpp)
    LONG LoadEvents(HKEY deviceKey);
    void GetOsVersionClass();
    static DWORD WINAPI InterruptThreadProc(void* device);
    void ListenForInterrupts();
    int WaitForDriverEvent(OVERLAPPED* overlapped);
    const GUID* DispatchInterruptEvent();
    bool StartInterruptThread();
    void StopInterruptThread();

    // IWiaMiniDrv side (MiniDrv.cpp)
    HRESULT BuildItemTree();
    HRESULT DeleteItemTree();
    HRESULT BuildCapabilitiesArray();
    void DeleteCapabilitiesArrayContents();
    void FreeMiniDrvState();

    // Item layer (ItemProperties.cpp, Validation.cpp, Transfer.cpp)
    HRESULT BuildRootItemProperties();
    HRESULT BuildChildItemProperties();
    HRESULT SetImageSize(BYTE* item);
    HRESULT PushItemSettings(BYTE* item);
    HRESULT CheckIntent(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckDataType(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckXResolution(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckYResolution(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckXPosition(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckYPosition(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckXExtent(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT CheckYExtent(BYTE* item, WIA_PROPERTY_CONTEXT* context);
    HRESULT UpdateValidDepth(LONG dataType, LONG* depth);
    HRESULT CalibrateIfNeeded();
    enum class BandOp { Start, Read, End, Cancel };
    HRESULT ValidateDataTransferContext(const MINIDRV_TRANSFER_CONTEXT* transfer);
    HRESULT ScanItemCB(DriverItemContext* itemContext, MINIDRV_TRANSFER_CONTEXT* transfer, BYTE* item,
                       bool* cancelled);
    HRESULT ScanItem(DriverItemContext* itemContext, MINIDRV_TRANSFER_CONTEXT* transfer, BYTE* item,
                     bool* cancelled);
    HRESULT SendBitmapHeader(MINIDRV_TRANSFER_CONTEXT* transfer);
    HRESULT UpdateBitmapFileHeader(BYTE* item, MINIDRV_TRANSFER_CONTEXT* transfer, LONG written);
    HRESULT WriteToFile(MINIDRV_TRANSFER_CONTEXT* transfer, const BYTE* data, LONG length);
    HRESULT ReadImageBand(BandOp op, BYTE* buffer, LONG wanted, LONG side, LONG* bytes,
                          DriverItemContext* itemContext);
    HRESULT FinishScan(HRESULT result, bool readFailed, bool cancelled);
    void RecoverLibrary();

    volatile LONG refCount_ = 1;
    volatile LONG ready_ = 0;
    IUnknown* controllingUnknown_;  // not counted
    IStiDeviceControl* deviceControl_ = nullptr;
    volatile LONG lastError_ = 0;
    LONG deviceLockTimeout_ = 100;
    char* portName_ = nullptr;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE deviceLockMutex_ = nullptr;
    HKEY deviceKey_ = nullptr;
    OsVersionClass osVersion_ = kOsOther;
    UserServices userServices_;
    WinMutex transferMutex_;
    WinEvent buttonEvent_;
    PrefeedThread prefeed_;
    CRITICAL_SECTION lock_;
    WinMutex productNameMutex_;
    volatile BYTE listenerPaused_ = 0;
    volatile BYTE deviceDisconnected_ = 0;
    HANDLE notificationHandle_ = nullptr;
    HANDLE interruptStop_ = nullptr;
    HANDLE interruptThread_ = nullptr;
    GUID pendingEvent_ = {};
    SIEvent interrupt_ = {};
    SIFunctionTable library_ = {};
    // Held shared by the listener and the prefeed worker while they call the library, and
    // exclusively by whoever unloads it under them (the power suspend).
    SRWLOCK libraryLock_ = SRWLOCK_INIT;
    volatile LONG libraryOpen_ = 0;
    std::vector<DeviceEventInfo> events_;
    BYTE interruptBuffer_[1] = {};
    bool logReferenced_ = false;

    // IWiaMiniDrv side
    LONG initCount_ = 0;
    IUnknown* stiDevice_ = nullptr;  // not counted
    BSTR deviceId_ = nullptr;
    BSTR rootFullItemName_ = nullptr;
    IWiaDrvItem* rootItem_ = nullptr;
    WIA_DEV_CAP_DRV* capabilities_ = nullptr;
    LONG eventCount_ = 0;
    LONG commandCount_ = 0;
    LONG capabilityCount_ = 0;
    bool capabilitiesBuilt_ = false;
    HRESULT capabilitiesResult_ = S_OK;

    // Item layer
    ItemPropertySet rootProperties_;
    ItemPropertySet feederProperties_;
    LONG opticalResolution_ = 0;
    LONG opticalWidth_ = 0;
    bool scanStarted_ = false;  // between a band read's start and its end or cancel
    // The library failed a scan (unplugged, say): its interface is opened afresh before the next.
    volatile LONG scannerFailed_ = 0;

public:
    // For the IWiaMiniDrv side of the next steps: what the device shares with it.
    SIFunctionTable& Library() { return library_; }
    bool LibraryOpen() const { return libraryOpen_ != 0; }
    WinMutex& TransferMutex() { return transferMutex_; }
    WinEvent& ButtonEvent() { return buttonEvent_; }
    UserServices& Services() { return userServices_; }
    OsVersionClass OsVersion() const { return osVersion_; }
    const std::vector<DeviceEventInfo>& Events() const { return events_; }
    HKEY DeviceKey() const { return deviceKey_; }
};

// Live objects and factories of the module, for DllCanUnloadNow.
void ModuleLock();
void ModuleUnlock();

}  // namespace quarnwia
