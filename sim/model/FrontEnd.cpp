/*
 * Restores the power-up registers, where gain code 75 gives 208 / (283 - 75) = 1.0, and raises the
 * generation.
 */
#include "sim/model/FrontEnd.h"

namespace quarnsim {

void FrontEnd::PowerUp() {
    regs_.fill(0);
    regs_[kSetupReg3] = 0x10;
    regs_[kModeReg] = 0x07;
    for (int c = 0; c < 3; ++c) {
        regs_[kOffsetReg + c] = 0x80;  // offset 0
        regs_[kGainReg + c] = 0x4B;    // gain 1.0
    }
    ++generation_;
}

}  // namespace quarnsim
