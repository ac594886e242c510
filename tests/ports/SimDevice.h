// What the simulated-scanner tests share: the scanner's device table, the mutex name it
// gives, and a fixture that starts every case from a reset simulator and leaves it reset.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/port/DeviceID.h"

namespace portstest {

constexpr uint16_t kVendor = 0x4F3D;
constexpr uint16_t kProduct = 0x7C2A;
constexpr uint16_t kOtherProduct = 0x7C21;
constexpr const char* kPortMutexName = "Global\\Quarn_Lock";
// A register that only stores what is written to it (the line-art threshold).
constexpr uint8_t kScratchRegister = 0x2e;

inline std::vector<DeviceID> QuarnTable()
{
    return {{kVendor, kProduct, L"Mirovant Corporation", L"Quarn"},
            {kVendor, kOtherProduct, L"Mirovant Corporation", L"Quarn"}};
}

}  // namespace portstest
