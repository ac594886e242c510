#include "engine/motor/MotorDrivers.h"

namespace {

// Indexed by MotorDriverKind.
const MotorDriverFacts kMotorDrivers[] = {
    // name       steps/inch   max in/s
    {"FAN8200D", 609.4f, 2.75f},
    {"L6219", 600.0f, 2.8205128f},
    {"L6219TS", 1476.9231f, 1.0f},
};

}  // namespace

const MotorDriverFacts& GetMotorDriverFacts(MotorDriverKind kind)
{
    return kMotorDrivers[static_cast<int>(kind)];
}
