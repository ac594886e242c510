// The scanner's calibrator as the exported functions see it; the engine supplies the real one.
#pragma once

#include <cstdint>

#include "core/api/QuarnLLD.h"

class Calibrator {
public:
    // What Calibrate answers.
    enum Result : int32_t {
        kCalibrated = 0,
        kCalibratedWhiteOnly = 1,
        kFileNotAccessible = 2,
        kFailed = 3,
        kCancelled = 4
    };

    virtual ~Calibrator() = default;

    // Runs a whole calibration; progress may be null, and a 0 from it cancels.
    virtual int32_t Calibrate(uint32_t reserved, SIProgressCallback progress) = 0;
};
