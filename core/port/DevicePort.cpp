#include "core/port/DevicePort.h"

DevicePort* DevicePort::Create(int32_t kind)
{
    // The Still Image port is not built yet; until it is, kind 0 makes nothing.
    (void)kind;
    return nullptr;
}
