/*
 * Turns line levels into EEPROM commands. Each rising clock under chip select moves a state
 * machine one step: a high bit starts a command, the next eight go to Decode, which acts at once
 * or sets up a state that shifts data. Serial changes go through Program and need an earlier
 * write-enable command; SetWord does not.
 */
#include "sim/model/Eeprom.h"

namespace quarnsim {

namespace {
// Opcodes after the start bit; opcode 00 takes its sub-command from the top address bits.
constexpr uint32_t kOpExtended = 0, kOpWrite = 1, kOpRead = 2, kOpErase = 3;
constexpr uint32_t kExtWriteDisable = 0, kExtWriteAll = 1, kExtEraseAll = 2, kExtWriteEnable = 3;
}  // namespace

Eeprom::Eeprom() { words_.fill(0xFFFF); }

void Eeprom::Reset() {
    state_ = State::Idle;
    cs_ = sk_ = false;
    dataOut_ = true;
    writeEnabled_ = false;
}

void Eeprom::Drive(bool chipSelect, bool clock, bool dataIn) {
    bool rising = clock && !sk_;
    // The clock level is kept even while select is low, so raising select with the clock already
    // high makes no false edge.
    sk_ = clock;
    if (!chipSelect) {
        cs_ = false;
        state_ = State::Idle;
        dataOut_ = true;
        return;
    }
    cs_ = true;
    if (!rising) return;
    ++clockPulses_;
    switch (state_) {
    case State::Idle:
        if (dataIn) {
            state_ = State::Command;
            shift_ = 0;
            count_ = 0;
        }
        break;
    case State::Command:
        shift_ = (shift_ << 1) | (dataIn ? 1u : 0u);
        if (++count_ == 8) Decode();
        break;
    case State::Reading:
        // Decode leaves the index at 16, so the first clock gives bit 15. After word 63 comes word
        // 0.
        if (bitIndex_ == 0) {  // sequential read runs on into the next word
            address_ = (address_ + 1) & (kWords - 1);
            bitIndex_ = 16;
        }
        --bitIndex_;
        dataOut_ = (words_[address_] >> bitIndex_) & 1;
        if (bitIndex_ == 0) ++wordsRead_;
        break;
    case State::WriteData:
    case State::WriteAllData:
        shift_ = (shift_ << 1) | (dataIn ? 1u : 0u);
        // Nothing is stored before the sixteenth bit; dropping select earlier leaves the words
        // unchanged.
        if (++count_ == 16) {
            if (state_ == State::WriteData) {
                Program(address_, uint16_t(shift_));
            } else {
                for (int a = 0; a < kWords; ++a) Program(a, uint16_t(shift_));
            }
            state_ = State::Idle;
            dataOut_ = true;  // ready at once
        }
        break;
    }
}

void Eeprom::Decode() {
    // For example, 0x85 is opcode 2, a read, at address 5.
    uint32_t op = (shift_ >> 6) & 3;
    address_ = int(shift_ & 0x3F);
    switch (op) {
    case kOpRead:
        state_ = State::Reading;
        bitIndex_ = 16;
        dataOut_ = false;  // the dummy zero before the data
        break;
    case kOpWrite:
        state_ = State::WriteData;
        shift_ = 0;
        count_ = 0;
        break;
    case kOpErase:
        Program(address_, 0xFFFF);
        state_ = State::Idle;
        break;
    case kOpExtended:
        // Address 0x30 gives 3, write enable; the low four bits are ignored.
        switch (address_ >> 4) {
        case kExtWriteEnable: writeEnabled_ = true; break;
        case kExtWriteDisable: writeEnabled_ = false; break;
        case kExtEraseAll:
            for (int a = 0; a < kWords; ++a) Program(a, 0xFFFF);
            break;
        case kExtWriteAll:
            state_ = State::WriteAllData;
            shift_ = 0;
            count_ = 0;
            return;
        }
        state_ = State::Idle;
        break;
    }
}

void Eeprom::Program(int address, uint16_t value) {
    if (writeEnabled_) words_[address & (kWords - 1)] = value;
}

}  // namespace quarnsim
