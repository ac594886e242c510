// The engine's abstract contact image sensor: fixed facts of the sensor fitted to the unit.
#pragma once

#include <cstdint>

class CISModule {
public:
    CISModule() = default;
    virtual ~CISModule() = default;

    CISModule(const CISModule&) = delete;
    CISModule& operator=(const CISModule&) = delete;

    virtual uint8_t GetDummyPixels() = 0;
    // No callers.
    virtual int GetReserved1() { return 1; }
    virtual int GetReserved2() { return 0; }
    // Dots per inch.
    virtual uint16_t GetOpticalResolution() = 0;
    virtual uint16_t GetPixelsPerLine() = 0;
    // The sensor timing value the controller's TGW field takes.
    virtual int GetSensorTiming() { return GetOpticalResolution() == 300 ? 1 : 2; }
};
