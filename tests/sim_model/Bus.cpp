/*
 * Turns register, chip memory, gamma, GPIO and EEPROM operations into control and bulk transfers
 * on the model, and builds whole scans from them. Bulk transfers follow one order: set the address
 * where there is one, select the port, send the header, move the data. Single fields are changed
 * through shadow_, a copy of the register values, so LoadDefaults has to fill it before StartScan
 * changes bits in it. A scan then runs through StartScan, ReadImage and StopScan.
 */
#include "tests/sim_model/Bus.h"

#include <algorithm>
#include <cmath>

namespace quarnsim {
namespace test {

using namespace hw;

bool Bus::Write(uint8_t reg, uint8_t value) {
    uint8_t pair[2] = {reg, value};
    bool ok = s_.WriteRegisters(kValueRegister, 0, pair, 2) == Outcome::Ok;
    if (ok) shadow_.Set(reg, value);
    return ok;
}

bool Bus::WritePairs(const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
    bool ok = true;
    // A transfer holds at most three pairs, so seven pairs go out as 3, 3 and 1.
    for (size_t i = 0; i < pairs.size(); i += 3) {
        uint8_t buf[6];
        uint32_t n = 0;
        for (size_t k = i; k < std::min(pairs.size(), i + 3); ++k) {
            buf[n++] = pairs[k].first;
            buf[n++] = pairs[k].second;
            shadow_.Set(pairs[k].first, pairs[k].second);
        }
        // The write stands to the left of &&, so later groups are still sent after one was
        // refused.
        ok = s_.WriteRegisters(kValueRegister, 0, buf, n) == Outcome::Ok && ok;
    }
    return ok;
}

// Writing a single byte selects the register, and the read then fetches its value. The selection
// stays behind, which is why the bulk methods select their port again after calling this.
uint8_t Bus::Read(uint8_t reg) {
    uint8_t r = reg, v = 0;
    uint32_t got = 0;
    s_.WriteRegisters(kValueRegister, 0, &r, 1);
    s_.ReadRegisters(kValueReadRegister, 0, &v, 1, &got);
    return v;
}

void Bus::Set(const hw::Field& f, uint32_t value) {
    RegisterFile before = shadow_;
    shadow_.SetField(f, value);
    // f.reg is the field's last, lowest byte, and the loop walks down to the higher ones: for a
    // field ending at 0x27 it tries 0x27, 0x26 and 0x25. The test k <= f.reg keeps the number from
    // wrapping below register 0. Touched registers are written even if their value is unchanged.
    for (int k = 0; k < 3 && k <= f.reg; ++k) {
        uint8_t reg = uint8_t(f.reg - k);
        if (RegisterFile::Touches(f, reg)) Write(reg, shadow_.Get(reg));
    }
    (void)before;
}

uint32_t Bus::ValidWords() {
    uint32_t a = Read(0x42), b = Read(0x43), c = Read(0x44);
    return ((a & 0x0F) << 16) | (b << 8) | c;
}

bool Bus::Header(bool write, uint32_t length) {
    // The length fills the last four bytes, low byte first: 0xF000 becomes 00 F0 00 00.
    uint8_t h[8] = {uint8_t(write ? 1 : 0), 0, 0x82, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                    uint8_t(length >> 24)};
    return s_.WriteRegisters(kValueBufferHeader, 0, h, 8) == Outcome::Ok;
}

bool Bus::RamWrite(uint32_t wordAddress, const std::vector<uint8_t>& bytes) {
    // The address register counts blocks of 16 words, so 0x8000 is set as 0x800. The low four bits
    // are lost, so callers must pass a multiple of 16.
    Set(field::RAMADDR, wordAddress >> 4);
    uint8_t port = reg::kRamWritePort;
    s_.WriteRegisters(kValueRegister, 0, &port, 1);
    if (!Header(true, uint32_t(bytes.size()))) return false;
    uint32_t done = 0;
    return s_.BulkWrite(bytes.data(), uint32_t(bytes.size()), &done) == Outcome::Ok && done == bytes.size();
}

std::vector<uint8_t> Bus::RamRead(uint32_t wordAddress, uint32_t length) {
    Set(field::RAMADDR, wordAddress >> 4);
    Read(reg::kRamReadPort);  // the discarded first byte
    uint8_t port = reg::kRamReadPort;
    s_.WriteRegisters(kValueRegister, 0, &port, 1);
    std::vector<uint8_t> out(length);
    uint32_t done = 0;
    Header(false, length);
    s_.BulkRead(out.data(), length, &done);
    // Cut to what arrived, so a short or refused read shows in the size of the result.
    out.resize(done);
    return out;
}

bool Bus::GammaWrite(uint32_t entry, const std::vector<uint8_t>& bytes) {
    Set(field::GMMADDR, entry);
    uint8_t port = reg::kGammaWritePort;
    s_.WriteRegisters(kValueRegister, 0, &port, 1);
    if (!Header(true, uint32_t(bytes.size()))) return false;
    uint32_t done = 0;
    return s_.BulkWrite(bytes.data(), uint32_t(bytes.size()), &done) == Outcome::Ok;
}

std::vector<uint8_t> Bus::GammaRead(uint32_t entry, uint32_t length) {
    Set(field::GMMADDR, entry);
    Read(reg::kGammaReadPort);
    uint8_t port = reg::kGammaReadPort;
    s_.WriteRegisters(kValueRegister, 0, &port, 1);
    std::vector<uint8_t> out(length);
    uint32_t done = 0;
    Header(false, length);
    s_.BulkRead(out.data(), length, &done);
    out.resize(done);
    return out;
}

namespace {
// Pins count from 1 and bits from 0: pin 6 is bit 5 of the first register, pin 9 bit 0 of the
// second and pin 17 bit 0 of the third.
std::pair<uint8_t, int> DataBit(int pin) {
    if (pin <= 8) return {reg::kGpio1, pin - 1};
    if (pin <= 16) return {reg::kGpio9, pin - 9};
    return {reg::kGpio17, pin - 17};
}
}  // namespace

void Bus::SetGpio(int pin, int level) {
    auto [reg, bit] = DataBit(pin);
    Set(hw::Field{reg, 1, uint8_t(bit)}, uint32_t(level & 1));
}

void Bus::SetGpioOutput(int pin, bool enable) {
    uint8_t reg = pin <= 8 ? reg::kGpioOe1 : reg::kGpioOe9;
    int bit = pin <= 8 ? pin - 1 : pin - 9;
    Set(hw::Field{reg, 1, uint8_t(bit)}, enable ? 1 : 0);
}

int Bus::GetGpio(int pin) {
    auto [reg, bit] = DataBit(pin);
    uint8_t v = Read(reg);
    // The levels just read go into the shadow, so the next SetGpio on this register writes them
    // back along with its own pin.
    shadow_.Set(reg, v);
    return (v >> bit) & 1;
}

void Bus::EepromPins(bool enable) {
    if (enable) {
        SetGpioOutput(4, true);
        SetGpioOutput(5, true);
        SetGpioOutput(6, true);
        SetGpio(5, 0);
    } else {
        SetGpio(4, 0);
        SetGpioOutput(4, false);
        SetGpioOutput(5, false);
        SetGpioOutput(6, false);
    }
}

// Sends the lowest count bits, highest first, so 0x6 with a count of 3 goes out as 1, 1, 0. Chip
// select on pin 6 is left to the caller.
void Bus::EepromCommand(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
        SetGpio(4, (bits >> i) & 1);
        SetGpio(5, 1);
        SetGpio(5, 0);
    }
}

uint16_t Bus::EepromRead(uint8_t address) {
    SetGpio(6, 1);
    EepromCommand(0x6, 3);          // start bit, opcode 10
    EepromCommand(address & 0x3F, 6);
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        SetGpio(5, 1);
        word = uint16_t(word * 2 + GetGpio(3));
        SetGpio(5, 0);
    }
    SetGpio(6, 0);
    return word;
}

std::vector<uint8_t> Bus::ReadImage(size_t bytes) {
    std::vector<uint8_t> out;
    int idle = 0;
    // Three empty polls in a row end the read, and any data sets the count back to zero.
    while (out.size() < bytes && idle < 3) {
        uint32_t words = ValidWords();
        // Only whole words are read, so an odd byte count ends one byte short.
        size_t n = std::min<size_t>(size_t(words) * 2, bytes - out.size()) & ~size_t(1);
        if (n == 0) {
            ++idle;
            continue;
        }
        idle = 0;
        uint8_t port = reg::kRamReadPort;
        s_.WriteRegisters(kValueRegister, 0, &port, 1);
        size_t at = out.size();
        out.resize(at + n);
        size_t got = 0;
        while (got < n) {
            // Each chunk stays within 0xF000 bytes and has its own header: 100000 bytes go as
            // 61440 and 38560.
            uint32_t chunk = uint32_t(std::min<size_t>(0xF000, n - got)), done = 0;
            Header(false, chunk);
            if (s_.BulkRead(&out[at + got], chunk, &done) != Outcome::Ok || done == 0) break;
            got += done;
        }
        out.resize(at + got);
        if (got == 0) break;
    }
    return out;
}

// --- scan program -------------------------------------------------------------------------

void LoadDefaults(Bus& bus) {
    static const std::vector<std::pair<uint8_t, uint8_t>> kDefaults = {
        {0x01, 0x80}, {0x02, 0x00}, {0x03, 0x50}, {0x04, 0x10}, {0x05, 0x00}, {0x06, 0xB8}, {0x09, 0x00},
        {0x0D, 0x01}, {0x10, 0x0C}, {0x11, 0x60}, {0x12, 0x0E}, {0x13, 0xE0}, {0x14, 0x0E}, {0x15, 0x80},
        {0x16, 0x00}, {0x17, 0x02}, {0x18, 0x04}, {0x19, 0x00}, {0x1A, 0x10}, {0x1C, 0x20}, {0x1D, 0x02},
        {0x1E, 0x30}, {0x20, 0x08}, {0x21, 0x01}, {0x22, 0x20}, {0x23, 0x20}, {0x24, 0x01}, {0x29, 0x00},
        {0x2E, 0x82}, {0x2F, 0x7E}, {0x34, 0x1B}, {0x35, 0x00}, {0x36, 0x40}, {0x37, 0x00}, {0x52, 0x0A},
        {0x53, 0x0D}, {0x58, 0x54}, {0x5A, 0x00}, {0x5E, 0x01}, {0x67, 0x7F}, {0x68, 0x7F}, {0x70, 0x00},
        {0x71, 0x00}, {0x72, 0x00}, {0x73, 0x00}, {0x87, 0x10},
    };
    uint8_t code = 0xA0;
    bus.Scanner().WriteRegisters(kValueClock, kClockIndex, &code, 1);
    bus.WritePairs(kDefaults);
}

namespace {
// Each entry is the time of one step while the speed climbs by 0.025. At a 30 MHz clock the unit
// is 3333.3, so a start at 1.0 gives 3333, then 3252. The last entry is held at the target.
void UploadSlope(Bus& bus, int table, uint32_t clock, double startSpeed, uint32_t target) {
    std::vector<uint16_t> entries;
    double unit = clock / 15.0 / 600.0, targetSpeed = unit / target, speed = startSpeed;
    while (entries.size() < 512) {
        bool done = speed >= targetSpeed;
        if (done) speed = targetSpeed;
        entries.push_back(uint16_t(unit / speed + 0.5));
        speed += 0.025;
        if (done) break;
    }
    // The step register counts pairs of entries, so an odd table repeats its final value.
    if (entries.size() % 2) entries.push_back(uint16_t(unit / targetSpeed + 0.5));
    std::vector<uint8_t> bytes;
    for (uint16_t e : entries) {
        bytes.push_back(uint8_t(e));
        bytes.push_back(uint8_t(e >> 8));
    }
    // Tables lie 512 words apart: table 1 at 0x8000, table 4 at 0x8600.
    bus.RamWrite(0x8000 + uint32_t(table - 1) * 512, bytes);
    static const uint8_t kStepReg[] = {0x21, 0x24, 0x69, 0x6a, 0x5f};
    bus.Write(kStepReg[table - 1], uint8_t(entries.size() / 2));
}
}  // namespace

uint32_t StartScan(Bus& bus, const ScanSpec& spec) {
    const bool colour = spec.mode == 2;
    const uint32_t clock = colour ? 40000000 : 30000000;
    uint8_t code = colour ? 0xD0 : 0xA0;
    bus.Scanner().WriteRegisters(kValueClock, kClockIndex, &code, 1);
    const uint32_t dummyExposure = uint32_t(clock * 0.000025 / 15);
    // Exposure counts units of 15 clocks. The default at 30 MHz is 5394.
    const uint32_t units = spec.exposureUnits ? spec.exposureUnits : uint32_t(0.002697272 * clock / 15);
    bus.Set(field::EXPDMY, dummyExposure);
    bus.Set(field::DVDSET, spec.shading ? 1 : 0);
    bus.Set(field::LEDADD, colour ? 0 : 1);
    if (colour) {
        const hw::Field exp[3] = {field::EXPR, field::EXPG, field::EXPB};
        for (int k = 0; k < 3; ++k) {
            uint32_t u = spec.channelUnits[k] >= 0 ? uint32_t(spec.channelUnits[k]) : units;
            // A channel exposure of 0 is a real setting, while -1 means the default. At zero the
            // end is still put one unit past the dummy exposure.
            bus.Set(exp[k], dummyExposure + u + (u == 0 ? 1 : 0));
        }
    } else {
        // In gray the three channels light in turn, so each end is a third of the exposure after
        // the one before.
        uint32_t r = uint32_t(units * 0.333333 + dummyExposure);
        uint32_t g = uint32_t(units * 0.333333 + r);
        uint32_t b = uint32_t(units * 0.333333 + g);
        bus.Set(field::EXPR, r);
        bus.Set(field::EXPG, g);
        bus.Set(field::EXPB, b);
    }
    bus.Set(field::GMMENB, spec.gamma ? 1 : 0);
    const uint32_t ratio = 600 / spec.dpi;
    bus.Set(field::AVEENB, (600 % spec.dpi == 0 && ratio != 7 && ratio != 9 && ratio != 11) ? 1 : 0);
    bus.Set(field::BACKSCAN, spec.forward ? 0 : 1);
    bus.Set(field::MTRREV, 0);
    bus.Set(field::LAMPPWR, spec.lamp ? 1 : 0);
    // Positions are kept in 600 dpi units: 2550 pixels at 300 dpi span 5100, from 27 to 5127.
    uint32_t start = spec.startPixel * 600 / spec.dpi, width = spec.pixels * 600 / spec.dpi;
    bus.Set(field::STRPIXEL, 27 + start);
    bus.Set(field::ENDPIXEL, 27 + start + width);
    bus.Set(field::LINCNT, spec.lines * (colour ? 3 : 1));
    bus.Set(field::LINEART, spec.mode == 0 ? 1 : 0);
    bus.Set(field::BWHI, std::min(255, spec.threshold + 1));
    bus.Set(field::BWLOW, std::max(0, spec.threshold - 1));
    bus.Set(field::BITSET, spec.sixteen ? 1 : 0);
    bus.Set(field::DPISET, spec.dpi);
    const double T = clock / 15.0 / spec.speed;
    // Colour needs three line periods per image line. The result is made odd: 2000000 / 300 is cut
    // to 6666 and becomes 6667.
    uint32_t period = uint32_t(T / spec.dpi / (colour ? 3 : 1)) | 1;
    bus.Set(field::LPERIOD, period);
    uint32_t target = uint32_t(T / kStepsPerInch + 0.5);
    UploadSlope(bus, 1, clock, 1.0, target);
    // Fast feed of the top offset.
    uint32_t steps = uint32_t(kStepsPerInch * spec.topOffset / spec.dpi);
    if (steps == 0) {
        bus.Set(field::FEEDL, 0);
        bus.Set(field::FASTFED, 0);
    } else {
        // Short feeds are raised to at least 5 steps. For 5, g is 2, the feed value is 1 and the
        // slope target is 6952. From 9 steps on, the value is the steps less 8.
        steps = std::max(steps, 5u);
        uint32_t g = (steps - 1) / 2;
        uint32_t value = steps < 9 ? steps - 2 * g : steps - 8;
        bus.Set(field::FASTFED, 0);
        UploadSlope(bus, 4, clock, 1.0, steps < 9 ? 12288 - 2668 * g : target);
        bus.Set(field::FEEDL, value);
    }
    bus.Set(field::MTRPWR, spec.motor ? 1 : 0);
    // The line count is cleared and SCAN set before the motor starts, which comes last because
    // everything above must already be in place.
    bus.Set(field::CLRLNCNT, 1);
    bus.Set(field::SCAN, 1);
    bus.Set(field::MOTORSTART, 1);
    uint32_t px = spec.pixels;
    // Line art packs eight pixels into a byte, rounded up: 2550 pixels take 319 bytes.
    if (spec.mode == 0) return (px + 7) / 8;
    return px * (colour ? 3 : 1) * (spec.sixteen ? 2 : 1);
}

void StopScan(Bus& bus) {
    // Cutting both counts to 1 lets a running scan or feed finish soon. The loop then polls up to
    // 20 times for bit 4 set and bit 0 clear, and shuts down after that either way.
    bus.Set(field::LINCNT, 1);
    bus.Set(field::FEEDL, 1);
    for (int i = 0; i < 20 && (bus.Read(0x41) & 0x11) != 0x10; ++i) {
    }
    bus.Set(field::MTRPWR, 0);
    bus.Set(hw::Field{0x01, 1, 6}, 0);
    bus.Set(field::SCAN, 0);
}

}  // namespace test
}  // namespace quarnsim
