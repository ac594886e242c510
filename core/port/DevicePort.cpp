#include "core/port/DevicePort.h"

DevicePort* DevicePort::Create(int32_t kind)
{
    // The ports arrive with the operating-system layer they stand on; until then, none.
    (void)kind;
    return nullptr;
}
