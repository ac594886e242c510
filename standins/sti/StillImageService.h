// The stand-in's service object: the installed devices' list and information from the
// registry, devices made through StiDevice, device values in each device's "DeviceData" key.
#pragma once

#include "core/platform/StillImage.h"

namespace stistandin {

// A new service object with one reference.
HRESULT CreateStillImage(DWORD version, IStillImage** service);

}  // namespace stistandin
