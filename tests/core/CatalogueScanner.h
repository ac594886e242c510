// A stand-in for the scanner model's property registration: it registers the catalogue's objects
// in the model's groups and order, sets the values the model sets at registration, gives the
// rate and identity properties its callbacks, attaches them and resets them as opening the
// pipeline does. Destroying it undoes what closing the interface undoes.
#pragma once

#include <algorithm>

#include "core/api/QuarnProps.h"
#include "core/property/Catalogue.h"
#include "tests/core/PropertyTestSupport.h"

// Puts the catalogue's global property objects under one owner that is also the callback object
// for the rate and identity properties. The constructor sets callbacks and fixed values, registers
// the objects group by group, then attaches and resets them. Because GetRates looks properties up
// again through FindProperty, the callbacks depend on that registration. The property objects are
// shared by all instances, so state set through one scanner is visible to the next, and the
// destructor takes the callback pointers out again.
class CatalogueScanner : public PropertyOwner,
                         public ScanRateCallback,
                         public FeedRateCallback,
                         public VendorIDCallback,
                         public ProductIDCallback {
public:
    static constexpr const char* kDataDirectory = "C:\\ProgramData\\Quarn";
    static constexpr const char* kDeviceName = "Quarn Test Scanner";

    explicit CatalogueScanner(bool withPrefeed = false)
    {
        Property* first[] = {&gModelConstant, &gScanRateBandwidthLimit, &gScanRate, &gFeedRate, &gDataDirectory,
                             &gDeviceName};
        gScanRate.SetCallback(this);
        gFeedRate.SetCallback(this);
        gDataDirectory.SetString(kDataDirectory);
        gDeviceName.SetString(kDeviceName);
        for (Property* p : first) {
            AddProperty(p);
        }

        Property* second[] = {
            &gWidthInBytes, &gBitsPerChannel, &gBitsPerPixel, &gInvert, &gColorMode, &gReverseFeed,
            &gLimitToOpticalLength, &gXOffset, &gYOffset, &gScanWidth, &gScanLength, &gSensorSides,
            &gXResolution, &gYResolution, &gChunky, &gColorOrder, &gGamma, &gShadow, &gHighlight,
            &gBrightness, &gContrast, &gGenesysLutRed, &gGenesysLutGreen, &gGenesysLutBlue, &gGenesysLutGray,
            &gThreshold, &gEndOfPageDetect, &gEopAdjust, &gEopDetectedLength, &gUnlimitedLength, &gMotorEnable,
            &gShadingEnable, &gExposureRed, &gExposureGreen, &gExposureBlue, &gGrayChannel};
        for (Property* p : second) {
            AddProperty(p);
        }
        // 14 inches at 600 dpi give 8400 lines. At 100 dpi the width of 5184 pixels becomes 5184 x
        // 100 / 600 = 864, the upper bound the table test expects for the scan width.
        gOptLengthInPixels.SetInt(14 * 600);
        gOptWidthInPixels.SetInt(5184);
        gOpticalResolution.SetInt(600);
        AddProperty(&gOptLengthInPixels);
        AddProperty(&gOptWidthInPixels);
        AddProperty(&gOpticalResolution);
        Property* frontEnd[] = {&gAfeOffsetRed, &gAfeOffsetGreen, &gAfeOffsetBlue, &gAfeOffsetGray,
                                &gAfeGainRed,   &gAfeGainGreen,   &gAfeGainBlue,   &gAfeGainGray,
                                &gAfeReferenceLevel, &gUsbVersion, &gPowerOffOnClose, &gMotorStartSpeed,
                                &gMotorTuning};
        for (Property* p : frontEnd) {
            AddProperty(p);
        }
        gString227.SetString("");
        gString225.SetString("");
        AddProperty(&gString227);
        AddProperty(&gString225);
        gEepromWord4.SetInt(0x0101);
        AddProperty(&gEepromWord4);
        // The casts name the base to convert to, since this object carries four different callback
        // interfaces.
        gVendorId.SetCallback(static_cast<VendorIDCallback*>(this));
        gProductId.SetCallback(static_cast<ProductIDCallback*>(this));
        AddProperty(&gVendorId);
        AddProperty(&gProductId);
        if (withPrefeed) {
            AddProperty(&gPrefeedEnable);
            AddProperty(&gPrefeedDelayInMs);
            AddProperty(&gPrefeedDistance);
        }

        // Comes after the last AddProperty, so that the resolution and colour mode that GetRates
        // dereferences are already registered when a reset asks for rates.
        AttachProperties();
        ResetProperties();
    }

    ~CatalogueScanner()
    {
        // The property objects outlive this scanner, so a callback left in place would point at a
        // destroyed object.
        gScanRate.SetCallback(nullptr);
        gFeedRate.SetCallback(nullptr);
        gVendorId.SetCallback(nullptr);
        gProductId.SetCallback(nullptr);
    }

    // Rates that depend on resolution and mode, so that a refresh shows.
    float GetRates(float* minimum, float* maximum, float* limitedRate) override
    {
        ++scanRateCalls;
        // The floor of 1 keeps the division below away from zero. At 100 dpi colour the maximum is
        // 50 / 100 = 0.5 and the limited rate half of it, 0.25.
        const int32_t resolution = std::max<int32_t>(1, FindProperty(SI_PROP_X_RESOLUTION)->GetInt());
        const int32_t mode = FindProperty(SI_PROP_COLOR_MODE)->GetInt();
        *minimum = 0.05f;
        *maximum = (mode == SI_COLOR_MODE_COLOR ? 50.0f : 100.0f) / resolution;
        *limitedRate = *maximum * 0.5f;
        return *limitedRate;
    }
    void GetRates(float* minimum, float* maximum) override
    {
        *minimum = 0.1f;
        *maximum = 1.0f;
    }
    // One override serves both identity interfaces, so the vendor and product properties report
    // the same word.
    void GetValue(int32_t* value) override { *value = identityWord; }

    int32_t Int(uint16_t id) { return FindProperty(id)->GetInt(); }
    // The cast is unchecked: the id must be registered and belong to a RangeInt.
    RangeInt& Range(uint16_t id) { return *static_cast<RangeInt*>(FindProperty(id)); }

    int scanRateCalls = 0;
    int32_t identityWord = 0x0AF8;
};
