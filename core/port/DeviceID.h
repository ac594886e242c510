// One entry of a scanner model's device table. The usbscan port matches the ids, the
// Still Image port the descriptions; the device description also names the port mutex.
#pragma once

#include <cstdint>
#include <string>

struct DeviceID {
    uint16_t vendorId;
    uint16_t productId;
    std::wstring vendor;
    std::wstring device;
};
