/*
 * Turns page-level scan requests into property writes and SI_ calls made through the table si_. A
 * page runs as StartScanPage, repeated GetImageBlock calls for a side, then EndScanPage.
 * StartScanPage stores the line size, row order and end-of-page setting that GetImageBlock works
 * from, and sets the exposures that EndScanPage puts back. Properties are read through Describe,
 * also before a write. Return conventions differ: some methods give an SI_ code, others 1 for
 * success and 0 for failure.
 */
#include "client/page/PageLayer.h"

#include <windows.h>

#include <cstring>

#include "core/api/PropertyRecord.h"
#include "core/api/QuarnProps.h"
#include "core/platform/DeviceValues.h"
#include "core/tone/ToneCurve.h"

namespace quarn::client {

namespace {

using sirecord::CurrentSlot;
using sirecord::SlotInt;

// Ten polls of 200 ms give StartScan about 2 s for status 2 to become 1.
constexpr DWORD kStatusPollMs = 200;
constexpr int kStatusPolls = 10;
// 240 empty reads with 50 ms after each: a block gives up after about 12 s without a line. The
// count starts again whenever lines arrive.
constexpr int kEmptyReadsPerBlock = 240;
constexpr DWORD kEmptyReadSleepMs = 50;
constexpr DWORD kPrefeedSettleMs = 1500;

// Lets a page go ahead on a scanner that lacks one of the tone properties. SetInt and SetFloat
// hand on the code of their first read, so a missing property ends there without a write.
bool Accepted(int32_t result)
{
    return result == SI_OK || result == SI_ERR_PROPERTY_NOT_SUPPORTED;
}

}  // namespace

int32_t PageLayer::Describe(uint16_t id, SIProperty* p)
{
    std::memset(p, 0, sizeof(*p));
    p->id = static_cast<int16_t>(id);
    return si_.SI_GetProperty(p);
}

int32_t PageLayer::GetInt(uint16_t id, int32_t* value)
{
    SIProperty p;
    const int32_t result = Describe(id, &p);
    if (result == SI_OK)
        *value = SlotInt(p, CurrentSlot(p));
    return result;
}

// Reads the property first, as a front end would, then writes one value.
int32_t PageLayer::SetInt(uint16_t id, int32_t value)
{
    SIProperty p;
    const int32_t read = Describe(id, &p);
    if (read != SI_OK)
        return read;
    // A switch takes its value as a bool record.
    const SIProperty w = sirecord::Single(id, p.type == SI_TYPE_BOOL ? SI_TYPE_BOOL : SI_TYPE_INT, value);
    return si_.SI_SetProperty(&w);
}

int32_t PageLayer::SetFloat(uint16_t id, float value)
{
    SIProperty p;
    const int32_t read = Describe(id, &p);
    if (read != SI_OK)
        return read;
    const SIProperty w = sirecord::Single(id, SI_TYPE_FLOAT, value);
    return si_.SI_SetProperty(&w);
}

// Two-sided and end-of-page detection: a scanner without the property is fine unless asked.
bool PageLayer::SetOptionalSwitch(uint16_t id, bool on)
{
    SIProperty p;
    const int32_t read = Describe(id, &p);
    if (read == SI_ERR_PROPERTY_NOT_SUPPORTED)
        return !on;
    if (read != SI_OK)
        return true;
    return SetInt(id, on ? 1 : 0) == SI_OK;
}

// The order of writes matters: the resolution comes before the offsets and sizes counted in it,
// and the offsets before the width, whose maximum depends on them. The first refused value ends
// the call, and properties written before it stay written.
int32_t PageLayer::SetScanProperties(const ScanSettings* s)
{
    if (s == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    const bool colour = s->mode == IO_MODE_COLOR;
    const bool gray = s->mode == IO_MODE_GRAY;
    if (SetInt(SI_PROP_COLOR_MODE, colour ? 2 : gray ? 1 : 0) != SI_OK)
        return SI_ERR_INVALID_PROPERTY_VALUE;
    // lineOrder also decides in GetImageBlock whether rows are reversed, so the two uses must
    // change together.
    if (colour && SetInt(SI_PROP_COLOR_ORDER, s->lineOrder == 0 ? 1 : 0) != SI_OK)
        return SI_ERR_INVALID_PROPERTY_VALUE;
    if (SetInt(SI_PROP_X_RESOLUTION, s->dpi) != SI_OK)
        return SI_ERR_INVALID_PROPERTY_VALUE;

    // Unsigned arithmetic, rounding down; a frame whose right edge lies left of its left one
    // wraps to a huge width that the property's maximum then caps.
    const uint32_t dpi = uint32_t(uint16_t(s->dpi));
    // Frame edges are in hundredths of an inch: at 300 dpi, left 25 and right 875 give an offset
    // of 25 * 300 / 100 = 75 and a width of 850 * 300 / 100 = 2550 pixels.
    const uint32_t xOffset = dpi * uint32_t(uint16_t(s->left)) / 100;
    const uint32_t yOffset = dpi * uint32_t(uint16_t(s->top)) / 100;
    uint32_t width = uint32_t(int32_t(s->right) - int32_t(s->left)) * dpi / 100;
    const uint32_t length = uint32_t(int32_t(s->bottom) - int32_t(s->top)) * dpi / 100;
    if (SetInt(SI_PROP_X_OFFSET, int32_t(xOffset)) != SI_OK || SetInt(SI_PROP_Y_OFFSET, int32_t(yOffset)) != SI_OK)
        return SI_ERR_INVALID_PROPERTY_VALUE;
    // The width's maximum is what the sensor has left right of the offset just written.
    SIProperty widthRange;
    if (Describe(SI_PROP_SCAN_WIDTH, &widthRange) == SI_OK && widthRange.container == SI_CONTAINER_RANGE) {
        const int32_t maximum = SlotInt(widthRange, 1);
        // A negative maximum is ignored; cast to unsigned it would be a huge limit.
        if (maximum >= 0 && width > uint32_t(maximum))
            width = uint32_t(maximum);
    }
    if (SetInt(SI_PROP_SCAN_WIDTH, int32_t(width)) != SI_OK || SetInt(SI_PROP_SCAN_LENGTH, int32_t(length)) != SI_OK)
        return SI_ERR_INVALID_PROPERTY_VALUE;

    bool tone = true;
    if (colour || gray) {
        // The gamma code counts tenths above 0.8: code 2 gives 1.0 and code 10 gives 1.8.
        tone = Accepted(SetFloat(SI_PROP_GAMMA, float(s->gammaCode + 8) / 10.0f)) &&
               Accepted(SetInt(SI_PROP_SHADOW, s->shadow)) && Accepted(SetInt(SI_PROP_HIGHLIGHT, s->highlight)) &&
               Accepted(SetInt(SI_PROP_BRIGHTNESS, s->brightness)) && Accepted(SetInt(SI_PROP_CONTRAST, s->contrast));
    } else {
        // In the remaining mode brightness acts through the threshold with its sign turned, so 20
        // writes -20. The tone properties are set to neutral values, or those of an earlier gray
        // or colour page would stay in force.
        tone = Accepted(SetInt(SI_PROP_THRESHOLD, -int32_t(s->brightness))) &&
               Accepted(SetFloat(SI_PROP_GAMMA, 1.0f)) && Accepted(SetInt(SI_PROP_SHADOW, 0)) &&
               Accepted(SetInt(SI_PROP_HIGHLIGHT, 255)) && Accepted(SetInt(SI_PROP_BRIGHTNESS, 0)) &&
               Accepted(SetInt(SI_PROP_CONTRAST, 0));
    }
    if (!tone)
        return SI_ERR_INVALID_PROPERTY_VALUE;
    if (s->invert != 0 && !Accepted(SetInt(SI_PROP_INVERT, 1)))
        return SI_ERR_INVALID_PROPERTY_VALUE;
    if (!SetOptionalSwitch(SI_PROP_DUPLEX_ENABLED, s->duplex != 0) ||
        !SetOptionalSwitch(SI_PROP_END_OF_PAGE_DETECT, s->endOfPageDetect != 0))
        return SI_ERR_INVALID_PROPERTY_VALUE;
    SIProperty descreen;
    if (Describe(SI_PROP_DESCREEN, &descreen) != SI_OK)
        return SI_OK;
    return SetInt(SI_PROP_DESCREEN, s->filter == 1 ? 1 : 0) == SI_OK ? SI_OK : SI_ERR_INVALID_PROPERTY_VALUE;
}

// Sets each channel from its own property record. With scale, the value is a percentage of slot 1,
// which is the maximum in a range record: 50 percent of 200 writes 100. Otherwise slot 3 is
// written as it stands. The loop relies on the red to blue ids being consecutive.
int32_t PageLayer::SetExposures(bool scale, int32_t percent)
{
    int32_t result = SI_OK;
    for (uint16_t id = SI_PROP_EXPOSURE_RED; id <= SI_PROP_EXPOSURE_BLUE; ++id) {
        SIProperty p;
        result = Describe(id, &p);
        if (result != SI_OK)
            continue;
        float value = sirecord::SlotFloat(p, scale ? 1 : 3);
        if (scale)
            value = float(percent) * value / 100.0f;
        result = SetFloat(id, value);
    }
    return result;
}

// The device's "PrefeedEnable" value decides; without one (or without a device name) the
// prefeed is on, as the enable property's default is.
bool PageLayer::IsPrefeedEnabled()
{
    SIProperty p;
    if (Describe(SI_PROP_DEVICE_NAME, &p) != SI_OK || p.type != SI_TYPE_STRING || p.slots[0] == 0)
        return true;
    int32_t value = 0;
    if (!ReadDeviceValue(reinterpret_cast<const char*>(p.slots[0]), "PrefeedEnable", &value))
        return true;
    return value != 0;
}

int32_t PageLayer::OpenInterface(const char* name)
{
    // Narrows the library's codes to the few that callers of this layer see: a bad parameter reads
    // as an unknown scanner, and a code not listed becomes SI_ERR_UNKNOWN.
    switch (si_.SI_OpenInterface(name)) {
    case SI_OK:
        return 0;
    case SI_ERR_UNKNOWN_SCANNER:
    case SI_ERR_INVALID_PARAMETER:
        return SI_ERR_UNKNOWN_SCANNER;
    case SI_ERR_NO_HARDWARE:
        return SI_ERR_NO_HARDWARE;
    case SI_ERR_ALREADY_OPEN:
        return SI_ERR_ALREADY_OPEN;
    case SI_ERR_COMMUNICATION:
        return IO_ERR_COMMUNICATION;
    default:
        return SI_ERR_UNKNOWN;
    }
}

int32_t PageLayer::CloseInterface()
{
    return si_.SI_CloseInterface();
}

int32_t PageLayer::HasScanner(const char* name)
{
    // Closed first so that an interface this layer already holds does not make the open fail. A
    // scanner that is found stays open afterwards.
    si_.SI_CloseInterface();
    return si_.SI_OpenInterface(name) == SI_OK ? 1 : 0;
}

// Starts no scan itself: it asks whether the status is 1. Only status 2 is worth waiting for;
// another value, or a failed first query that leaves the 0, returns at once.
int32_t PageLayer::StartScan()
{
    int32_t status = 0;
    if (si_.SI_GetScannerStatus(&status) == SI_OK && status == 1)
        return 1;
    if (status != 2)
        return 0;
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        Sleep(kStatusPollMs);
        if (si_.SI_GetScannerStatus(&status) == SI_OK && status == 1)
            return 1;
    }
    return 0;
}

// Writes the settings to the scanner as a side effect, then reads the size back, because
// SetScanProperties may have capped the width.
int32_t PageLayer::GetPageDimension(const ScanSettings* settings, int32_t* width, int32_t* length)
{
    if (SetScanProperties(settings) != SI_OK)
        return 0;
    int32_t w = 0, l = 0;
    if (GetInt(SI_PROP_SCAN_WIDTH, &w) != SI_OK)
        return 0;
    if (width != nullptr)
        *width = w;
    if (GetInt(SI_PROP_SCAN_LENGTH, &l) != SI_OK)
        return 0;
    if (length != nullptr)
        *length = l;
    return 1;
}

int32_t PageLayer::StartScanPage(const ScanSettings* settings, int32_t* width, int32_t* length)
{
    if (SetScanProperties(settings) != SI_OK)
        return 0;
    int32_t w = 0, l = 0, bytes = 0;
    if (GetInt(SI_PROP_SCAN_WIDTH, &w) != SI_OK || GetInt(SI_PROP_SCAN_LENGTH, &l) != SI_OK)
        return 0;
    if (GetInt(SI_PROP_WIDTH_IN_BYTES, &bytes) != SI_OK || bytes <= 0)
        return 0;
    // Kept for GetImageBlock, which gets no settings of its own and refuses to run while the line
    // size is 0.
    lineOrder_ = settings->lineOrder;
    bytesPerLine_ = uint32_t(bytes);
    if (rows_ == PageRows::AsAsked && lineOrder_ == 0)
        flipRow_.assign(bytesPerLine_, 0);
    const bool scale = settings->exposureFlag != 0;
    if (scale) {
        // The exposure comes in tenths of a percent: 755 gives 75, and 1200 gives 120, which is
        // held to 100.
        int32_t percent = settings->exposure / 10;
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        SetExposures(true, percent);
    } else {
        RestoreExposure();
    }
    sideEnded_[0] = sideEnded_[1] = false;
    endOfPageDetect_ = settings->endOfPageDetect != 0;
    if (si_.SI_StartScan() != SI_OK) {
        // No EndScanPage is due after a failed start, so the scaled exposures are put back here.
        if (scale)
            RestoreExposure();
        return 0;
    }
    if (width != nullptr)
        *width = w;
    if (length != nullptr)
        *length = l;
    return 1;
}

// Turns the rows upside down in place by swapping from both ends: of five rows, 0 and 4 then 1 and
// 3 change places and 2 stays. It counts in unpadded lines, so it has to run before GetImageBlock
// pads them.
void PageLayer::ReverseRows(uint8_t* buffer, int32_t rows)
{
    const uint32_t stride = bytesPerLine_;
    if (flipRow_.size() < stride)
        flipRow_.assign(stride, 0);
    for (int32_t a = 0, b = rows - 1; a < b; ++a, --b) {
        uint8_t* ra = buffer + size_t(a) * stride;
        uint8_t* rb = buffer + size_t(b) * stride;
        std::memcpy(flipRow_.data(), ra, stride);
        std::memcpy(ra, rb, stride);
        std::memcpy(rb, flipRow_.data(), stride);
    }
}

// Gathers up to `lines` rows of one side and pads each to a multiple of 4 bytes, so the buffer
// must hold `lines` padded rows. With AsScanned, 0 means the side has ended or no lines were asked
// for, and -1 an error or a timeout. Otherwise -1 also stands for a block without rows, such as
// the call after a side's end.
int16_t PageLayer::GetImageBlock(uint8_t* buffer, int16_t lines, int16_t* endOfPage, int32_t, int32_t side)
{
    if (side < 0 || side > 1 || buffer == nullptr || bytesPerLine_ == 0)
        return -1;
    const bool asScanned = rows_ == PageRows::AsScanned;
    if (asScanned) {
        if (endOfPage != nullptr)
            *endOfPage = 0;
        if (lines <= 0 || sideEnded_[side])
            return 0;
    }
    const uint32_t stride = bytesPerLine_;
    int32_t gathered = 0;
    if (lines > 0 && !sideEnded_[side]) {
        while (gathered < lines) {
            int32_t got = 0;
            int32_t result = SI_OK;
            for (int call = 0; call < kEmptyReadsPerBlock; ++call) {
                got = 0;
                result = si_.SI_ReadImageData(buffer + size_t(gathered) * stride, uint32_t(lines - gathered),
                                              uint32_t(side), &got);
                if (result != SI_OK || got > 0)
                    break;
                Sleep(kEmptyReadSleepMs);
            }
            // A count outside the space left is taken as no rows, so `gathered` never passes
            // `lines`.
            if (got < 0 || got > lines - gathered)
                got = 0;
            if (result != SI_OK) {
                // The end-of-page code is an ordinary end only if detection was asked for;
                // otherwise it fails the block like an error. Rows delivered along with it are
                // kept.
                if (!(endOfPageDetect_ && result == SI_END_OF_PAGE))
                    return -1;
                sideEnded_[side] = true;
                gathered += got;
                break;
            }
            // The reads stayed empty until the limit. AsScanned reports that as a failure even if
            // rows were gathered; otherwise those rows are still returned.
            if (got == 0) {
                if (asScanned)
                    return -1;
                break;
            }
            gathered += got;
        }
    }
    if (gathered > 0) {
        if (!asScanned && lineOrder_ == 0)
            ReverseRows(buffer, gathered);
        const uint32_t padded = (stride + 3) & ~3u;
        if (padded != stride) {
            // Works from the last row up, since each row moves to a higher address. With 7650
            // bytes padded to 7652, row 1 moves from 7650 to 7652 and its padding ends at 15304,
            // past the start of row 2 at 15300, which must have moved by then.
            for (int32_t row = gathered - 1; row >= 0; --row) {
                uint8_t* to = buffer + size_t(row) * padded;
                std::memmove(to, buffer + size_t(row) * stride, stride);
                std::memset(to + stride, 0, padded - stride);
            }
        }
    }
    if (endOfPageDetect_ && endOfPage != nullptr)
        *endOfPage = sideEnded_[side] ? 1 : 0;
    if (asScanned)
        return int16_t(gathered);
    return gathered > 0 ? int16_t(gathered) : int16_t(-1);
}

int32_t PageLayer::EndScanPage()
{
    // Only a closed interface stops the clean-up; after other codes the exposures are still put
    // back, and their result is returned.
    if (si_.SI_EndScan() == SI_ERR_NOT_OPEN)
        return SI_ERR_NOT_OPEN;
    // Swapping with an empty vector gives the memory back, which clear() need not do. ReverseRows
    // allocates the row again when needed.
    std::vector<uint8_t>().swap(flipRow_);
    return RestoreExposure();
}

// Returns 1 for a full calibration, 2 when only white was calibrated and 0 for a failure.
int32_t PageLayer::CalibrateScanner(int32_t reserved)
{
    switch (si_.SI_Calibrate(uint32_t(reserved), nullptr)) {
    case SI_OK:
        return 1;
    case SI_CALIBRATED_WHITE_ONLY:
        return 2;
    default:
        return 0;
    }
}

// A failed query counts as calibration needed, whereas in the button and paper checks below it
// counts as no.
int32_t PageLayer::IsCalibrationNeeded()
{
    int32_t calibrated = 0;
    return si_.SI_IsCalibrated(&calibrated) == SI_OK && calibrated == 1 ? 0 : 1;
}

int32_t PageLayer::IsButtonOn()
{
    int32_t pressed = 0;
    return si_.SI_GetButtonStatus(0, &pressed) == SI_OK && pressed == 1 ? 1 : 0;
}

int32_t PageLayer::IsPaperOn()
{
    int32_t present = 0;
    return si_.SI_GetPaperStatus(&present) == SI_OK && present == 1 ? 1 : 0;
}

int32_t PageLayer::FeedPage()
{
    return si_.SI_FeedPaperOut() == SI_OK ? 1 : 0;
}

int32_t PageLayer::Clean()
{
    return si_.SI_Clean(nullptr) == SI_OK ? 1 : 0;
}

int8_t PageLayer::FeedOn()
{
    if (!IsPrefeedEnabled())
        return 0;
    Sleep(kPrefeedSettleMs);
    int32_t yResolution = 0, yOffset = 0, direction = 0, optical = 0;
    // All four values are read before the first write, so a failed read leaves the scanner's
    // settings as they were.
    if (GetInt(SI_PROP_Y_RESOLUTION, &yResolution) != SI_OK || GetInt(SI_PROP_Y_OFFSET, &yOffset) != SI_OK ||
        GetInt(SI_PROP_REVERSE_FEED, &direction) != SI_OK || GetInt(SI_PROP_OPTICAL_RESOLUTION, &optical) != SI_OK)
        return 1;
    SetInt(SI_PROP_Y_RESOLUTION, optical);
    // An eighth of an inch at the optical resolution: 600 dpi gives 75 lines.
    SetInt(SI_PROP_Y_OFFSET, optical / 8);
    SetInt(SI_PROP_REVERSE_FEED, 0);
    // The result is not looked at, so the saved settings are written back even when the feed
    // fails.
    si_.SI_Feed();
    SetInt(SI_PROP_Y_RESOLUTION, yResolution);
    SetInt(SI_PROP_Y_OFFSET, yOffset);
    // 0 when the last write succeeded; a code of 256 must not read as success in eight bits.
    return SetInt(SI_PROP_REVERSE_FEED, direction) == SI_OK ? 0 : 1;
}

int32_t PageLayer::HardwareCheck(char out1[8], char out2[4], char out3[4], char out4[2], char out5[2], int16_t* out6,
                                 int16_t* out7, int16_t* out8)
{
    struct Text {
        char* to;
        const char* text;
    };
    // Each text fits its array exactly with the terminating null: "Release" takes all 8 bytes of
    // out1.
    const Text texts[] = {{out1, "Release"}, {out2, "USB"}, {out3, "---"}, {out4, "1"}, {out5, "0"}};
    for (const Text& t : texts) {
        if (t.to != nullptr)
            std::memcpy(t.to, t.text, std::strlen(t.text) + 1);
    }
    for (int16_t* out : {out6, out7, out8}) {
        if (out != nullptr)
            *out = 0;
    }
    return 1;
}

void PageLayer::AdjustChannelValue(uint8_t table[256], int16_t brightness, int16_t contrast, int16_t gammaCode,
                                   int16_t highlight, int16_t shadow)
{
    if (table == nullptr)
        return;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    const int32_t b = clamp(brightness, -100, 100);
    const int32_t c = clamp(contrast, -100, 100);
    int32_t h = clamp(highlight, 1, 255);
    const int32_t s = clamp(shadow, 0, 254);
    // Keeps the highlight above the shadow: shadow 200 with highlight 150 gives 201. As the shadow
    // is at most 254, the result stays within 255.
    if (s >= h)
        h = s + 1;
    BuildToneCurve(float(gammaCode + 8) / 10.0f, uint32_t(s), uint32_t(h), b, c, table, 256);
}

}  // namespace quarn::client
