// The L6219TS stepper-motor driver: the one the shipped model fits whatever its date code.
#pragma once

#include "engine/motor/MotorDrivers.h"

class L6219TS : public TabledMotor {
public:
    L6219TS() : TabledMotor(MotorDriverKind::kL6219TS) {}
};
