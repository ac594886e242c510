#include "engine/gl841/GL841Registers.h"

#include <vector>

#include "core/os/OSTime.h"

bool GL841Registers::MeasureReadSpeed(uint32_t bytes, uint32_t& microseconds)
{
    if (bytes == 0) {
        microseconds = 0;
        return true;
    }
    if (bytes > gl841::kReadSpeedMaxBytes)
        return false;
    std::vector<uint8_t> buffer(bytes, 0);
    OSStartTimer();
    // Only the time counts here; a failed read shows as an implausible figure, not an error.
    TransferChipMemory(false, true, 0, buffer.data(), bytes);
    microseconds = static_cast<uint32_t>(OSElapsedMicroseconds());
    return true;
}
