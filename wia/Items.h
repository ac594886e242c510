// The item layer of the minidriver: the feeder's per-item context, the property sets of the two
// items, and the small pieces of arithmetic the validation and the transfer share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "client/binding/SIFunctions.h"
#include "wia/DeviceEvents.h"
#include "wia/Platform.h"
#include "wia/UserServices.h"

// wiasGetImageInformation: fill the transfer context from the item's properties first.
#ifndef WIAS_INIT_CONTEXT
#define WIAS_INIT_CONTEXT 1
#endif

namespace quarnwia {

// The feeder item's per-item context; the service allocates it at this size.
struct DriverItemContext {
    LONG size;
    LONG bytesReceived;           // raw bytes of the current page so far
    LONG stride;                  // one output row: the raw row widened to a multiple of 4 bytes
    LONG rawBytesPerLine;         // one row as the library delivers it
    LONG rawImageSize;            // raw bytes per line times lines
    LONG documentHandlingSelect;  // the root's select, taken before each transfer
};

// One item's properties as they are handed to the service: names, ids, values, specs and
// attributes in parallel, in table order.
struct ItemPropertySet {
    std::vector<LPOLESTR> names;
    std::vector<PROPID> ids;
    std::vector<PROPVARIANT> values;
    std::vector<PROPSPEC> specs;
    std::vector<WIA_PROPERTY_INFO> info;

    void Clear();
    size_t Count() const { return ids.size(); }
    // Appends a property; the name must outlive the set (the tables' names are constants).
    void Add(PROPID id, const wchar_t* name, const PROPVARIANT& value, const WIA_PROPERTY_INFO& attributes);
};

// WIA property attributes of the tables.
WIA_PROPERTY_INFO NoValidValues(VARTYPE vt = VT_I4);                          // 0x09
WIA_PROPERTY_INFO FlagValues(ULONG access, LONG nominal, LONG validBits);      // 0x41, 0x43
WIA_PROPERTY_INFO RangeValues(LONG min, LONG nominal, LONG max, LONG step);   // 0x13
WIA_PROPERTY_INFO ListValues(const LONG* items, LONG count, LONG nominal);    // 0x23
WIA_PROPERTY_INFO GuidListValues(GUID* items, LONG count, const GUID& nominal);

// Row geometry for a line of pixels at a depth: the library's raw row and the widened row.
inline LONG RawBytesPerLine(LONG pixels, LONG depth)
{
    return LONG((int64_t(pixels) * depth + 7) / 8);
}
inline LONG StrideBytes(LONG pixels, LONG depth)
{
    return LONG(((int64_t(pixels) * depth + 31) / 8) & ~int64_t(3));
}

// Data type to the library's colour mode (0 line art, 1 gray, 2 colour).
LONG ColorModeOfDataType(LONG dataType);
// Data type to depth; E_INVALIDARG for a data type the item does not offer.
HRESULT DepthOfDataType(LONG dataType, LONG* depth);
// Data type to channels per pixel and bits per channel.
void ChannelsOfDataType(LONG dataType, LONG* channels, LONG* bitsPerChannel);

// The band of one read: B = max(S, min(image / 10, 65536)); whole rows of the smaller of the
// limit and B, as raw bytes. 0 when not even one row fits the limit.
LONG BandBytes(LONG imageSize, LONG stride, LONG rawBytesPerLine, LONG limit);

// Widens `rows` raw rows of R bytes in place to rows of S bytes (S >= R), last row first.
void WidenRows(BYTE* buffer, LONG rows, LONG rawBytesPerLine, LONG stride);

// Pages of one pass and the sheet side page i reads, from the document handling select.
LONG PagesOfPass(LONG select);
LONG SideOfPage(LONG select, LONG page);

// The feeder's settings as the transfer's push hands them to the library.
struct FeederSettings {
    LONG xResolution;
    LONG xPosition;
    LONG yPosition;
    LONG xExtent;
    LONG yExtent;
    LONG contrast;
    LONG brightness;
    LONG threshold;
    LONG dataType;
    LONG photometric;
    LONG documentHandlingSelect;
};

// A library property's record; false when the library has no such property.
bool DescribeProperty(const quarn::client::SIFunctions& library, int16_t id, SIProperty* p);
int32_t SlotValue(const SIProperty& p, int slot);
// Reads the property and sets it as a single value; neither result is examined.
void PushValue(const quarn::client::SIFunctions& library, int16_t id, int32_t value);
// Every setting of a scan, in the order the library takes them before a transfer.
void PushScannerSettings(const quarn::client::SIFunctions& library, const FeederSettings& settings);
// When the library reports not calibrated: asks the user for the calibration sheet, calibrates
// and says how it went. S_OK to go on; S_FALSE (4.90) or E_FAIL when the user cancelled; E_FAIL
// when calibration failed. The services' implementation is made by the caller.
HRESULT RunCalibrationPrompt(const quarn::client::SIFunctions& library, UserServices& services,
                             OsVersionClass osVersion);

}  // namespace quarnwia
