// The platform interfaces the minidriver implements and calls, from the project's own
// declarations (the toolchain has none of them).
#pragma once

#include <windows.h>

#include "sdk/sti/StiUsd.h"
#include "sdk/wia/WiaMiniDrv.h"
#include "sdk/wia/WiaServices.h"

#include <winioctl.h>
#include <usbscan.h>
