// The calibrator the model opens with: the colour calibrator over the library's pipeline and
// the scanner at its bottom.
#pragma once

#include "engine/calibration/ColorCalibrator.h"

class ModelCalibrator : public ColorCalibrator {
public:
    ModelCalibrator() = default;
};
