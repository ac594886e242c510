// Fixed facts of the GL841's USB protocol: control values, the buffer header, the clock codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gl841 {

// Control values of the vendor requests; index 0 unless noted.
constexpr uint32_t kControlRegister = 0x83;     // out: select one register, or {address, value} pairs
constexpr uint32_t kControlReadRegister = 0x84; // in: the selected register, 1 byte
constexpr uint32_t kControlBufferHeader = 0x82; // out: the 8-byte header before each bulk chunk
constexpr uint32_t kControlClock = 0x8c;        // out: clock code, 1 byte, index 0x10
constexpr uint32_t kControlUsbMode = 0x8e;      // in: USB mode byte, 1 byte

constexpr uint32_t kClockIndex = 0x10;
constexpr uint8_t kUsbModeFullSpeed = 0x08;     // set: 64-byte packets; clear: 512-byte packets

constexpr size_t kRegisterCount = 0x88;         // registers 0x00 to 0x87
constexpr size_t kPairsPerTransfer = 3;
constexpr uint32_t kBulkChunk = 0xF000;

// Data ports of the chip memories.
constexpr uint8_t kRamWritePort = 0x3c;
constexpr uint8_t kRamReadPort = 0x45;          // also image data
constexpr uint8_t kGammaWritePort = 0x28;
constexpr uint8_t kGammaReadPort = 0x4e;

// Front-end access through the controller.
constexpr uint8_t kAfeAddressRegister = 0x51;
constexpr uint8_t kAfeDataHighRegister = 0x3a;
constexpr uint8_t kAfeDataLowRegister = 0x3b;

// Words waiting in the chip buffer: 0x42 (low nibble), 0x43, 0x44.
constexpr uint8_t kValidWordRegisters[] = {0x42, 0x43, 0x44};

// Buffer header: direction, 0x00, 0x82, 0x00, then the chunk length little-endian.
constexpr uint8_t kHeaderToChip = 1;
constexpr uint8_t kHeaderFromChip = 0;
constexpr size_t kHeaderSize = 8;

struct ClockCode {
    uint32_t hertz;
    uint8_t code;
};

constexpr ClockCode kClockCodes[] = {
    {12000000, 0x80},
    {24000000, 0x90},
    {30000000, 0xA0},
    {40000000, 0xD0},
    {48000000, 0xB0},
    {60000000, 0xC0},
};

// Largest block the read-speed measurement reads from chip RAM.
constexpr uint32_t kReadSpeedMaxBytes = 102400;

}  // namespace gl841
