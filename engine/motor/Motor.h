// The engine's abstract paper motor driver: fixed facts of the stepper drive fitted to the unit.
#pragma once

class Motor {
public:
    Motor() = default;
    virtual ~Motor() = default;

    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    virtual float GetStepsPerInch() = 0;
    // No caller; the drivers answer 0.
    virtual float GetReserved() = 0;
    // Fastest paper speed, inches per second.
    virtual float GetMaxSpeed() = 0;
};
