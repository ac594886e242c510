// The controller's register bytes 0x00..0x87 and the field arithmetic over them.
#pragma once

#include "sim/model/Hardware.h"

#include <array>
#include <cstdint>

namespace quarnsim {

class RegisterFile {
public:
    RegisterFile() { Clear(); }

    void Clear() { bytes_.fill(0); }

    uint8_t Get(uint8_t reg) const { return reg < hw::kRegisterCount ? bytes_[reg] : 0; }
    void Set(uint8_t reg, uint8_t value) {
        if (reg < hw::kRegisterCount) bytes_[reg] = value;
    }

    uint32_t Field(const hw::Field& f) const;
    void SetField(const hw::Field& f, uint32_t value);
    bool Bit(const hw::Field& f) const { return Field(f) != 0; }

    // Whether `reg` holds any bit of field `f`.
    static bool Touches(const hw::Field& f, uint8_t reg);

private:
    std::array<uint8_t, hw::kRegisterCount> bytes_{};
};

}  // namespace quarnsim
