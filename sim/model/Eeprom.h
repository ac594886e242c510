// The identity EEPROM: a 3-wire serial device of 64 words of 16 bits (Microwire command set:
// start bit, 2-bit opcode, 6-bit address, data most significant bit first). It sees only the
// levels of its four lines; the controller's GPIO pins drive them.
#pragma once

#include <array>
#include <cstdint>

namespace quarnsim {

class Eeprom {
public:
    static constexpr int kWords = 64;

    Eeprom();

    uint16_t Word(int address) const { return words_[address & (kWords - 1)]; }
    void SetWord(int address, uint16_t value) { words_[address & (kWords - 1)] = value; }

    // Line levels after a pin change; edges are found against the previous levels.
    void Drive(bool chipSelect, bool clock, bool dataIn);
    // Level of the data-out line (the line floats high while the EEPROM does not drive it).
    bool DataOut() const { return dataOut_; }

    // Counters for tests: clock pulses seen with chip select high, words read.
    uint32_t ClockPulses() const { return clockPulses_; }
    uint32_t WordsRead() const { return wordsRead_; }

    // A power cycle of the bus: the command state and write enable are lost, the words kept.
    void Reset();

private:
    enum class State { Idle, Command, Reading, WriteData, WriteAllData };
    void Decode();
    void Program(int address, uint16_t value);

    std::array<uint16_t, kWords> words_{};
    State state_ = State::Idle;
    bool cs_ = false, sk_ = false;
    bool dataOut_ = true;
    bool writeEnabled_ = false;
    uint32_t shift_ = 0;
    int count_ = 0;
    int address_ = 0;
    int bitIndex_ = 0;
    uint32_t clockPulses_ = 0;
    uint32_t wordsRead_ = 0;
};

}  // namespace quarnsim
