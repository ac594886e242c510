// The calibrator the model opens with until the colour calibrator takes its place: it measures
// nothing and says so, so that a calibration request fails instead of pretending to succeed.
#pragma once

#include "core/scanner/Calibrator.h"

class ModelCalibrator : public Calibrator {
public:
    int32_t Calibrate(uint32_t, SIProgressCallback) override { return kFailed; }
};
