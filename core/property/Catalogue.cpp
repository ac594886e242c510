// Every object of the catalogue, in one file so that they are built in this order and destroyed
// in the reverse one. Ranges, lists and values are the initial ones; the dependent classes move
// maxima, defaults and current values as the properties they follow change.
#include "core/property/Catalogue.h"

#include "core/api/QuarnProps.h"

namespace {

constexpr uint16_t RO = SI_ACCESS_READ_ONLY;
constexpr uint16_t RW = SI_ACCESS_READ_WRITE;

// Shared by the invert, reverse feed and colour order lists; a change here alters the choices of
// all three.
const int32_t kOffOn[] = {0, 1};
const int32_t kColorModes[] = {SI_COLOR_MODE_LINEART, SI_COLOR_MODE_GRAY, SI_COLOR_MODE_COLOR};
const int32_t kGrayChannels[] = {SI_GRAY_FROM_AVERAGE, SI_GRAY_FROM_CHANNEL_0, SI_GRAY_FROM_CHANNEL_1,
                                 SI_GRAY_FROM_CHANNEL_2};

// Takes the array by reference so that the compiler deduces its length; a plain pointer doesn't
// compile, which rules out a wrong count.
template <size_t N>
constexpr int32_t Count(const int32_t (&)[N])
{
    return static_cast<int32_t>(N);
}

}  // namespace

// The header's extern declarations give these constants external linkage, so it must stay included
// above. Other files see the array without its size and need the count beside it.
const int32_t kCatalogueResolutions[] = {75, 100, 150, 200, 300, 400, 500, 600};
const int32_t kCatalogueResolutionCount = Count(kCatalogueResolutions);

// First group.
SingleInt gModelConstant(SI_PROP_MODEL_CONSTANT, RO, 150);
SingleBool gScanRateBandwidthLimit(SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT, RW, 1);
// The two rate properties take no arguments here: their id, access and starting values come from
// their own classes.
ScanRateProp gScanRate;
FeedRateProp gFeedRate;
SingleString gDataDirectory(SI_PROP_DATA_DIRECTORY, RO, "");
SingleString gDeviceName(SI_PROP_DEVICE_NAME, RO, "");

// Second group. Ranges read (minimum, maximum, step, default, current).
WidthInBytesProp gWidthInBytes(20736);
// These starting values belong together with the colour mode below: three channels of 8 bits make
// 24 bits per pixel. Change one and the others must follow.
BitsPerChannelProp gBitsPerChannel(8);
BitsPerPixelProp gBitsPerPixel(24);
ListInt gInvert(SI_PROP_INVERT, RW, kOffOn, Count(kOffOn), 0);
ListInt gColorMode(SI_PROP_COLOR_MODE, RW, kColorModes, Count(kColorModes), SI_COLOR_MODE_COLOR);
ListInt gReverseFeed(SI_PROP_REVERSE_FEED, RW, kOffOn, Count(kOffOn), SI_FEED_FORWARD);
SingleBool gLimitToOpticalLength(SI_PROP_LIMIT_TO_OPTICAL_LENGTH, RW, 1);
// Offsets count from 0, so each maximum is one less than the extent at the starting 100 dpi: 864 -
// 1 = 863 across, and 8400 * 100 / 600 - 1 = 1399 down.
XOffsetProp gXOffset(0, 863, 1, 0, 0);
YOffsetProp gYOffset(0, 1399, 1, 0, 0);
// The full sensor width at the starting resolution: 5184 pixels * 100 / 600 = 864. It has to be
// worked out again if the sensor width, optical resolution or starting resolution changes.
ScanWidthProp gScanWidth(1, 864, 1, 864, 864);
ScanLengthProp gScanLength(1, 8400, 1, 6600, 1100);
SingleInt gSensorSides(SI_PROP_SENSOR_SIDES, RO, 1);
// Both directions offer the same list and start at 100, which must be one of its entries. The
// starting offsets and scan width are worked out for this value.
XResolutionProp gXResolution(kCatalogueResolutions, Count(kCatalogueResolutions), 100);
YResolutionProp gYResolution(kCatalogueResolutions, Count(kCatalogueResolutions), 100);
SingleInt gChunky(SI_PROP_CHUNKY, RO, SI_PIXELS_PLANAR);
ListInt gColorOrder(SI_PROP_COLOR_ORDER, RW, kOffOn, Count(kOffOn), SI_COLOR_ORDER_012);
RangeFloat gGamma(SI_PROP_GAMMA, RW, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f);
// The shadow and highlight ranges are shifted by one against each other, so that a highlight above
// the shadow exists at either end: shadow 254 still leaves 255, and highlight 1 still leaves 0.
ShadowProp gShadow(0, 254, 1, 0, 0);
HighlightProp gHighlight(1, 255, 1, 255, 255);
RangeInt gBrightness(SI_PROP_BRIGHTNESS, RW, -100, 100, 1, 0, 0);
RangeInt gContrast(SI_PROP_CONTRAST, RW, -100, 100, 1, 0, 0);
// The four tables share one class and differ only in their id; no table contents are given at
// construction.
GenesysLUTProp gGenesysLutRed(SI_PROP_GENESYS_LUT_RED, RW);
GenesysLUTProp gGenesysLutGreen(SI_PROP_GENESYS_LUT_GREEN, RW);
GenesysLUTProp gGenesysLutBlue(SI_PROP_GENESYS_LUT_BLUE, RW);
GenesysLUTProp gGenesysLutGray(SI_PROP_GENESYS_LUT_GRAY, RW);
RangeInt gThreshold(SI_PROP_THRESHOLD, RW, -127, 127, 1, 0, 0);
SingleBool gEndOfPageDetect(SI_PROP_END_OF_PAGE_DETECT, RW, 0);
RangeInt gEopAdjust(SI_PROP_EOP_ADJUST, RW, -100, 100, 1, 0, 0);
SingleInt gEopDetectedLength(SI_PROP_EOP_DETECTED_LENGTH, RW, 0);
SingleBool gUnlimitedLength(SI_PROP_UNLIMITED_LENGTH, RW, 0);
SingleBool gMotorEnable(SI_PROP_MOTOR_ENABLE, RW, 1);
SingleBool gShadingEnable(SI_PROP_SHADING_ENABLE, RW, 1);
// A step of 0.01 from 0 to 100 gives 10001 settings. Such a step has no exact binary form, so
// compare values with a tolerance.
RangeFloat gExposureRed(SI_PROP_EXPOSURE_RED, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f);
RangeFloat gExposureGreen(SI_PROP_EXPOSURE_GREEN, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f);
RangeFloat gExposureBlue(SI_PROP_EXPOSURE_BLUE, RW, 0.0f, 100.0f, 0.01f, 100.0f, 100.0f);
ListInt gGrayChannel(SI_PROP_GRAY_CHANNEL, RW, kGrayChannels, Count(kGrayChannels), SI_GRAY_FROM_AVERAGE);
// The sensor's figures; the model sets them again when it registers them.
SingleInt gOptLengthInPixels(SI_PROP_OPT_LENGTH_IN_PIXELS, RO, 8400);
// At 600 dpi, 5184 pixels are 8.64 inches across, and the 8400 lines above are 14 inches.
SingleInt gOptWidthInPixels(SI_PROP_OPT_WIDTH_IN_PIXELS, RO, 5184);
SingleInt gOpticalResolution(SI_PROP_OPTICAL_RESOLUTION, RO, 600);
RangeInt gAfeOffsetRed(SI_PROP_AFE_OFFSET_RED, RW, 0, 100, 1, 0, 0);
RangeInt gAfeOffsetGreen(SI_PROP_AFE_OFFSET_GREEN, RW, 0, 100, 1, 0, 0);
RangeInt gAfeOffsetBlue(SI_PROP_AFE_OFFSET_BLUE, RW, 0, 100, 1, 0, 0);
RangeInt gAfeOffsetGray(SI_PROP_AFE_OFFSET_GRAY, RW, 0, 100, 1, 0, 0);
// The gains start at 1.0, which leaves a signal unchanged, and not at the minimum 0, which would
// cancel it.
RangeFloat gAfeGainRed(SI_PROP_AFE_GAIN_RED, RW, 0.0f, 5.0f, 0.001f, 1.0f, 1.0f);
RangeFloat gAfeGainGreen(SI_PROP_AFE_GAIN_GREEN, RW, 0.0f, 5.0f, 0.001f, 1.0f, 1.0f);
RangeFloat gAfeGainBlue(SI_PROP_AFE_GAIN_BLUE, RW, 0.0f, 5.0f, 0.001f, 1.0f, 1.0f);
RangeFloat gAfeGainGray(SI_PROP_AFE_GAIN_GRAY, RW, 0.0f, 5.0f, 0.001f, 1.0f, 1.0f);
RangeInt gAfeReferenceLevel(SI_PROP_AFE_REFERENCE_LEVEL, RW, 0, 15, 1, 0, 0);
SingleInt gUsbVersion(SI_PROP_USB_VERSION, RO, SI_USB_HIGH_SPEED);
SingleBool gPowerOffOnClose(SI_PROP_POWER_OFF_ON_CLOSE, RW, 0);
RangeFloat gMotorStartSpeed(SI_PROP_MOTOR_START_SPEED, RW, 0.0f, 10.0f, 0.001f, 1.0f, 1.0f);
// Minimum and step are both 2, so the grid holds the even numbers from 2 to 510; the starting 16
// lies on it, seven steps up.
RangeInt gMotorTuning(SI_PROP_MOTOR_TUNING, RW, 2, 510, 2, 16, 16);
SingleString gString227(SI_PROP_STRING_227, RO, "");
SingleString gString225(SI_PROP_STRING_225, RO, "");
SingleInt gEepromWord4(SI_PROP_EEPROM_WORD4, RO, 0);
// Only the id is passed for these two; access and value are left to their classes.
VendorIDProp gVendorId(SI_PROP_VENDOR_ID);
ProductIDProp gProductId(SI_PROP_PRODUCT_ID);

// Third group.
DeviceValueSingleBoolProp gPrefeedEnable(SI_PROP_PREFEED_ENABLE, RW, 1, "PrefeedEnable", "PrefeedEnableDef");
// The first string names the device value that holds the setting, the second the one that holds
// its default. Describe reads both, so the default and current numbers given here last only until
// a read succeeds.
DeviceValueRangeIntProp gPrefeedDelayInMs(SI_PROP_PREFEED_DELAY_IN_MS, RW, 200, 2500, 1, 0, 0,
                                          "PrefeedDelayInMs", "PrefeedDelayInMsDef");
DeviceValueRangeIntProp gPrefeedDistance(SI_PROP_PREFEED_DISTANCE, RW, 1, 40, 1, 0, 0,
                                         "PrefeedDistance", "PrefeedDistanceDef");
