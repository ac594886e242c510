/*
 * Picks the concrete transport class from a plain number, leaving the new port to be opened
 * separately.
 */
#include "core/port/DevicePort.h"

#include "core/port/DevicePortSTI.h"
#include "core/port/DevicePortUsbscan.h"

DevicePort* DevicePort::Create(int32_t kind)
{
    switch (kind) {
    case kUsbscan:
        return new DevicePortUsbscan();
    case kStillImage:
        return new DevicePortSTI();
    default:
        return nullptr;
    }
}
