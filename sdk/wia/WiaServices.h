// The service functions a WIA minidriver calls, exported by the service's helper module
// wiaservc.dll. Declared without dllimport so that either the x86_64 toolchain's import library
// or a stand-in's import library (the only choice on i686, whose toolchain has none) satisfies them.
#pragma once

#include "sdk/wia/WiaMiniDrv.h"

extern "C" {

// Reserves devSpecContextSize bytes with the item and returns their address in devSpecContext. On
// i686 the __stdcall name carries the size of the arguments, here 7 * 4 = 28 bytes, so a wrong
// parameter list fails to link instead of misbehaving at run time.
HRESULT __stdcall wiasCreateDrvItem(LONG objectFlags, BSTR itemName, BSTR fullItemName, IWiaMiniDrv* miniDrv,
                                    LONG devSpecContextSize, BYTE** devSpecContext, IWiaDrvItem** item);
HRESULT __stdcall wiasGetDrvItem(BYTE* wiasContext, IWiaDrvItem** item);
// Device-wide properties sit on the root item, so a call made for a child item needs this context
// to reach them.
HRESULT __stdcall wiasGetRootItem(BYTE* wiasContext, BYTE** rootContext);
HRESULT __stdcall wiasGetItemType(BYTE* wiasContext, LONG* type);

// mustExist decides whether an absent property counts as an error. A caller that passes FALSE
// should preset its variable, since success then does not prove that a value was read.
HRESULT __stdcall wiasReadPropLong(BYTE* wiasContext, PROPID id, LONG* value, LONG* oldValue, BOOL mustExist);
HRESULT __stdcall wiasReadPropGuid(BYTE* wiasContext, PROPID id, GUID* value, GUID* oldValue, BOOL mustExist);
// The strings returned belong to the caller, who frees them with SysFreeString.
HRESULT __stdcall wiasReadPropStr(BYTE* wiasContext, PROPID id, BSTR* value, BSTR* oldValue, BOOL mustExist);
// The arrays run in parallel: values[i] is written to the property named by propSpecs[i], and both
// need count entries.
HRESULT __stdcall wiasWriteMultiple(BYTE* wiasContext, ULONG count, PROPSPEC* propSpecs, PROPVARIANT* values);
HRESULT __stdcall wiasWritePropLong(BYTE* wiasContext, PROPID id, LONG value);
HRESULT __stdcall wiasWritePropGuid(BYTE* wiasContext, PROPID id, GUID value);
HRESULT __stdcall wiasWritePropStr(BYTE* wiasContext, PROPID id, BSTR value);

HRESULT __stdcall wiasSetItemPropNames(BYTE* wiasContext, LONG count, PROPID* ids, LPOLESTR* names);
// Takes one WIA_PROPERTY_INFO per entry of propSpecs, with vt and the ValidVal member in agreement
// with the access flags.
HRESULT __stdcall wiasSetItemPropAttribs(BYTE* wiasContext, LONG count, PROPSPEC* propSpecs,
                                         PWIA_PROPERTY_INFO attributes);
// Checks values against the attributes last set, so valid lists that depend on another property
// must be updated before this call.
HRESULT __stdcall wiasValidateItemProperties(BYTE* wiasContext, ULONG count, const PROPSPEC* propSpecs);

// Allocates the arrays inside context, so wiasFreePropContext is due on every way out after
// success, including error returns.
HRESULT __stdcall wiasCreatePropContext(ULONG specCount, PROPSPEC* propSpecs, ULONG propCount, PROPID* props,
                                        WIA_PROPERTY_CONTEXT* context);
HRESULT __stdcall wiasFreePropContext(WIA_PROPERTY_CONTEXT* context);
HRESULT __stdcall wiasGetChangedValueLong(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation,
                                          PROPID id, WIAS_CHANGED_VALUE_INFO* info);
HRESULT __stdcall wiasGetChangedValueGuid(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation,
                                          PROPID id, WIAS_CHANGED_VALUE_INFO* info);
// Lets a driver that adjusts one property because of another mark the adjusted one, so that later
// checks on the same context see it as changed.
HRESULT __stdcall wiasSetPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL changed);
HRESULT __stdcall wiasIsPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL* changed);
HRESULT __stdcall wiasUpdateValidFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, IWiaMiniDrv* miniDrv);

// Computes sizes such as lImageSize and cbWidthInBytes from the dimensions and format, which
// therefore have to be settled first.
HRESULT __stdcall wiasGetImageInformation(BYTE* wiasContext, LONG flags, PMINIDRV_TRANSFER_CONTEXT transferContext);
HRESULT __stdcall wiasWriteBufToFile(LONG flags, PMINIDRV_TRANSFER_CONTEXT transferContext);
HRESULT __stdcall wiasSendEndOfPage(BYTE* wiasContext, LONG pageCount, PMINIDRV_TRANSFER_CONTEXT transferContext);
HRESULT __stdcall wiasQueueEvent(BSTR deviceId, const GUID* eventGuid, BSTR fullItemName);

// A printf-style formatter; the result is a BSTR for IWiaLog::Log, freed by the caller.
BSTR __cdecl wiasFormatArgs(LPCSTR format, ...);

}  // extern "C"
