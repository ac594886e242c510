// The analog front end behind the controller: 64 registers written through AFEADDR/AFEDATA, and
// what its offset, gain and reference level do to the sensor's signal.
#pragma once

#include <array>
#include <cstdint>

namespace quarnsim {

class FrontEnd {
public:
    static constexpr int kRegisters = 64;

    FrontEnd() { PowerUp(); }
    void PowerUp();

    void Write(uint8_t address, uint16_t value) { regs_[address & (kRegisters - 1)] = uint8_t(value); }
    uint8_t Reg(uint8_t address) const { return regs_[address & (kRegisters - 1)]; }

    bool ColourMode() const { return (regs_[kModeReg] & 0x02) != 0; }
    int ReferenceLevel() const { return regs_[kSetupReg3] & 0x0F; }

    // The chip channel a line of colour c (0 red, 1 green, 2 blue) passes through in colour mode:
    // the board wires the colours rotated against the chip's channels. Gray lines use channel 0.
    static int ChipChannel(int colour) { return colour < 0 ? 0 : kRotation[colour % 3]; }
    uint8_t OffsetCode(int chipChannel) const { return regs_[kOffsetReg + (chipChannel % 3)]; }
    uint8_t GainCode(int chipChannel) const { return regs_[kGainReg + (chipChannel % 3)]; }
    static double GainOf(uint8_t code) { return 208.0 / (283.0 - code); }

    uint64_t Generation() const { return generation_; }
    void Touch() { ++generation_; }

private:
    static constexpr uint8_t kSetupReg3 = 0x03, kModeReg = 0x06, kOffsetReg = 0x20, kGainReg = 0x28;
    static constexpr int kRotation[3] = {1, 2, 0};
    std::array<uint8_t, kRegisters> regs_{};
    uint64_t generation_ = 0;
};

}  // namespace quarnsim
