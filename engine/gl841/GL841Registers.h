// The GL841 controller's lowest layer: the register shadow with its dirty marks, field access,
// register writes and reads, chip memory, image data and the small status reads, all through
// a DevicePort and each transfer group under the port lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Controller.h"
#include "engine/gl841/GL841Field.h"
#include "engine/gl841/GL841Protocol.h"

class DevicePort;

struct RegisterPair {
    uint8_t reg;
    uint8_t value;
};

class GL841Registers {
public:
    explicit GL841Registers(DevicePort& port);
    virtual ~GL841Registers() = default;

    GL841Registers(const GL841Registers&) = delete;
    GL841Registers& operator=(const GL841Registers&) = delete;

    // Field access through the shadow. With refresh the field's bytes are read from the device
    // first; with atOnce each byte is written at once instead of being marked dirty.
    uint32_t GetField(GL841Field field, bool refresh = false);
    void SetField(GL841Field field, uint32_t value, bool atOnce = false);

    // A whole register through the shadow, as SetField does for a field.
    void SetRegister(uint8_t reg, uint8_t value, bool atOnce = false);

    // One register written at once; the shadow takes the value only on success.
    bool WriteRegister(uint8_t reg, uint8_t value);
    // Pairs in order under one lock, three per control transfer.
    bool WriteRegisterPairs(const std::vector<RegisterPair>& pairs);
    // Sends every dirty register in ascending order, three per transfer. A register keeps its
    // mark until it was sent, so a failed flush (closed port, lock not taken, transfer error)
    // leaves them for the next one; false unless all went out.
    bool FlushDirtyRegisters();
    // Select and read one register into the shadow under its own lock; false when not read.
    bool ReadRegister(uint8_t reg);

    // Chip RAM (ram) or gamma memory: address field, data port, whole-packet chunks.
    bool TransferChipMemory(bool write, bool ram, uint32_t address, uint8_t* buffer, uint32_t length);
    // Image data in chunks of at most 0xF000 bytes. A chunk that arrives short raises
    // DeviceIOException: bytes that never came must not pass on as image.
    bool BulkReadData(uint8_t* buffer, uint32_t length, bool takeLock);
    // 16-bit words waiting in the chip buffer; the caller holds the port lock.
    uint32_t ReadValidWords();
    // 64 or 512 from the USB mode byte; 0 on a closed port.
    uint16_t GetUsbPacketSize();
    // Reads the packet size and sizes the tail buffer of chip memory transfers to one packet.
    void SetupUsbPacket();
    uint16_t UsbPacketSize() const { return packetSize_; }

    // Sends the code of the current clock; false for a clock without a code.
    bool SetClock();
    uint32_t CurrentClock() const { return currentClock_; }
    void SetCurrentClock(uint32_t hertz) { currentClock_ = hertz; }

    // Front-end registers through 0x51/0x3a/0x3b, one control transfer each.
    bool WriteAFERegister(uint16_t address, uint16_t value);
    bool WriteAFERegisters(const std::vector<AfeRegisterWrite>& writes);

    // Times a chip RAM read of bytes (at most 102400).
    bool MeasureReadSpeed(uint32_t bytes, uint32_t& microseconds);
    void ResetPipe();

    // Shadow inspection.
    uint8_t ShadowValue(uint8_t reg) const;
    bool IsDirty(uint8_t reg) const;
    void SetDirty(uint8_t reg, bool dirty);
    // Every value and dirty mark to 0.
    void ClearShadow();
    void ClearDirtyMarks();

protected:
    struct ShadowEntry {
        uint8_t dirty;
        uint8_t value;
    };

    // Single transfers, for sequences that already hold the port lock.
    bool SelectRegister(uint8_t reg);
    bool ReadSelected(uint8_t* value);
    bool SendHeader(uint8_t direction, uint32_t length);
    // Select and read one register into the shadow; the caller holds the port lock.
    bool ReadRegisterHeld(uint8_t reg);

    DevicePort& port_;

private:
    bool SendPairGroup(const RegisterPair* pairs, size_t count);

    ShadowEntry shadow_[gl841::kRegisterCount];
    uint16_t packetSize_;
    std::vector<uint8_t> tail_;
    uint32_t currentClock_;
};
