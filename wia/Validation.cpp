// The feeder's properties kept consistent with each other and with the driver library when an
// application changes them, and the settings pushed to the library before a transfer.
#include "core/api/QuarnProps.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

class SharedLibrary {
public:
    explicit SharedLibrary(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockShared(lock_); }
    ~SharedLibrary() { ReleaseSRWLockShared(lock_); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

private:
    SRWLOCK* lock_;
};

HRESULT ReadLong(BYTE* item, PROPID id, LONG* value)
{
    *value = 0;
    const HRESULT result = wiasReadPropLong(item, id, value, nullptr, TRUE);
    return result == S_FALSE ? E_INVALIDARG : result;
}

HRESULT WriteLong(BYTE* item, PROPID id, LONG value)
{
    return wiasWritePropLong(item, id, value);
}

HRESULT Changed(BYTE* item, WIA_PROPERTY_CONTEXT* context, BOOL noValidation, PROPID id,
                WIAS_CHANGED_VALUE_INFO* info)
{
    *info = {};
    return wiasGetChangedValueLong(item, context, noValidation, id, info);
}

void MarkChanged(WIA_PROPERTY_CONTEXT* context, PROPID id)
{
    wiasSetPropChanged(id, context, TRUE);
}

void SetValidRange(BYTE* item, PROPID id, LONG min, LONG nominal, LONG max)
{
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    WIA_PROPERTY_INFO info = RangeValues(min, nominal, max, 1);
    wiasSetItemPropAttribs(item, 1, &spec, &info);
}

// The range maximum of a library property, or its value when it is not a range.
bool LibraryMaximum(const SIFunctionTable& library, int16_t id, LONG* maximum, LONG* minimum = nullptr)
{
    SIProperty p;
    if (!DescribeProperty(library, id, &p))
        return false;
    const bool range = p.container == SI_CONTAINER_RANGE;
    *maximum = range ? SlotValue(p, 1) : SlotValue(p, 0);
    if (minimum != nullptr)
        *minimum = SlotValue(p, 0);
    return true;
}

}  // namespace

HRESULT TarvikWiaDevice::UpdateValidDepth(LONG dataType, LONG* depth)
{
    return DepthOfDataType(dataType, depth);
}

HRESULT TarvikWiaDevice::PushItemSettings(BYTE* item)
{
    LONG dataType, xres, xpos, ypos, xext, yext;
    HRESULT result;
    if (FAILED(result = ReadLong(item, WIA_IPA_DATATYPE, &dataType)) ||
        FAILED(result = ReadLong(item, WIA_IPS_XRES, &xres)) || FAILED(result = ReadLong(item, WIA_IPS_XPOS, &xpos)) ||
        FAILED(result = ReadLong(item, WIA_IPS_YPOS, &ypos)) ||
        FAILED(result = ReadLong(item, WIA_IPS_XEXTENT, &xext)) ||
        FAILED(result = ReadLong(item, WIA_IPS_YEXTENT, &yext)))
        return result;
    PushValue(library_, SI_PROP_COLOR_MODE, ColorModeOfDataType(dataType));
    PushValue(library_, SI_PROP_X_RESOLUTION, xres);
    PushValue(library_, SI_PROP_X_OFFSET, xpos);
    PushValue(library_, SI_PROP_Y_OFFSET, ypos);
    PushValue(library_, SI_PROP_SCAN_WIDTH, xext);
    PushValue(library_, SI_PROP_SCAN_LENGTH, yext);
    return S_OK;
}

HRESULT TarvikWiaDevice::CheckIntent(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO intent;
    HRESULT result = Changed(item, context, FALSE, WIA_IPS_CUR_INTENT, &intent);
    if (FAILED(result))
        return result;
    if (intent.bChanged) {
        LONG dataType, depth;
        switch (intent.Current.lVal & WIA_INTENT_IMAGE_TYPE_MASK) {
        case 0:
            return S_OK;
        case WIA_INTENT_IMAGE_TYPE_COLOR:
            dataType = WIA_DATA_COLOR;
            depth = 24;
            break;
        case WIA_INTENT_IMAGE_TYPE_GRAYSCALE:
            dataType = WIA_DATA_GRAYSCALE;
            depth = 8;
            break;
        case WIA_INTENT_IMAGE_TYPE_TEXT:
            dataType = WIA_DATA_THRESHOLD;
            depth = 1;
            break;
        default:
            return E_INVALIDARG;
        }
        WriteLong(item, WIA_IPA_DATATYPE, dataType);
        WriteLong(item, WIA_IPA_DEPTH, depth);
        const LONG resolution = (intent.Current.lVal & WIA_INTENT_MAXIMIZE_QUALITY) != 0 ? 300 : 100;
        WriteLong(item, WIA_IPS_XRES, resolution);
        WriteLong(item, WIA_IPS_YRES, resolution);
        MarkChanged(context, WIA_IPS_XRES);
        MarkChanged(context, WIA_IPS_YRES);
        MarkChanged(context, WIA_IPA_DATATYPE);
        LONG extent;
        if (FAILED(result = ReadLong(item, WIA_IPS_YEXTENT, &extent)) ||
            FAILED(result = WriteLong(item, WIA_IPA_NUMBER_OF_LINES, extent)) ||
            FAILED(result = ReadLong(item, WIA_IPS_XEXTENT, &extent)) ||
            FAILED(result = WriteLong(item, WIA_IPA_PIXELS_PER_LINE, extent)))
            return result;
    }
    LONG dataType;
    result = ReadLong(item, WIA_IPA_DATATYPE, &dataType);
    SIProperty mode;
    if (SUCCEEDED(result) && DescribeProperty(library_, SI_PROP_COLOR_MODE, &mode))
        PushValue(library_, SI_PROP_COLOR_MODE, ColorModeOfDataType(dataType));
    return result;
}

HRESULT TarvikWiaDevice::CheckDataType(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO dataType, depth;
    HRESULT result = Changed(item, context, FALSE, WIA_IPA_DATATYPE, &dataType);
    if (FAILED(result))
        return result;
    result = Changed(item, context, dataType.bChanged, WIA_IPA_DEPTH, &depth);
    if (FAILED(result))
        return result;
    if (dataType.bChanged) {
        LONG newDepth = 0;
        result = UpdateValidDepth(dataType.Current.lVal, &newDepth);
        if (FAILED(result))
            return result;
        if (!depth.bChanged)
            WriteLong(item, WIA_IPA_DEPTH, newDepth);
    }
    if (dataType.bChanged || depth.bChanged) {
        LONG channels, bits;
        ChannelsOfDataType(dataType.Current.lVal, &channels, &bits);
        PROPSPEC specs[2];
        PROPVARIANT values[2];
        specs[0].ulKind = specs[1].ulKind = PRSPEC_PROPID;
        specs[0].propid = WIA_IPA_CHANNELS_PER_PIXEL;
        specs[1].propid = WIA_IPA_BITS_PER_CHANNEL;
        PropVariantInit(&values[0]);
        PropVariantInit(&values[1]);
        values[0].vt = values[1].vt = VT_I4;
        values[0].lVal = channels;
        values[1].lVal = bits;
        wiasWriteMultiple(item, 2, specs, values);
    }
    return S_OK;
}

HRESULT TarvikWiaDevice::CheckXResolution(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO xres;
    HRESULT result = Changed(item, context, TRUE, WIA_IPS_XRES, &xres);
    if (FAILED(result))
        return result;
    if (xres.bChanged) {
        PushValue(library_, SI_PROP_X_RESOLUTION, xres.Current.lVal);
        LONG position = 0;
        if (SUCCEEDED(ReadLong(item, WIA_IPS_XPOS, &position)))
            PushValue(library_, SI_PROP_X_OFFSET, position);
        SIProperty width;
        LONG widthMax = 0, positionMax = 0;
        if (DescribeProperty(library_, SI_PROP_SCAN_WIDTH, &width)) {
            if (width.container == SI_CONTAINER_RANGE) {
                widthMax = SlotValue(width, 1);
                positionMax = widthMax - 1;
            } else {
                widthMax = SlotValue(width, 0);
            }
        }
        if (widthMax < 0)
            widthMax = 0;
        if (positionMax < 0)
            positionMax = 0;
        WIAS_CHANGED_VALUE_INFO extent, start, yres;
        if (SUCCEEDED(Changed(item, context, TRUE, WIA_IPS_XEXTENT, &extent)) && !extent.bChanged &&
            extent.Current.lVal != widthMax) {
            WriteLong(item, WIA_IPS_XEXTENT, widthMax);  // an unchanged extent becomes the full width
            MarkChanged(context, WIA_IPS_XEXTENT);
        }
        if (SUCCEEDED(Changed(item, context, TRUE, WIA_IPS_XPOS, &start)) && !start.bChanged &&
            start.Current.lVal > positionMax) {
            WriteLong(item, WIA_IPS_XPOS, positionMax);
            MarkChanged(context, WIA_IPS_XPOS);
        }
        SetValidRange(item, WIA_IPS_XEXTENT, 1, widthMax, widthMax);
        SetValidRange(item, WIA_IPS_XPOS, 0, positionMax, positionMax);
        if (SUCCEEDED(Changed(item, context, TRUE, WIA_IPS_YRES, &yres)) && !yres.bChanged) {
            WriteLong(item, WIA_IPS_YRES, xres.Current.lVal);
            MarkChanged(context, WIA_IPS_YRES);
        }
    }
    LONG resolution;
    result = ReadLong(item, WIA_IPS_XRES, &resolution);
    if (FAILED(result))
        return result;
    SIProperty p;
    if (DescribeProperty(library_, SI_PROP_X_RESOLUTION, &p))
        PushValue(library_, SI_PROP_X_RESOLUTION, resolution);
    return result;
}

HRESULT TarvikWiaDevice::CheckYResolution(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO yres;
    HRESULT result = Changed(item, context, TRUE, WIA_IPS_YRES, &yres);
    if (FAILED(result) || !yres.bChanged)
        return FAILED(result) ? result : S_OK;
    PushValue(library_, SI_PROP_Y_RESOLUTION, yres.Current.lVal);
    LONG position = 0;
    result = ReadLong(item, WIA_IPS_YPOS, &position);
    if (FAILED(result))
        return result;
    LONG positionMax = 0;
    LibraryMaximum(library_, SI_PROP_Y_OFFSET, &positionMax);
    if (positionMax < 0)
        positionMax = 0;
    PushValue(library_, SI_PROP_Y_OFFSET, position);
    LONG lengthMax = 0, lengthMin = 1;
    LibraryMaximum(library_, SI_PROP_SCAN_LENGTH, &lengthMax, &lengthMin);
    if (lengthMax < 0)
        lengthMax = 0;
    WIAS_CHANGED_VALUE_INFO extent, start, xres;
    if (SUCCEEDED(Changed(item, context, TRUE, WIA_IPS_YEXTENT, &extent)) && !extent.bChanged) {
        if (extent.Current.lVal > lengthMax) {
            WriteLong(item, WIA_IPS_YEXTENT, lengthMax);
            MarkChanged(context, WIA_IPS_YEXTENT);
        } else if (extent.Current.lVal < lengthMin) {
            WriteLong(item, WIA_IPS_YEXTENT, lengthMin);
            MarkChanged(context, WIA_IPS_YEXTENT);
        }
    }
    if (SUCCEEDED(Changed(item, context, TRUE, WIA_IPS_YPOS, &start)) && !start.bChanged &&
        start.Current.lVal > positionMax) {
        WriteLong(item, WIA_IPS_YPOS, positionMax);
        MarkChanged(context, WIA_IPS_YPOS);
    }
    SetValidRange(item, WIA_IPS_YEXTENT, 1, lengthMax, lengthMax);
    SetValidRange(item, WIA_IPS_YPOS, 0, positionMax, positionMax);
    result = Changed(item, context, TRUE, WIA_IPS_XRES, &xres);
    if (SUCCEEDED(result) && !xres.bChanged) {
        WriteLong(item, WIA_IPS_XRES, yres.Current.lVal);
        MarkChanged(context, WIA_IPS_XRES);
    }
    return result;
}

HRESULT TarvikWiaDevice::CheckXPosition(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO start;
    HRESULT result = Changed(item, context, FALSE, WIA_IPS_XPOS, &start);
    if (FAILED(result) || !start.bChanged)
        return FAILED(result) ? result : S_OK;
    PushValue(library_, SI_PROP_X_OFFSET, start.Current.lVal);
    LONG widthMax = 0;
    LibraryMaximum(library_, SI_PROP_SCAN_WIDTH, &widthMax);
    if (widthMax < 0)
        widthMax = 0;
    SetValidRange(item, WIA_IPS_XEXTENT, 0, widthMax, widthMax);
    LONG extent = 0;
    result = ReadLong(item, WIA_IPS_XEXTENT, &extent);
    if (SUCCEEDED(result) && extent > widthMax)
        WriteLong(item, WIA_IPS_XEXTENT, widthMax);
    MarkChanged(context, WIA_IPS_XEXTENT);
    return result;
}

HRESULT TarvikWiaDevice::CheckYPosition(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO start;
    HRESULT result = Changed(item, context, FALSE, WIA_IPS_YPOS, &start);
    if (FAILED(result) || !start.bChanged)
        return FAILED(result) ? result : S_OK;
    PushValue(library_, SI_PROP_Y_OFFSET, start.Current.lVal);
    LONG lengthMax = 0;
    LibraryMaximum(library_, SI_PROP_SCAN_LENGTH, &lengthMax);
    if (lengthMax < 0)
        lengthMax = 0;
    SetValidRange(item, WIA_IPS_YEXTENT, 0, lengthMax, lengthMax);
    LONG extent = 0;
    result = ReadLong(item, WIA_IPS_YEXTENT, &extent);
    if (SUCCEEDED(result) && extent > lengthMax) {
        WriteLong(item, WIA_IPS_YEXTENT, lengthMax);
        MarkChanged(context, WIA_IPS_YEXTENT);
    }
    return result;
}

HRESULT TarvikWiaDevice::CheckXExtent(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO extent;
    const HRESULT result = Changed(item, context, TRUE, WIA_IPS_XEXTENT, &extent);
    if (SUCCEEDED(result) && extent.bChanged) {
        WriteLong(item, WIA_IPA_PIXELS_PER_LINE, extent.Current.lVal);
        MarkChanged(context, WIA_IPA_PIXELS_PER_LINE);
    }
    return result;
}

HRESULT TarvikWiaDevice::CheckYExtent(BYTE* item, WIA_PROPERTY_CONTEXT* context)
{
    WIAS_CHANGED_VALUE_INFO extent;
    const HRESULT result = Changed(item, context, TRUE, WIA_IPS_YEXTENT, &extent);
    if (SUCCEEDED(result) && extent.bChanged) {
        WriteLong(item, WIA_IPA_NUMBER_OF_LINES, extent.Current.lVal);
        MarkChanged(context, WIA_IPA_NUMBER_OF_LINES);
    }
    return result;
}

HRESULT TarvikWiaDevice::SetImageSize(BYTE* item)
{
    GUID format = GUID_NULL;
    LONG tymed = 0;
    HRESULT result = wiasReadPropGuid(item, WIA_IPA_FORMAT, &format, nullptr, TRUE);
    if (result == S_FALSE)
        result = E_INVALIDARG;
    if (FAILED(result) || FAILED(result = ReadLong(item, WIA_IPA_TYMED, &tymed)))
        return result;
    MINIDRV_TRANSFER_CONTEXT info = {};
    info.lSize = sizeof info;
    result = wiasGetImageInformation(item, WIAS_INIT_CONTEXT, &info);
    if (FAILED(result))
        return result;
    LONG itemSize;
    switch (tymed) {
    case TYMED_FILE:
    case TYMED_MULTIPAGE_FILE:
        itemSize = 0;
        break;
    case TYMED_CALLBACK:
    case TYMED_MULTIPAGE_CALLBACK:
        itemSize = info.lItemSize;
        break;
    default:
        return E_INVALIDARG;
    }
    PROPSPEC specs[3];
    PROPVARIANT values[3];
    const PROPID ids[3] = {WIA_IPA_ITEM_SIZE, WIA_IPA_BYTES_PER_LINE, WIA_IPA_MIN_BUFFER_SIZE};
    const LONG longs[3] = {itemSize, info.cbWidthInBytes, 65536};
    for (int i = 0; i < 3; ++i) {
        specs[i].ulKind = PRSPEC_PROPID;
        specs[i].propid = ids[i];
        PropVariantInit(&values[i]);
        values[i].vt = VT_I4;
        values[i].lVal = longs[i];
    }
    result = wiasWriteMultiple(item, 3, specs, values);
    if (FAILED(result))
        return result;

    IWiaDrvItem* driverItem = nullptr;
    BYTE* context = nullptr;
    if (FAILED(result = wiasGetDrvItem(item, &driverItem)) ||
        FAILED(result = driverItem->GetDeviceSpecContext(&context)))
        return result;
    if (context == nullptr)
        return E_INVALIDARG;
    auto* itemContext = reinterpret_cast<DriverItemContext*>(context);
    itemContext->rawBytesPerLine = RawBytesPerLine(info.lWidthInPixels, info.lDepth);
    itemContext->stride = StrideBytes(info.lWidthInPixels, info.lDepth);
    itemContext->rawImageSize = LONG(int64_t(itemContext->rawBytesPerLine) * info.lLines);
    return S_OK;
}

HRESULT TarvikWiaDevice::drvValidateItemProperties(BYTE* wiasContext, LONG, ULONG count, const PROPSPEC* propSpecs,
                                                   LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    LONG type = 0;
    HRESULT result = wiasGetItemType(wiasContext, &type);
    if (FAILED(result))
        return result;
    if ((type & WiaItemTypeRoot) != 0)
        return wiasValidateItemProperties(wiasContext, count, propSpecs);

    SharedLibrary held(&libraryLock_);
    if (!library_.Loaded() || libraryOpen_ == 0)
        return kNotReady;  // the library's ranges are what the feeder is checked against
    PushItemSettings(wiasContext);
    WIA_PROPERTY_CONTEXT context = {};
    result = wiasCreatePropContext(count, const_cast<PROPSPEC*>(propSpecs), 0, nullptr, &context);
    if (FAILED(result))
        return result;
    using Check = HRESULT (TarvikWiaDevice::*)(BYTE*, WIA_PROPERTY_CONTEXT*);
    const Check checks[] = {&TarvikWiaDevice::CheckIntent,      &TarvikWiaDevice::CheckDataType,
                            &TarvikWiaDevice::CheckXResolution, &TarvikWiaDevice::CheckYResolution,
                            &TarvikWiaDevice::CheckXResolution, &TarvikWiaDevice::CheckXPosition,
                            &TarvikWiaDevice::CheckYPosition,   &TarvikWiaDevice::CheckXExtent,
                            &TarvikWiaDevice::CheckYExtent};
    for (Check check : checks) {
        result = (this->*check)(wiasContext, &context);
        if (FAILED(result)) {
            wiasFreePropContext(&context);
            return result;
        }
    }
    wiasUpdateValidFormat(wiasContext, &context, static_cast<IWiaMiniDrv*>(this));
    GUID format = GUID_NULL;
    if (wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &format, nullptr, TRUE) == S_OK)
        wiasWritePropGuid(wiasContext, WIA_IPA_PREFERRED_FORMAT, format);
    SetImageSize(wiasContext);
    result = wiasValidateItemProperties(wiasContext, count, propSpecs);
    wiasFreePropContext(&context);
    return result;
}

void TarvikWiaDevice::RecoverLibrary()
{
    if (scannerFailed_ == 0)
        return;
    // Before the settings are pushed: an open starts from the library's defaults.
    AcquireSRWLockExclusive(&libraryLock_);
    if (library_.Loaded()) {
        if (libraryOpen_ != 0)
            library_.SI_CloseInterface();
        const bool opened = library_.SI_OpenInterface(kScannerName) == SI_OK;
        InterlockedExchange(&libraryOpen_, opened ? 1 : 0);
        if (opened)
            InterlockedExchange(&scannerFailed_, 0);
    }
    ReleaseSRWLockExclusive(&libraryLock_);
}

HRESULT TarvikWiaDevice::CalibrateIfNeeded()
{
    userServices_.CreateImplementation();
    const HRESULT result = RunCalibrationPrompt(library_, userServices_, osVersion_);
    userServices_.ReleaseImplementation();
    return result;
}

HRESULT TarvikWiaDevice::drvWriteItemProperties(BYTE* wiasContext, LONG, PMINIDRV_TRANSFER_CONTEXT,
                                                LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    RecoverLibrary();
    SharedLibrary held(&libraryLock_);
    if (!library_.Loaded() || libraryOpen_ == 0)
        return kNotReady;
    HRESULT result = CalibrateIfNeeded();
    if (result != S_OK)
        return result;

    BYTE* root = nullptr;
    IWiaDrvItem* driverItem = nullptr;
    BYTE* context = nullptr;
    if (FAILED(result = wiasGetRootItem(wiasContext, &root)) ||
        FAILED(result = wiasGetDrvItem(wiasContext, &driverItem)) ||
        FAILED(result = driverItem->GetDeviceSpecContext(&context)))
        return result;
    if (context == nullptr)
        return E_INVALIDARG;

    FeederSettings s = {};
    if (FAILED(result = ReadLong(wiasContext, WIA_IPS_XRES, &s.xResolution)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_XPOS, &s.xPosition)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_YPOS, &s.yPosition)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_XEXTENT, &s.xExtent)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_YEXTENT, &s.yExtent)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_CONTRAST, &s.contrast)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_BRIGHTNESS, &s.brightness)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_THRESHOLD, &s.threshold)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPA_DATATYPE, &s.dataType)) ||
        FAILED(result = ReadLong(wiasContext, WIA_IPS_PHOTOMETRIC_INTERP, &s.photometric)))
        return result;
    if (FAILED(ReadLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, &s.documentHandlingSelect)))
        s.documentHandlingSelect = FRONT_ONLY;
    reinterpret_cast<DriverItemContext*>(context)->documentHandlingSelect = s.documentHandlingSelect;
    PushScannerSettings(library_, s);
    return S_OK;
}

}  // namespace quarnwia
