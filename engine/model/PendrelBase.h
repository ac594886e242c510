// The Pendrel model line of the family: its motor driver, eject length, end-of-page distance,
// the scan-rate table and the rate ranges of the scan-rate and feed-rate properties.
#pragma once

#include "core/property/Property.h"
#include "engine/model/Quillfern.h"

// Scan rates in inches per second, by colour mode (row) and horizontal resolution (column).
struct ScanRateTable {
    static constexpr int kResolutions = 8;
    static constexpr int kModes = 3;
    static const uint32_t kResolution[kResolutions];
    static const float kRate[kModes][kResolutions];

    // A resolution not in the table uses the first column, a mode other than 1 or 2 row 0.
    static float Rate(int32_t mode, int32_t resolution);
    static float Largest();
};

class PendrelBase : public Quillfern, public ScanRateCallback, public FeedRateCallback {
public:
    ~PendrelBase() override;

    float GetFeedRate() override;
    void RegisterProperties() override;
    Motor* CreateMotor() override;
    bool HasExternalPower() override;
    float GetEndOfPageDistance() override;
    float GetEjectLength() override;
    float GetMaxLineRate() override;

    // --- ScanRateCallback, FeedRateCallback ---
    float GetRates(float* minimum, float* maximum, float* limitedRate) override;
    void GetRates(float* minimum, float* maximum) override;

protected:
    void ReleaseCallbacks() override;

public:
    static constexpr int32_t kModelConstant = 150;
    static constexpr float kDefaultFeedRate = 0.7f;
};
