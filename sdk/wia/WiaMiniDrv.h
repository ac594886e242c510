// The WIA minidriver interfaces: IWiaMiniDrv (implemented by the driver, called by the service),
// IWiaDrvItem (the service's driver items), IWiaMiniDrvCallBack (the service's transfer callback)
// and INonDelegatingUnknown (the identity of an aggregated driver object). The toolchain declares
// none of them. Method order is the service's.
#pragma once

#include "sdk/wia/WiaTypes.h"

#ifndef _WIA_MINIDRV_INTERFACES_
#define _WIA_MINIDRV_INTERFACES_

// The inner unknown of an object that can be aggregated: its own identity, never forwarded.
struct INonDelegatingUnknown {
    // Answers for the driver object itself, while its ordinary IUnknown methods can forward to the
    // outer object. The three methods match IUnknown in order and signature, so a pointer to this
    // interface can stand in as the IUnknown that drvInitializeWia returns in inner.
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, LPVOID* object) = 0;
    // Counts references to the inner object alone; the outer object's lifetime is counted
    // elsewhere, and mixing the two would free one of them early or never.
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Calls go through the vtable by slot, after the three of IUnknown. Adding, removing or reordering
// a method would send later calls to the wrong function without any compile error.
struct IWiaDrvItem : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* flags) = 0;
    // Yields the address of the driver's own per-item block, whose size was given to
    // wiasCreateDrvItem. It is untyped, so the driver must cast it to the type it reserved room
    // for.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** context) = 0;
    // As with other BSTR results in COM, the caller releases the string with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* fullItemName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemName(BSTR* itemName) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveItemFromFolder(LONG reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindItemByName(LONG flags, BSTR fullItemName, IWiaDrvItem** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindChildItemByName(BSTR itemName, IWiaDrvItem** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** parent) = 0;
    // Children are walked by taking the first one here and then calling GetNextSiblingItem on each
    // item reached.
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE DumpItemData(BSTR* itemData) = 0;
};

// The driver receives this interface in pIWiaMiniDrvCallBack of the transfer context and reports
// progress and data through it during drvAcquireItemData.
struct IWiaMiniDrvCallBack : public IUnknown {
    // reason IT_MSG_*, status IT_STATUS_*; S_FALSE from the service cancels the transfer.
    virtual HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG reason, LONG status, LONG percentComplete, LONG offset,
                                                      LONG length, PMINIDRV_TRANSFER_CONTEXT transferContext,
                                                      LONG reserved) = 0;
};

// Failures have two channels: the HRESULT, and a device-specific number in devErrVal that
// drvGetDeviceErrorStr can turn into text. drvNotifyPnpEvent and drvUnInitializeWia have the
// HRESULT alone.
struct IWiaMiniDrv : public IUnknown {
    // Hands back two objects: the root of the driver's item tree in rootItem, and in inner the
    // non-delegating unknown of a driver aggregated under outer.
    virtual HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* wiasContext, LONG flags, BSTR deviceId,
                                                       BSTR rootFullItemName, IUnknown* stiDevice,
                                                       IUnknown* outer, IWiaDrvItem** rootItem,
                                                       IUnknown** inner, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* wiasContext, LONG flags,
                                                         PMINIDRV_TRANSFER_CONTEXT transferContext,
                                                         LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    // propSpecs names the count properties being written. Changing one may make another invalid,
    // so dependent values and their valid ranges have to be brought into line here.
    virtual HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                                const PROPSPEC* propSpecs, LONG* devErrVal) = 0;
    // Sends the item's current property values to the device, so it has to come before the
    // acquisition that relies on them.
    virtual HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* wiasContext, LONG flags,
                                                             PMINIDRV_TRANSFER_CONTEXT transferContext,
                                                             LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* wiasContext, LONG flags, ULONG count,
                                                            const PROPSPEC* propSpecs, LONG* devErrVal) = 0;
    // Paired with drvUnLockWiaDevice; a lock left behind would keep other users of the device
    // waiting.
    virtual HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG flags, LONG devErr, LPOLESTR* devErrText,
                                                           LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* wiasContext, LONG flags, const GUID* command,
                                                       IWiaDrvItem** item, LONG* devErrVal) = 0;
    // The returned array stays the driver's, so it must remain valid after the call and cannot
    // live on the stack.
    virtual HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* wiasContext, LONG flags, LONG* count,
                                                         WIA_DEV_CAP_DRV** capabilities, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* wiasContext, LONG flags, LONG* devErrVal) = 0;
    // Gets the bare item block and no wiasContext, so item properties cannot be read here. It is
    // the place to release what the block points to.
    virtual HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG flags, BYTE* specContext, LONG* devErrVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* wiasContext, LONG flags, LONG* count,
                                                          WIA_FORMAT_INFO** formats, LONG* devErrVal) = 0;
    // Identifies the device by deviceId alone, as an event belongs to no particular item.
    virtual HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* eventGuid, BSTR deviceId, ULONG reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* wiasContext) = 0;
};

// selectany lets several source files include this definition and the linker keep one copy. The
// extern "C" matters too: a plain const in C++ would be private to each of those files.
extern "C" __declspec(selectany) const GUID IID_IWiaMiniDrv =
    {0xd8cdee14, 0x3c6c, 0x11d2, {0x9a, 0x35, 0x00, 0xc0, 0x4f, 0xa3, 0x61, 0x45}};
extern "C" __declspec(selectany) const GUID IID_IWiaMiniDrvCallBack =
    {0x33a57d5a, 0x3de8, 0x11d2, {0x9a, 0x36, 0x00, 0xc0, 0x4f, 0xa3, 0x61, 0x45}};
extern "C" __declspec(selectany) const GUID IID_IWiaDrvItem =
    {0x1f02b5c5, 0xb00c, 0x11d2, {0xa0, 0x94, 0x00, 0xc0, 0x4f, 0x72, 0xdc, 0x3c}};

#endif  // _WIA_MINIDRV_INTERFACES_
