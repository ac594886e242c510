// The L6219 stepper-motor driver.
#pragma once

#include "engine/motor/MotorDrivers.h"

class L6219 : public TabledMotor {
public:
    L6219() : TabledMotor(MotorDriverKind::kL6219) {}
};
