// The two items' WIA properties: names, initial values and valid values, most of them taken from
// the driver library's properties; the transfer formats; and the arithmetic the validation and
// the transfer share.
#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "core/api/QuarnProps.h"
#include "wia/TarvikWiaDevice.h"

namespace quarnwia {

namespace {

// Process-wide valid values; the service copies what it is given, but the lists stay put anyway.
constexpr LONG kMaxResolutions = 30;
LONG g_resolutions[kMaxResolutions] = {};
LONG g_resolutionCount = 0;
const LONG kDataTypes[] = {WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR};
const LONG kPhotometric[] = {WIA_PHOTO_WHITE_1, WIA_PHOTO_WHITE_0};
const LONG kMediaTypes[] = {TYMED_CALLBACK, TYMED_FILE};
const LONG kCompression[] = {WIA_COMPRESSION_NONE};
GUID g_formats[1] = {};
WIA_FORMAT_INFO* g_formatInfo = nullptr;

int32_t Slot(const SIProperty& p, int slot)
{
    int32_t v;
    std::memcpy(&v, &p.slots[slot], sizeof v);
    return v;
}

void PutSlot(SIProperty* p, int slot, int32_t v)
{
    std::memcpy(&p->slots[slot], &v, sizeof v);
}

bool Describe(SIFunctionTable& library, int16_t id, SIProperty* p)
{
    std::memset(p, 0, sizeof *p);
    p->id = id;
    return library.SI_GetProperty != nullptr && library.SI_GetProperty(p) == SI_OK;
}

PROPVARIANT Long(LONG v)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I4;
    value.lVal = v;
    return value;
}

PROPVARIANT Text(const wchar_t* text)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    return value;
}

PROPVARIANT Clsid(const GUID* guid)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_CLSID;
    value.puuid = const_cast<GUID*>(guid);  // points at constant storage; never freed
    return value;
}

// A / B in thousandths or hundredths, without dividing by a resolution the library did not give.
LONG Scaled(int32_t value, uint32_t factor, int32_t resolution)
{
    if (resolution <= 0 || value < 0)
        return 0;
    return LONG(uint32_t(uint64_t(uint32_t(value)) * factor / uint32_t(resolution)));
}

}  // namespace

void ItemPropertySet::Clear()
{
    names.clear();
    ids.clear();
    values.clear();
    specs.clear();
    info.clear();
}

void ItemPropertySet::Add(PROPID id, const wchar_t* name, const PROPVARIANT& value,
                          const WIA_PROPERTY_INFO& attributes)
{
    names.push_back(const_cast<LPOLESTR>(name));
    ids.push_back(id);
    values.push_back(value);
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    specs.push_back(spec);
    WIA_PROPERTY_INFO copy = attributes;
    copy.vt = value.vt;
    info.push_back(copy);
}

WIA_PROPERTY_INFO NoValidValues(VARTYPE vt)
{
    WIA_PROPERTY_INFO info = {};
    info.lAccessFlags = WIA_PROP_READ | WIA_PROP_NONE;
    info.vt = vt;
    return info;
}

WIA_PROPERTY_INFO FlagValues(ULONG access, LONG nominal, LONG validBits)
{
    WIA_PROPERTY_INFO info = {};
    info.lAccessFlags = access | WIA_PROP_FLAG;
    info.vt = VT_I4;
    info.ValidVal.Flag.Nom = nominal;
    info.ValidVal.Flag.ValidBits = validBits;
    return info;
}

WIA_PROPERTY_INFO RangeValues(LONG min, LONG nominal, LONG max, LONG step)
{
    WIA_PROPERTY_INFO info = {};
    info.lAccessFlags = WIA_PROP_RW | WIA_PROP_RANGE;
    info.vt = VT_I4;
    info.ValidVal.Range.Min = min;
    info.ValidVal.Range.Nom = nominal;
    info.ValidVal.Range.Max = max;
    info.ValidVal.Range.Inc = step;
    return info;
}

WIA_PROPERTY_INFO ListValues(const LONG* items, LONG count, LONG nominal)
{
    WIA_PROPERTY_INFO info = {};
    info.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    info.vt = VT_I4;
    info.ValidVal.List.cNumList = count;
    info.ValidVal.List.Nom = nominal;
    info.ValidVal.List.pList = reinterpret_cast<BYTE*>(const_cast<LONG*>(items));
    return info;
}

WIA_PROPERTY_INFO GuidListValues(GUID* items, LONG count, const GUID& nominal)
{
    WIA_PROPERTY_INFO info = {};
    info.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    info.vt = VT_CLSID;
    info.ValidVal.ListGuid.cNumList = count;
    info.ValidVal.ListGuid.Nom = nominal;
    info.ValidVal.ListGuid.pList = items;
    return info;
}

HRESULT TarvikWiaDevice::drvInitItemProperties(BYTE* wiasContext, LONG, LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    IWiaDrvItem* item = nullptr;
    HRESULT result = wiasGetDrvItem(wiasContext, &item);
    if (FAILED(result))
        return result;
    LONG flags = 0;
    result = item->GetItemFlags(&flags);
    if (FAILED(result))
        return result;

    const bool root = (flags & WiaItemTypeRoot) != 0;
    ItemPropertySet& set = root ? rootProperties_ : feederProperties_;
    {
        AcquireSRWLockShared(&libraryLock_);
        result = root ? BuildRootItemProperties() : BuildChildItemProperties();
        ReleaseSRWLockShared(&libraryLock_);
    }
    if (FAILED(result))
        return result;
    const LONG count = LONG(set.Count());
    result = wiasSetItemPropNames(wiasContext, count, set.ids.data(), set.names.data());
    if (SUCCEEDED(result))
        result = wiasWriteMultiple(wiasContext, ULONG(count), set.specs.data(), set.values.data());
    if (root)
        FreePropVariantArray(ULONG(count), set.values.data());  // the two texts
    if (SUCCEEDED(result))
        result = wiasSetItemPropAttribs(wiasContext, count, set.specs.data(), set.info.data());
    if (SUCCEEDED(result) && !root)
        result = SetImageSize(wiasContext);
    return FAILED(result) ? result : S_OK;
}

HRESULT TarvikWiaDevice::BuildRootItemProperties()
{
    if (!library_.Loaded() || libraryOpen_ == 0)
        return kNotReady;
    SIProperty p;
    const int32_t optical = Describe(library_, SI_PROP_OPTICAL_RESOLUTION, &p) ? Slot(p, 0) : 0;
    const int32_t width = Describe(library_, SI_PROP_OPT_WIDTH_IN_PIXELS, &p) ? Slot(p, 0) : 0;
    const int32_t length = Describe(library_, SI_PROP_OPT_LENGTH_IN_PIXELS, &p) ? Slot(p, 0) : 0;
    const bool duplex = Describe(library_, SI_PROP_DUPLEX_ENABLED, &p);

    ItemPropertySet& s = rootProperties_;
    s.Clear();
    const WIA_PROPERTY_INFO none = NoValidValues();
    const LONG handling = duplex ? (FEED | DUPLEX) : FEED;
    s.Add(WIA_IPA_ACCESS_RIGHTS, L"Access Rights", Long(WIA_ITEM_READ | WIA_ITEM_WRITE), none);
    s.Add(WIA_DPS_OPTICAL_XRES, L"Horizontal Optical Resolution", Long(optical), none);
    s.Add(WIA_DPS_OPTICAL_YRES, L"Vertical Optical Resolution", Long(optical), none);
    s.Add(WIA_DPA_FIRMWARE_VERSION, L"Firmware Version", Text(L"0.0.0.1"), NoValidValues(VT_BSTR));
    s.Add(WIA_IPA_ITEM_FLAGS, L"Item Flags", Long(0x4C), FlagValues(WIA_PROP_READ, 0x4C, 0x4C));
    s.Add(WIA_DPS_MAX_SCAN_TIME, L"Max Scan Time", Long(90000), none);
    s.Add(WIA_IPA_ITEM_NAME, L"Item Name", Text(L"Root"), NoValidValues(VT_BSTR));
    // Read-only flags: the nominal value and the valid bits are the value itself.
    s.Add(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, L"Document Handling Capabilities", Long(handling),
          FlagValues(WIA_PROP_READ, handling, handling));
    s.Add(WIA_DPS_DOCUMENT_HANDLING_STATUS, L"Document Handling Status", Long(handling),
          FlagValues(WIA_PROP_READ, handling, handling));
    s.Add(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, L"Horizontal Sheet Feed Size", Long(Scaled(width, 1000, optical)),
          none);
    s.Add(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, L"Vertical Sheet Feed Size", Long(Scaled(length, 1000, optical)), none);
    s.Add(WIA_DPS_SHEET_FEEDER_REGISTRATION, L"Sheet Feeder Registration", Long(CENTERED), none);
    s.Add(WIA_DPS_DOCUMENT_HANDLING_SELECT, L"Document Handling Select", Long(FEEDER),
          FlagValues(WIA_PROP_RW, FEEDER, duplex ? (FEEDER | DUPLEX | FRONT_FIRST) : FEEDER));
    s.Add(WIA_DPS_PAGES, L"Pages", Long(1), RangeValues(0, 1, 1, 1));
    s.Add(WIA_DPS_HORIZONTAL_BED_REGISTRATION, L"Horizontal Bed Registration", Long(CENTERED), none);
    s.Add(WIA_DPS_VERTICAL_BED_REGISTRATION, L"Vertical Bed Registration", Long(TOP_JUSTIFIED), none);
    return s.values[3].bstrVal != nullptr && s.values[6].bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TarvikWiaDevice::BuildChildItemProperties()
{
    if (!library_.Loaded() || libraryOpen_ == 0)
        return kNotReady;
    SIProperty p;
    opticalResolution_ = Describe(library_, SI_PROP_OPTICAL_RESOLUTION, &p) ? Slot(p, 0) : 0;
    opticalWidth_ = Describe(library_, SI_PROP_OPT_WIDTH_IN_PIXELS, &p) ? Slot(p, 0) : 0;

    // The resolutions; the library goes back to its default resolution (both directions).
    SIProperty resolution;
    if (!Describe(library_, SI_PROP_X_RESOLUTION, &resolution) || resolution.container != SI_CONTAINER_LIST)
        return E_FAIL;  // no resolution list: nothing valid to offer
    const int32_t resolutionDefault = Slot(resolution, 2);
    {
        const auto* items = reinterpret_cast<const int32_t*>(resolution.slots[3]);
        const int32_t listed = Slot(resolution, 0);
        g_resolutionCount = items != nullptr ? std::min<LONG>(std::max<int32_t>(listed, 0), kMaxResolutions) : 0;
        for (LONG i = 0; i < g_resolutionCount; ++i)
            g_resolutions[i] = items[i];
    }
    PutSlot(&resolution, 1, resolutionDefault);
    library_.SI_SetProperty(&resolution);

    SIProperty length;
    if (!Describe(library_, SI_PROP_SCAN_LENGTH, &length) || length.container != SI_CONTAINER_RANGE)
        return E_FAIL;
    SIProperty reset = length;
    PutSlot(&reset, 4, Slot(length, 3));
    library_.SI_SetProperty(&reset);

    SIProperty width;
    if (!Describe(library_, SI_PROP_SCAN_WIDTH, &width))
        return E_FAIL;
    const bool widthRange = width.container == SI_CONTAINER_RANGE;
    if (widthRange) {
        reset = width;
        PutSlot(&reset, 4, Slot(width, 3));
        library_.SI_SetProperty(&reset);
    }
    const LONG widthMin = widthRange ? Slot(width, 0) : Slot(width, 0);
    const LONG widthMax = widthRange ? Slot(width, 1) : Slot(width, 0);
    const LONG widthStep = widthRange ? Slot(width, 2) : 1;
    const LONG widthDefault = widthRange ? Slot(width, 3) : Slot(width, 0);
    const LONG lengthMin = Slot(length, 0);
    const LONG lengthMax = Slot(length, 1);
    const LONG lengthStep = Slot(length, 2);

    g_formats[0] = WiaImgFmt_MEMORYBMP;
    ItemPropertySet& s = feederProperties_;
    s.Clear();
    const WIA_PROPERTY_INFO none = NoValidValues();
    s.Add(WIA_IPS_XRES, L"Horizontal Resolution", Long(resolutionDefault),
          ListValues(g_resolutions, g_resolutionCount, 300));
    s.Add(WIA_IPS_YRES, L"Vertical Resolution", Long(resolutionDefault),
          ListValues(g_resolutions, g_resolutionCount, 300));
    s.Add(WIA_IPS_XEXTENT, L"Horizontal Extent", Long(widthDefault),
          RangeValues(widthMin, widthDefault, widthMax, widthStep));
    s.Add(WIA_IPS_YEXTENT, L"Vertical Extent", Long(lengthMax),
          RangeValues(lengthMin, lengthMax, lengthMax, lengthStep));
    s.Add(WIA_IPS_XPOS, L"Horizontal Start Position", Long(0), RangeValues(0, 0, std::max(widthMax - 1, 0L), 1));
    s.Add(WIA_IPS_YPOS, L"Vertical Start Position", Long(0), RangeValues(0, 0, std::max(lengthMax - 1, 0L), 1));
    s.Add(WIA_IPA_DATATYPE, L"Data Type", Long(WIA_DATA_COLOR), ListValues(kDataTypes, 3, WIA_DATA_COLOR));
    s.Add(WIA_IPA_DEPTH, L"Bits Per Pixel", Long(24), none);
    s.Add(WIA_IPS_BRIGHTNESS, L"Brightness", Long(0), RangeValues(-100, 0, 100, 1));
    s.Add(WIA_IPS_CONTRAST, L"Contrast", Long(0), RangeValues(-100, 0, 100, 1));
    s.Add(WIA_IPS_CUR_INTENT, L"Current Intent", Long(0), FlagValues(WIA_PROP_RW, 0, 0x30007));
    s.Add(WIA_IPA_PIXELS_PER_LINE, L"Pixels Per Line", Long(Scaled(opticalWidth_, 100, opticalResolution_)), none);
    s.Add(WIA_IPA_NUMBER_OF_LINES, L"Number of Lines", Long(1100), none);
    s.Add(WIA_IPS_PHOTOMETRIC_INTERP, L"Photometric Interpretation", Long(WIA_PHOTO_WHITE_1),
          ListValues(kPhotometric, 2, WIA_PHOTO_WHITE_1));
    s.Add(WIA_IPA_PREFERRED_FORMAT, L"Preferred Format", Clsid(&WiaImgFmt_MEMORYBMP), NoValidValues(VT_CLSID));
    s.Add(WIA_IPA_ITEM_SIZE, L"Item Size", Long(0), none);
    s.Add(WIA_IPS_THRESHOLD, L"Threshold", Long(0), RangeValues(-127, 0, 127, 1));
    s.Add(WIA_IPA_FORMAT, L"Format", Clsid(&WiaImgFmt_MEMORYBMP), GuidListValues(g_formats, 1, WiaImgFmt_MEMORYBMP));
    s.Add(WIA_IPA_TYMED, L"Media Type", Long(TYMED_CALLBACK), ListValues(kMediaTypes, 2, TYMED_CALLBACK));
    s.Add(WIA_IPA_CHANNELS_PER_PIXEL, L"Channels Per Pixel", Long(3), none);
    s.Add(WIA_IPA_BITS_PER_CHANNEL, L"Bits Per Channel", Long(8), none);
    s.Add(WIA_IPA_PLANAR, L"Planar", Long(WIA_PACKED_PIXEL), none);
    s.Add(WIA_IPA_BYTES_PER_LINE, L"Bytes Per Line", Long(0), none);
    s.Add(WIA_IPA_MIN_BUFFER_SIZE, L"Buffer Size", Long(65536), none);
    s.Add(WIA_IPA_ACCESS_RIGHTS, L"Access Rights", Long(WIA_ITEM_READ | WIA_ITEM_WRITE), none);
    s.Add(WIA_IPA_COMPRESSION, L"Compression", Long(WIA_COMPRESSION_NONE), ListValues(kCompression, 1, 0));
    s.Add(WIA_IPA_ITEM_FLAGS, L"Item Flags", Long(0x43), FlagValues(WIA_PROP_READ, 0x43, 0x43));
    return S_OK;
}

HRESULT TarvikWiaDevice::drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    return S_OK;
}

HRESULT TarvikWiaDevice::drvGetWiaFormatInfo(BYTE*, LONG, LONG* count, WIA_FORMAT_INFO** formats, LONG* devErrVal)
{
    if (devErrVal != nullptr)
        *devErrVal = 0;
    if (count == nullptr || formats == nullptr)
        return E_INVALIDARG;
    *count = 0;
    *formats = nullptr;
    if (g_formatInfo == nullptr) {
        auto* made = static_cast<WIA_FORMAT_INFO*>(CoTaskMemAlloc(2 * sizeof(WIA_FORMAT_INFO)));
        if (made == nullptr)
            return E_OUTOFMEMORY;
        made[0].guidFormatID = WiaImgFmt_MEMORYBMP;
        made[0].lTymed = TYMED_CALLBACK;
        made[1].guidFormatID = WiaImgFmt_BMP;
        made[1].lTymed = TYMED_FILE;
        // Two threads may both make one; the loser's copy goes.
        if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_formatInfo), made, nullptr) !=
            nullptr)
            CoTaskMemFree(made);
    }
    *count = 2;
    *formats = g_formatInfo;
    return S_OK;
}

}  // namespace quarnwia
