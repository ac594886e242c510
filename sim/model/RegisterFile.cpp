/*
 * Reads and writes bit fields that may span several registers, with the low byte in f.reg and
 * higher bytes at descending addresses.
 */
#include "sim/model/RegisterFile.h"

namespace quarnsim {

namespace {
uint64_t Mask(const hw::Field& f) { return ((uint64_t(1) << f.width) - 1) << f.lsb; }
// A field of width 10 at lsb 0 gives (10 + 0 + 7) / 8 = 2 bytes: f.reg holds bits 0..7 and f.reg -
// 1 the top two.
int ByteCount(const hw::Field& f) { return (f.width + f.lsb + 7) / 8; }
}  // namespace

uint32_t RegisterFile::Field(const hw::Field& f) const {
    uint64_t acc = 0;
    for (int k = 0; k < ByteCount(f) && k <= f.reg; ++k) acc |= uint64_t(Get(uint8_t(f.reg - k))) << (8 * k);
    return uint32_t((acc & Mask(f)) >> f.lsb);
}

void RegisterFile::SetField(const hw::Field& f, uint32_t value) {
    uint64_t mask = Mask(f);
    uint64_t bits = (uint64_t(value) << f.lsb) & mask;
    for (int k = 0; k < ByteCount(f) && k <= f.reg; ++k) {
        uint8_t r = uint8_t(f.reg - k);
        uint8_t m = uint8_t(mask >> (8 * k));
        Set(r, uint8_t((Get(r) & ~m) | uint8_t(bits >> (8 * k))));
    }
}

bool RegisterFile::Touches(const hw::Field& f, uint8_t reg) {
    int k = int(f.reg) - int(reg);
    return k >= 0 && k < ByteCount(f) && ((Mask(f) >> (8 * k)) & 0xFF) != 0;
}

}  // namespace quarnsim
