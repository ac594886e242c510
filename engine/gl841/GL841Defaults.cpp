/*
 * Supplies starting register values as a constant table and performs no writes itself. Each entry
 * either carries a fixed number or names the fact of the unit that has to supply it, and the
 * exported count lets other files walk the array.
 */
#include "engine/gl841/GL841Defaults.h"

namespace gl841 {

#define V(field, value) {GL841Field::field, value, DefaultFrom::Value}
// The 0 is only a filler: a consumer must look at the entry's source first, or it would take 0 for
// a real default.
#define FROM(field, source) {GL841Field::field, 0, DefaultFrom::source}

const RegisterDefault kRegisterDefaults[] = {
    V(CISSET, 1),
    V(REG01_B3, 0), V(REG01_B2, 0),
    V(ACDCDIS, 0), V(FASTFED, 0), V(MTRPWR, 0),
    FROM(LAMPPWR, LampEnabled),
    V(AVEENB, 1),
    V(BITSET, 0), V(AFEMOD, 1), V(FESET, 0),
    FROM(DPIHW, HardwareResolution),
    V(SCANMOD, 5), V(PWRBIT, 1), V(GAIN4, 1), V(OPTEST, 0),
    V(MCNTSET, 0),
    V(CLRLNCNT, 1),
    V(EXPR, 0x0C60), V(EXPG, 0x0EE0), V(EXPB, 0x0E80),
    V(REG16_B4, 0), V(REG16_B5, 0), V(REG16_B1, 0),
    V(TGMODE, 0),
    FROM(TGW, SensorTiming),
    V(REG18_B23, 1), V(REG18_B4, 0),
    FROM(EXPDMY, DummyExposure),
    V(REG1A_B4, 1), V(REG1C_B5, 1),
    V(TGSHLD, 2),
    V(WDTIME, 3),
    V(MAXWD, 0x4000),
    V(BUFSEL, 8), V(STEPNO, 1), V(FASTNO, 1), V(FWDSTEP, 32), V(BWDSTEP, 32),
    V(BWHI, 0x82), V(BWLOW, 0x7E),
    V(REG29, 0),
    FROM(DUMMY, DummyCount),
    V(RHI, 10), V(RLOW, 13),
    V(VSMP, 10), V(VSMPW, 4),
    V(ADCLKINV, 0), V(RLCSEL, 0),
    V(STOPTIM, 1),
    V(STEPSEL, 1), V(MTRPWM, 63),
    V(FSTPSEL, 1), V(FASTPWM, 63),
    V(REG70, 0), V(REG71, 0), V(REG72, 0), V(REG73, 0),
    V(REG87_B4, 1),
};

#undef V
#undef FROM

const size_t kRegisterDefaultCount = sizeof(kRegisterDefaults) / sizeof(kRegisterDefaults[0]);

}  // namespace gl841
