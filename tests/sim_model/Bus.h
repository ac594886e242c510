// The host side of the scanner's USB protocol as the driver library speaks it, small enough to
// drive the model from tests: register select/read, pair writes, buffer headers, chip memory,
// GPIO pins and the EEPROM read cycle, and a scan program of the kind the driver sends.
#pragma once

#include "sim/model/Hardware.h"
#include "sim/model/RegisterFile.h"
#include "sim/model/SimScanner.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quarnsim {
namespace test {

class Bus {
public:
    explicit Bus(SimScanner& s) : s_(s) {}

    bool Write(uint8_t reg, uint8_t value);
    bool WritePairs(const std::vector<std::pair<uint8_t, uint8_t>>& pairs);
    uint8_t Read(uint8_t reg);
    // Field through a shadow kept here: bytes read-modify-written, one write per register.
    void Set(const hw::Field& f, uint32_t value);
    uint32_t ValidWords();

    bool Header(bool write, uint32_t length);
    bool RamWrite(uint32_t wordAddress, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> RamRead(uint32_t wordAddress, uint32_t length);
    bool GammaWrite(uint32_t entry, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> GammaRead(uint32_t entry, uint32_t length);

    void SetGpio(int pin, int level);
    void SetGpioOutput(int pin, bool enable);
    int GetGpio(int pin);
    void EepromPins(bool enable);
    uint16_t EepromRead(uint8_t address);
    // Sends opcode and address (and data) without reading, for the write commands.
    void EepromCommand(uint32_t bits, int count);

    // Image data: polls VALIDWORD and reads whole chunks until `bytes` arrived or nothing more
    // comes.
    std::vector<uint8_t> ReadImage(size_t bytes);

    SimScanner& Scanner() { return s_; }

private:
    SimScanner& s_;
    RegisterFile shadow_;
};

// A scan as the driver programs one (register defaults, clock, exposure, geometry, motor table).
struct ScanSpec {
    int mode = 1;              // 0 line art, 1 gray, 2 colour
    uint32_t dpi = 300;
    uint32_t startPixel = 0;   // at dpi
    uint32_t pixels = 2550;    // at dpi
    uint32_t lines = 100;      // image lines
    uint32_t topOffset = 0;    // lines at dpi fed before the scan
    bool motor = true;
    bool lamp = true;
    bool shading = false;
    bool gamma = false;
    bool forward = true;
    bool sixteen = false;
    double speed = 1.0;        // inches per second
    uint32_t exposureUnits = 0;  // 0: 100 % of the driver's maximum
    int32_t channelUnits[3] = {-1, -1, -1};  // colour: per-channel exposure units, when set
    uint8_t threshold = 128;
};

// Programs and starts the scan. Returns bytes per image line.
uint32_t StartScan(Bus& bus, const ScanSpec& spec);
void LoadDefaults(Bus& bus);
void StopScan(Bus& bus);

}  // namespace test
}  // namespace quarnsim
