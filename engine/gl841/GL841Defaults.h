// The register values the GL841 starts from after power-up, field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gl841/GL841Field.h"

namespace gl841 {

// Where a default comes from: a fixed value, or a fact of this unit known at bring-up.
enum class DefaultFrom : uint8_t {
    Value,
    LampEnabled,         // LAMPPWR follows the lamp switch
    HardwareResolution,  // DPIHW: 0 at 600 dpi, else 1
    SensorTiming,        // TGW from the sensor module
    DummyExposure,       // EXPDMY as the last scan left it
    DummyCount,          // DUMMY: sensor dummy pixels + extra + 3
};

struct RegisterDefault {
    GL841Field field;
    uint32_t value;
    DefaultFrom from;
};

extern const RegisterDefault kRegisterDefaults[];
extern const size_t kRegisterDefaultCount;

}  // namespace gl841
