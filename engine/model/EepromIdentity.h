// The identity EEPROM: 64 words of 16 bits on four GPIO pins of the controller, read by
// driving the pins one transfer at a time. Nothing ever writes it.
#pragma once

#include <cstdint>

namespace eeprom {

// Words the model reads.
constexpr uint8_t kVendorIdWord = 0;
constexpr uint8_t kProductIdWord = 1;
constexpr uint8_t kWord4 = 4;
constexpr uint8_t kDateCodeHighWord = 6;
constexpr uint8_t kDateCodeLowWord = 7;
constexpr uint8_t kLastAddress = 63;

// Controller GPIO pins of the bus.
constexpr uint8_t kDataFromEepromPin = 3;
constexpr uint8_t kDataToEepromPin = 4;
constexpr uint8_t kClockPin = 5;
constexpr uint8_t kChipSelectPin = 6;  // active high

// Start bit and read opcode 10, sent before the address.
constexpr uint8_t kReadCommandBits[] = {1, 1, 0};
constexpr int kAddressBits = 6;
constexpr int kDataBits = 16;

// The four bytes of words 6 and 7, low byte first: 0x0520, 0x2110 give 0x20051021.
constexpr uint32_t DateCodeFromWords(uint16_t word6, uint16_t word7)
{
    return (uint32_t(word6 & 0xFF) << 24) | (uint32_t(word6 >> 8) << 16) | (uint32_t(word7 & 0xFF) << 8) |
           uint32_t(word7 >> 8);
}

}  // namespace eeprom
