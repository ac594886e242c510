// The scanner's contact image sensor.
#pragma once

#include "engine/sensor/CISModule.h"

struct CISModuleFacts {
    const char* name;
    uint8_t dummyPixels;
    uint16_t opticalResolution;  // dpi
    uint16_t pixelsPerLine;
};

// The getters read kFacts, while GetSensorTiming stays inherited: an optical resolution of 600,
// not 300, makes it return 2.
class XR600C5 : public CISModule {
public:
    static const CISModuleFacts kFacts;

    uint8_t GetDummyPixels() override { return kFacts.dummyPixels; }
    uint16_t GetOpticalResolution() override { return kFacts.opticalResolution; }
    uint16_t GetPixelsPerLine() override { return kFacts.pixelsPerLine; }
};
