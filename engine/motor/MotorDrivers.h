// The stepper-motor drivers fitted to units of this family, and what each gives the paper.
#pragma once

#include "engine/motor/Motor.h"

struct MotorDriverFacts {
    const char* name;
    float stepsPerInch;
    float maxSpeed;  // inches per second
};

enum class MotorDriverKind : int { kFAN8200D = 0, kL6219 = 1, kL6219TS = 2 };

const MotorDriverFacts& GetMotorDriverFacts(MotorDriverKind kind);

// A driver answering from its row of the table.
class TabledMotor : public Motor {
public:
    float GetStepsPerInch() override { return facts_.stepsPerInch; }
    float GetReserved() override { return 0.0f; }
    float GetMaxSpeed() override { return facts_.maxSpeed; }

protected:
    explicit TabledMotor(MotorDriverKind kind) : facts_(GetMotorDriverFacts(kind)) {}

private:
    const MotorDriverFacts& facts_;
};
