// Records, ids and constants of the WIA driver interface that the toolchain lacks. Property ids,
// item types, property attributes, IT_MSG_/IT_STATUS_ codes, the WIA results, IWiaLog and
// WIA_FORMAT_INFO come from the toolchain's <wia.h> (with <wiadef.h>); the format, event and
// command GUIDs are defined in its uuid library. Layouts are those of the service.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <oaidl.h>
#include <wia.h>

struct IWiaMiniDrvCallBack;

// Defined in the toolchain's uuid library (both architectures); no toolchain header declares them.
extern "C" const GUID WiaImgFmt_MEMORYBMP;
extern "C" const GUID WiaImgFmt_BMP;
extern "C" const GUID WIA_EVENT_DEVICE_CONNECTED;
extern "C" const GUID WIA_EVENT_DEVICE_DISCONNECTED;
extern "C" const GUID WIA_EVENT_POWER_SUSPEND;
extern "C" const GUID WIA_EVENT_POWER_RESUME;
extern "C" const GUID WIA_CMD_SYNCHRONIZE;

// Service log flags (IWiaLog::Log).
#ifndef WIALOG_TRACE
#define WIALOG_TRACE 0x00000001
#define WIALOG_WARNING 0x00000002
#define WIALOG_ERROR 0x00000004
#endif

#ifndef _WIA_MINIDRV_TYPES_
#define _WIA_MINIDRV_TYPES_

// One event or command the driver offers (drvGetCapabilities); the driver owns every pointer.
typedef struct _WIA_DEV_CAP_DRV {
    GUID* guid;
    ULONG ulFlags;  // WIA_NOTIFICATION_EVENT, WIA_ACTION_EVENT
    LPOLESTR wszName;
    LPOLESTR wszDescription;
    LPOLESTR wszIcon;
} WIA_DEV_CAP_DRV, *PWIA_DEV_CAP_DRV;

// Access flags and valid values of one property (wiasSetItemPropAttribs).
typedef struct _WIA_PROPERTY_INFO {
    ULONG lAccessFlags;  // WIA_PROP_* bits
    VARTYPE vt;
    union {
        struct {
            LONG Min;
            LONG Nom;
            LONG Max;
            LONG Inc;
        } Range;
        struct {
            DOUBLE Min;
            DOUBLE Nom;
            DOUBLE Max;
            DOUBLE Inc;
        } RangeFloat;
        struct {
            LONG cNumList;
            LONG Nom;
            BYTE* pList;
        } List;
        struct {
            LONG cNumList;
            DOUBLE Nom;
            BYTE* pList;
        } ListFloat;
        struct {
            LONG cNumList;
            GUID Nom;
            GUID* pList;
        } ListGuid;
        struct {
            LONG cNumList;
            BSTR Nom;
            BSTR* pList;
        } ListBStr;
        struct {
            LONG Nom;
            LONG ValidBits;
        } Flag;
        struct {
            LONG Dummy;
        } None;
    } ValidVal;
} WIA_PROPERTY_INFO, *PWIA_PROPERTY_INFO;

// Which properties a validation concerns and which of them changed (wiasCreatePropContext).
typedef struct _WIA_PROPERTY_CONTEXT {
    ULONG cProps;
    PROPID* pProps;
    BOOL* pChanged;
} WIA_PROPERTY_CONTEXT, *PWIA_PROPERTY_CONTEXT;

// Old and current value of one property (wiasGetChangedValue*).
typedef struct _WIAS_CHANGED_VALUE_INFO {
    BOOL bChanged;
    LONG vt;
    union {
        LONG lVal;
        FLOAT fltVal;
        BSTR bstrVal;
        GUID guidVal;
    } Old;
    union {
        LONG lVal;
        FLOAT fltVal;
        BSTR bstrVal;
        GUID guidVal;
    } Current;
} WIAS_CHANGED_VALUE_INFO, *PWIAS_CHANGED_VALUE_INFO;

// The service's description of one transfer (drvAcquireItemData, wiasGetImageInformation).
typedef struct _MINIDRV_TRANSFER_CONTEXT {
    LONG lSize;
    LONG lWidthInPixels;
    LONG lLines;
    LONG lDepth;
    LONG lXRes;
    LONG lYRes;
    LONG lCompression;
    GUID guidFormatID;
    LONG tymed;
    LONG_PTR hFile;
    LONG cbOffset;
    LONG lBufferSize;
    LONG lActiveBuffer;
    LONG lNumBuffers;
    BYTE* pBaseBuffer;
    BYTE* pTransferBuffer;
    BOOL bTransferDataCB;
    BOOL bClassDrvAllocBuf;
    LONG_PTR lClientAddress;
    IWiaMiniDrvCallBack* pIWiaMiniDrvCallBack;
    LONG lImageSize;
    LONG lHeaderSize;
    LONG lItemSize;
    LONG cbWidthInBytes;
    LONG lPage;
    LONG lCurIfdOffset;
    LONG lPrevIfdOffset;
} MINIDRV_TRANSFER_CONTEXT, *PMINIDRV_TRANSFER_CONTEXT;

#endif  // _WIA_MINIDRV_TYPES_
