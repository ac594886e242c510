#include "core/port/DevicePort.h"

#include "core/port/DevicePortUsbscan.h"

DevicePort* DevicePort::Create(int32_t kind)
{
    switch (kind) {
    case kUsbscan:
        return new DevicePortUsbscan();
    case kStillImage:  // the Still Image port comes later
    default:
        return nullptr;
    }
}
