// The properties the family registers, and the calibration values it mirrors into them.
#include "core/api/QuarnProps.h"
#include "core/port/DevicePort.h"
#include "core/property/Catalogue.h"
#include "engine/Controller.h"
#include "engine/afe/AnalogFrontEnd.h"
#include "engine/model/Quillfern.h"
#include "engine/sensor/CISModule.h"

namespace {

// Registered as they are, in this order.
Property* const kSecondGroup[] = {
    &gWidthInBytes,   &gBitsPerChannel,  &gBitsPerPixel,    &gInvert,         &gColorMode,
    &gReverseFeed,    &gLimitToOpticalLength, &gXOffset,    &gYOffset,        &gScanWidth,
    &gScanLength,     &gSensorSides,     &gXResolution,     &gYResolution,    &gChunky,
    &gColorOrder,     &gGamma,           &gShadow,          &gHighlight,      &gBrightness,
    &gContrast,       &gGenesysLutRed,   &gGenesysLutGreen, &gGenesysLutBlue, &gGenesysLutGray,
    &gThreshold,      &gEndOfPageDetect, &gEopAdjust,       &gEopDetectedLength, &gUnlimitedLength,
    &gMotorEnable,    &gShadingEnable,   &gExposureRed,     &gExposureGreen,  &gExposureBlue,
    &gGrayChannel};

// These follow the sensor's optical figures in RegisterProperties, in the order given here.
Property* const kFrontEndGroup[] = {
    &gAfeOffsetRed, &gAfeOffsetGreen, &gAfeOffsetBlue, &gAfeOffsetGray, &gAfeGainRed,
    &gAfeGainGreen, &gAfeGainBlue,    &gAfeGainGray,   &gAfeReferenceLevel, &gUsbVersion,
    &gPowerOffOnClose, &gMotorStartSpeed, &gMotorTuning};

// This and the two arrays below are indexed by channel number: red, green, blue and, for offset
// and gain, gray as channel 3. The order has to match the parts' channels, because
// SyncCalibrationProperties uses one index for both sides.
RangeFloat* const kExposure[] = {&gExposureRed, &gExposureGreen, &gExposureBlue};
RangeInt* const kAfeOffset[] = {&gAfeOffsetRed, &gAfeOffsetGreen, &gAfeOffsetBlue, &gAfeOffsetGray};
RangeFloat* const kAfeGain[] = {&gAfeGainRed, &gAfeGainGreen, &gAfeGainBlue, &gAfeGainGray};

// The sensor's longest sheet, in inches of optical lines.
constexpr int32_t kOpticalLengthInches = 14;

// What property 230 shows when word 4 could not be read: no word has this value in the
// 16 bits the EEPROM holds.
constexpr int32_t kWord4Unreadable = -1;

}  // namespace

// Copies from the parts into the properties, the opposite direction to SaveCalibration and
// StartScan. It runs at registration, after a save and after a reload, so the properties show what
// the parts really hold. Without a controller or front end it leaves the properties as they are.
void Quillfern::SyncCalibrationProperties()
{
    Controller* controller = GetController();
    AnalogFrontEnd* frontEnd = GetAnalogFrontEnd();
    if (controller == nullptr || frontEnd == nullptr)
        return;
    for (int channel = 0; channel < 3; ++channel) {
        const float percent = controller->GetExposurePercent(channel);
        // The calibrated value becomes the default too, replacing whatever default the property
        // had before.
        kExposure[channel]->SetDefaultFloat(percent);
        kExposure[channel]->SetFloat(percent);
    }
    for (int channel = 0; channel < 4; ++channel) {
        const int32_t offset = frontEnd->GetOffset(channel);
        kAfeOffset[channel]->SetInt(offset);
        kAfeOffset[channel]->SetDefaultInt(offset);
        kAfeOffset[channel]->SetMin(frontEnd->GetMinOffset());
        kAfeOffset[channel]->SetMax(frontEnd->GetMaxOffset());
    }
    for (int channel = 0; channel < 4; ++channel) {
        const float gain = frontEnd->GetGain(channel);
        kAfeGain[channel]->SetFloat(gain);
        kAfeGain[channel]->SetDefaultFloat(gain);
        kAfeGain[channel]->SetMin(frontEnd->GetMinGain());
        kAfeGain[channel]->SetMax(frontEnd->GetMaxGain());
    }
    // The maximum stays the catalogue's, which is the front end's.
    gAfeReferenceLevel.SetMin(frontEnd->GetMinReferenceLevel());
    gAfeReferenceLevel.SetInt(frontEnd->GetReferenceLevel());
    gAfeReferenceLevel.SetDefaultInt(frontEnd->GetReferenceLevel());
}

// Needs the controller, front end and sensor in place, since values are taken from each of them
// before the properties are added. The EEPROM is read here as well.
void Quillfern::RegisterProperties()
{
    SyncCalibrationProperties();
    for (Property* p : kSecondGroup)
        AddProperty(p);

    CISModule* sensor = GetCISModule();
    const int32_t optical = sensor->GetOpticalResolution();
    // Inches times lines per inch: an optical resolution of 600 gives 8400.
    gOptLengthInPixels.SetInt(optical * kOpticalLengthInches);
    AddProperty(&gOptLengthInPixels);
    // This is the width of one sensor; the scanner's own GetPixelsPerLine multiplies it by the
    // sensor count.
    gOptWidthInPixels.SetInt(sensor->GetPixelsPerLine());
    AddProperty(&gOptWidthInPixels);
    gOpticalResolution.SetInt(optical);
    AddProperty(&gOpticalResolution);

    for (Property* p : kFrontEndGroup)
        AddProperty(p);

    gString227.SetString("");
    AddProperty(&gString227);
    gString225.SetString("");
    AddProperty(&gString225);

    uint16_t word4 = 0;
    // The word widens without a sign, so 0xFFFF shows as 65535 and stays distinct from the -1 of a
    // failed read.
    gEepromWord4.SetInt(ReadEepromWord4(&word4) ? int32_t(word4) : kWord4Unreadable);
    AddProperty(&gEepromWord4);

    // The casts select the base that belongs to each property. From here on the globals point into
    // this object, so ReleaseCallbacks has to run before it goes away.
    gVendorId.SetCallback(static_cast<VendorIDCallback*>(this));
    gProductId.SetCallback(static_cast<ProductIDCallback*>(this));
    AddProperty(&gVendorId);
    AddProperty(&gProductId);

    // Only the Still Image port has device values, and only an installed device has these.
    int32_t prefeed = 0;
    DevicePort* port = GetPort();
    // The value fetched is not used; its presence alone decides whether the three properties
    // exist.
    if (port != nullptr && port->GetDeviceValue("PrefeedEnable", &prefeed)) {
        AddProperty(&gPrefeedEnable);
        AddProperty(&gPrefeedDelayInMs);
        AddProperty(&gPrefeedDistance);
    }
}
