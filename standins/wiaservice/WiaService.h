// The service side of the WIA stand-in (workshop, never shipped): what the image acquisition
// service itself does around a minidriver, for the WIA host program and the tests. A minidriver
// never includes this; it sees only the wias* functions of sdk/wia/WiaServices.h, exported by the
// same wiaservc.dll, so both sides share one item tree and one property store per item.
//
// One device session, as the service runs it:
//
//   BYTE* root = nullptr;
//   WiaSvcCreateDevice(L"{6BDD1FC6-...}\\0000", &root);                 // the application's root item
//   WiaSvcInitializeDevice(root, miniDrv, stiUsd, L"0000\\Root", 0, &devErr);
//                                        // drvInitializeWia, then drvInitItemProperties on every item
//   BYTE* feeder = nullptr;
//   WiaSvcGetChildItem(root, 0, &feeder);
//   PROPSPEC spec = {PRSPEC_PROPID, {WIA_IPS_XRES}};
//   PROPVARIANT value; value.vt = VT_I4; value.lVal = 150;
//   WiaSvcWriteProperties(feeder, 1, &spec, &value, &devErr);       // validated by the minidriver
//   WiaSvcTransfer transfer = {};  transfer.sink = &mySink;
//   WiaSvcAcquire(feeder, &transfer);                               // lock, write, acquire, unlock
//   WiaSvcDestroyDevice(root);                                      // drvUnInitializeWia, items gone
//
// Contexts (BYTE*) are the application items the minidriver receives as its pWiasContext. They
// live until WiaSvcDestroyDevice of their root; every function checks that a context is live and
// answers E_INVALIDARG for any other pointer. Strings come back as BSTRs the caller frees.
// Destroy the device before releasing the minidriver: the driver items the session holds call
// the minidriver's drvFreeDrvItemContext when they go.
#pragma once

#include "sdk/wia/WiaMiniDrv.h"

// The service side's functions are cdecl on both architectures, so their import library needs no
// decoration games; the wias* functions are the platform's stdcall ones.
#ifdef QUARN_WIASERVICE_BUILD
#define WIASVC_API extern "C" __declspec(dllexport)
#else
#define WIASVC_API extern "C" __declspec(dllimport)
#endif

// wiasGetImageInformation: fill the transfer context from the item's properties first.
#ifndef WIAS_INIT_CONTEXT
#define WIAS_INIT_CONTEXT 1
#endif

// Receives what the minidriver hands the service's IWiaMiniDrvCallBack during WiaSvcAcquire.
// message IT_MSG_DATA: length bytes at data belong at offset of the item's data (header first);
// IT_MSG_STATUS: progress only (data null); IT_MSG_NEW_PAGE: a page ended, pageCount pages so far.
// S_FALSE cancels the transfer (the minidriver's callback returns it); a failure is passed on.
struct WiaSvcTransferSink {
    virtual HRESULT STDMETHODCALLTYPE OnTransfer(LONG message, LONG status, LONG percent, LONG offset, LONG length,
                                                 const BYTE* data, LONG pageCount) = 0;
};

// One acquisition. The media type and format are the item's "Media Type" and "Format".
struct WiaSvcTransfer {
    // In
    LPCWSTR fileName;             // TYMED_FILE: the file the service creates for the minidriver
    LONG bufferSize;              // the transfer buffer the service allocates; 0: the item's "Buffer Size"
    BOOL driverAllocates;         // TRUE: no buffer from the service (the minidriver allocates its own)
    WiaSvcTransferSink* sink;     // bands, progress and page ends; a file transfer may go without
    // Out
    HRESULT writeResult;          // drvWriteItemProperties
    LONG devErrVal;               // the minidriver's device error of the failing or last call
    LONG tymed;                   // the media type used
    LONG dataCallbacks;           // IT_MSG_DATA calls
    LONG statusCallbacks;         // IT_MSG_STATUS calls
    LONG pages;                   // IT_MSG_NEW_PAGE calls
    LONG dataBytes;               // bytes of all IT_MSG_DATA calls
    LONG fileBytes;               // TYMED_FILE: the size of the file the transfer left
    BOOL fileKept;                // TYMED_FILE: FALSE when a failed or cancelled transfer's file was deleted
};

// Devices and items. WiaSvcInitializeDevice returns drvInitializeWia's failure with the root left
// unlinked; after it succeeded the service's items mirror the driver item tree, and a failing
// drvInitItemProperties is returned with the items left in place (holding the service's own
// properties: item name, full item name, item flags; the root also the device id).
WIASVC_API HRESULT WiaSvcCreateDevice(LPCWSTR deviceId, BYTE** rootContext);
WIASVC_API HRESULT WiaSvcInitializeDevice(BYTE* rootContext, IWiaMiniDrv* miniDrv, IUnknown* stiDevice,
                                                 LPCWSTR rootFullItemName, LONG flags, LONG* devErrVal);
WIASVC_API HRESULT WiaSvcDestroyDevice(BYTE* rootContext);
// S_FALSE and a null context when there is no child at that index.
WIASVC_API HRESULT WiaSvcGetChildItem(BYTE* context, ULONG index, BYTE** child);
// S_FALSE and a null context when no item of the device has that full item name.
WIASVC_API HRESULT WiaSvcFindItem(BYTE* rootContext, LPCWSTR fullItemName, BYTE** context);

// Properties as an application sees them
WIASVC_API HRESULT WiaSvcGetPropertyCount(BYTE* context, ULONG* count);
// In the order the properties were made; S_FALSE past the end.
WIASVC_API HRESULT WiaSvcGetPropertyAt(BYTE* context, ULONG index, PROPID* id, BSTR* name);
// drvReadItemProperties, then the stored values (VT_EMPTY for a property the item lacks).
WIASVC_API HRESULT WiaSvcReadProperties(BYTE* context, ULONG count, const PROPSPEC* specs, PROPVARIANT* values,
                                               LONG* devErrVal);
// Refused without a change: E_INVALIDARG for an unknown property or another value type,
// E_ACCESSDENIED for one without write access. Otherwise the values are stored and the minidriver
// validates them (drvValidateItemProperties); when it fails, every value and valid value of the
// item is put back and its answer returned.
WIASVC_API HRESULT WiaSvcWriteProperties(BYTE* context, ULONG count, const PROPSPEC* specs,
                                                const PROPVARIANT* values, LONG* devErrVal);
// The access flags and valid values as IWiaPropertyStorage::GetPropertyAttributes gives them:
// range {min, nom, max, step}, list {count, nom, values...}, flag {nom, valid bits}; VT_EMPTY for none.
WIASVC_API HRESULT WiaSvcGetPropertyAttributes(BYTE* context, PROPID id, ULONG* access, PROPVARIANT* validValues);
// One line a person reads: id, name, value, access and valid values.
WIASVC_API HRESULT WiaSvcDescribeProperty(BYTE* context, PROPID id, BSTR* text);
// The property the item's last refused validation named (S_FALSE and 0 when none was refused).
WIASVC_API HRESULT WiaSvcGetRefusedProperty(BYTE* context, PROPID* id);

// Transfers: drvLockWiaDevice, drvWriteItemProperties, drvAcquireItemData, drvUnLockWiaDevice.
// The result is drvAcquireItemData's (or the first failure before it).
WIASVC_API HRESULT WiaSvcAcquire(BYTE* context, WiaSvcTransfer* transfer);

// Events the minidriver queued with wiasQueueEvent, oldest first; S_FALSE when none is left.
WIASVC_API HRESULT WiaSvcTakeQueuedEvent(GUID* eventGuid, BSTR* deviceId, BSTR* fullItemName);
// Driver items alive in the process (made by wiasCreateDrvItem and not yet released).
WIASVC_API LONG WiaSvcLiveDriverItems();
