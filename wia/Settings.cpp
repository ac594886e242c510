// What the item layer hands the driver library and asks the user, apart from the service: the
// settings pushes, the calibration prompt, and the row and band arithmetic of the transfers.
#include "wia/Items.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "client/text/LocalizedStringTable.h"
#include "core/api/QuarnProps.h"

namespace quarnwia {

namespace {

constexpr char kCaption[] = "Quarn";
constexpr uint32_t kOkCancelTopmost = 0x40001;  // MB_OKCANCEL | MB_TOPMOST
constexpr uint32_t kStopTopmost = 0x40010;      // MB_OK | MB_ICONSTOP | MB_TOPMOST

std::string Row(int row)
{
    std::string text;
    return LoadLocalizedString(row, text);
}

}  // namespace

bool DescribeProperty(const quarn::client::SIFunctions& library, int16_t id, SIProperty* p)
{
    std::memset(p, 0, sizeof *p);
    p->id = id;
    return library.SI_GetProperty != nullptr && library.SI_GetProperty(p) == SI_OK;
}

int32_t SlotValue(const SIProperty& p, int slot)
{
    int32_t v;
    std::memcpy(&v, &p.slots[slot], sizeof v);
    return v;
}

void PushValue(const quarn::client::SIFunctions& library, int16_t id, int32_t value)
{
    SIProperty p;
    DescribeProperty(library, id, &p);
    p.id = id;
    p.container = SI_CONTAINER_SINGLE;
    std::memcpy(&p.slots[0], &value, sizeof value);
    if (library.SI_SetProperty != nullptr)
        library.SI_SetProperty(&p);  // a refused value leaves the library's own in place
}

void PushScannerSettings(const quarn::client::SIFunctions& library, const FeederSettings& s)
{
    PushValue(library, SI_PROP_COLOR_MODE, ColorModeOfDataType(s.dataType));
    PushValue(library, SI_PROP_X_RESOLUTION, s.xResolution);
    PushValue(library, SI_PROP_X_OFFSET, s.xPosition);
    PushValue(library, SI_PROP_Y_OFFSET, s.yPosition);
    PushValue(library, SI_PROP_SCAN_WIDTH, s.xExtent);
    PushValue(library, SI_PROP_SCAN_LENGTH, s.yExtent);
    PushValue(library, SI_PROP_COLOR_ORDER, 1);
    PushValue(library, SI_PROP_SPOOLER_ENABLE, 1);
    PushValue(library, SI_PROP_BRIGHTNESS, s.brightness);
    PushValue(library, SI_PROP_CONTRAST, s.contrast);
    PushValue(library, SI_PROP_THRESHOLD, s.threshold);
    PushValue(library, SI_PROP_INVERT, s.photometric != 0 ? 1 : 0);
    PushValue(library, SI_PROP_REVERSE_FEED, 0);
    SIProperty duplex;
    if (DescribeProperty(library, SI_PROP_DUPLEX_ENABLED, &duplex))
        PushValue(library, SI_PROP_DUPLEX_ENABLED, (s.documentHandlingSelect & DUPLEX) != 0 ? 1 : 0);
    // Pages are whole frames: a sheet that leaves early, short or pulled out (the paper sensor
    // cannot tell which), reads as blank to the frame's end.
    PushValue(library, SI_PROP_END_OF_PAGE_DETECT, 0);
}

HRESULT RunCalibrationPrompt(const quarn::client::SIFunctions& library, UserServices& services,
                             OsVersionClass osVersion)
{
    const HRESULT refused = osVersion == kOs490 ? S_FALSE : E_FAIL;
    int32_t calibrated = 0;
    // Only a report of "not calibrated" asks; a library that cannot tell scans as it is.
    if (library.SI_IsCalibrated == nullptr || library.SI_IsCalibrated(&calibrated) != SI_OK || calibrated != 0)
        return S_OK;
    SIProperty duplex;
    const std::string ask =
        Row(23) + "\n\n" + Row(DescribeProperty(library, SI_PROP_DUPLEX_ENABLED, &duplex) ? 165 : 164);
    int32_t present = 0;
    do {
        if (services.ShowMessage(ask.c_str(), kCaption, kOkCancelTopmost) != IDOK)
            return refused;
        present = 0;
        library.SI_GetPaperStatus(&present);
    } while (present != 1);

    std::string text;
    const int32_t result = library.SI_Calibrate(0, nullptr);
    if (result == SI_OK) {
        text = Row(0);
    } else if (result == SI_CALIBRATED_WHITE_ONLY) {
        text = Row(4) + "\n";
    } else {
        services.ShowMessage(Row(3).c_str(), kCaption, kStopTopmost);
        return E_FAIL;
    }
    text += "\n" + Row(1);
    return services.ShowMessage(text.c_str(), kCaption, kOkCancelTopmost) == IDOK ? S_OK : refused;
}

LONG ColorModeOfDataType(LONG dataType)
{
    switch (dataType) {
    case WIA_DATA_THRESHOLD:
        return 0;
    case WIA_DATA_GRAYSCALE:
        return 1;
    default:
        return 2;
    }
}

HRESULT DepthOfDataType(LONG dataType, LONG* depth)
{
    switch (dataType) {
    case WIA_DATA_THRESHOLD:
        *depth = 1;
        return S_OK;
    case WIA_DATA_GRAYSCALE:
        *depth = 8;
        return S_OK;
    case WIA_DATA_COLOR:
        *depth = 24;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

void ChannelsOfDataType(LONG dataType, LONG* channels, LONG* bitsPerChannel)
{
    *channels = dataType == WIA_DATA_COLOR ? 3 : 1;
    *bitsPerChannel = dataType == WIA_DATA_THRESHOLD ? 1 : 8;
}

LONG BandBytes(LONG imageSize, LONG stride, LONG rawBytesPerLine, LONG limit)
{
    if (stride <= 0 || limit <= 0)
        return 0;
    const LONG band = std::max(stride, std::min(imageSize / 10, LONG(65536)));
    const LONG rows = std::min(limit, band) / stride;
    return LONG(int64_t(rows) * rawBytesPerLine);
}

void WidenRows(BYTE* buffer, LONG rows, LONG rawBytesPerLine, LONG stride)
{
    if (stride == rawBytesPerLine)
        return;
    for (LONG k = rows - 1; k > 0; --k)
        std::memmove(buffer + size_t(k) * size_t(stride), buffer + size_t(k) * size_t(rawBytesPerLine),
                     size_t(rawBytesPerLine));
}

LONG PagesOfPass(LONG select)
{
    return (select & 0x64) == DUPLEX ? 2 : 1;
}

LONG SideOfPage(LONG select, LONG page)
{
    return (select & (BACK_FIRST | BACK_ONLY)) != 0 ? 1 - page : page;
}

}  // namespace quarnwia
