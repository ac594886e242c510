// The FAN8200D stepper-motor driver.
#pragma once

#include "engine/motor/MotorDrivers.h"

class FAN8200D : public TabledMotor {
public:
    FAN8200D() : TabledMotor(MotorDriverKind::kFAN8200D) {}
};
