// An in-process DevicePort that records every call and answers like a small GL841: a register
// file behind select (0x83, 1 byte) and read (0x84), pairs written into it, a USB mode byte,
// and a bulk-in stream of counting bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/port/DevicePort.h"

// Stands in for a scanner port in memory, so register and bulk protocols can be checked without a
// device. A data-moving call passes the open check, then Step and its hook, then acts on the
// register array or the byte stream, and last appends a Transfer to the log; a closed port or a
// throwing hook therefore leaves no entry. Lock and Unlock are logged before their result is
// decided, so refused attempts show up too. Tests set the public switches, run the code under
// test, then read the log and lockDepth.
struct Transfer {
    enum Kind { WriteRegs, ReadRegs, ReadData, WriteData, Lock, Unlock };

    Transfer(Kind k, uint32_t v = 0, uint32_t i = 0) : kind(k), value(v), index(i) {}

    Kind kind;
    uint32_t value;
    uint32_t index;
    std::vector<uint8_t> bytes;  // what was sent, or what was handed back
    uint32_t length = 0;
};

class FakePort : public DevicePort {
public:
    bool open = true;
    bool lockResult = true;
    bool unlockResult = true;
    uint8_t usbMode = 0x00;
    uint8_t registers[256] = {};
    // Short bulk reads: a ReadData of n bytes hands back only shortBy fewer.
    uint32_t shortBy = 0;
    // Called before each data-moving call with its number (from 0); may throw.
    std::function<void(size_t)> beforeTransfer;

    std::vector<Transfer> log;
    // A refused Lock or Unlock leaves this as it was, so a value above 0 after a call means a lock
    // is still held.
    int lockDepth = 0;

    size_t Count(Transfer::Kind kind) const
    {
        size_t n = 0;
        for (const Transfer& t : log)
            n += t.kind == kind;
        return n;
    }
    // The data-moving calls only, without Lock and Unlock.
    std::vector<Transfer> Transfers() const
    {
        std::vector<Transfer> out;
        for (const Transfer& t : log) {
            if (t.kind != Transfer::Lock && t.kind != Transfer::Unlock)
                out.push_back(t);
        }
        return out;
    }
    // Empties only the log: step numbers, the selected register and the stream position carry on
    // across it.
    void Clear() { log.clear(); }

    bool Open(const std::vector<DeviceID>&, int32_t* index) override
    {
        if (index)
            *index = 0;
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() override { return open; }
    uint16_t GetVendorID() override { return 0x04a7; }
    uint16_t GetProductID() override { return 0x0001; }

    bool Lock() override
    {
        log.push_back(Transfer(Transfer::Lock));
        if (!open || !lockResult)
            return false;
        ++lockDepth;
        return true;
    }
    bool Unlock() override
    {
        log.push_back(Transfer(Transfer::Unlock));
        if (!unlockResult || lockDepth == 0)
            return false;
        --lockDepth;
        return true;
    }

    bool ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred) override
    {
        if (!open)
            return false;
        Step();
        // With shortBy 2 a 0x1000-byte read delivers 0xFFE bytes and still returns true; a shortBy
        // at or above length delivers 0 instead of wrapping. The log entry keeps the requested
        // length.
        const uint32_t n = length > shortBy ? length - shortBy : 0;
        for (uint32_t i = 0; i < n; ++i)
            buffer[i] = static_cast<uint8_t>(streamPos_++);
        if (transferred)
            *transferred = n;
        Transfer t(Transfer::ReadData);
        t.length = length;
        log.push_back(t);
        return true;
    }
    bool WriteData(const uint8_t* buffer, uint32_t length) override
    {
        if (!open)
            return false;
        Step();
        Transfer t(Transfer::WriteData);
        t.bytes.assign(buffer, buffer + length);
        t.length = length;
        log.push_back(t);
        return true;
    }
    bool ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) override
    {
        if (!open)
            return false;
        Step();
        // The selected register is repeated for the whole length, with no stepping to the next
        // address.
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = value == 0x8e ? usbMode : value == 0x84 ? registers[selected_] : 0;
        if (transferred)
            *transferred = length;
        Transfer t(Transfer::ReadRegs, value, index);
        t.bytes.assign(buffer, buffer + length);
        t.length = length;
        log.push_back(t);
        return true;
    }
    bool WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length) override
    {
        if (!open)
            return false;
        Step();
        // A single byte only selects what the next 0x84 read returns. Longer buffers are
        // address/value pairs: {0x25, 0x01, 0x26, 0x23} stores 0x01 in 0x25 and 0x23 in 0x26, and
        // an odd last byte is ignored.
        if (value == 0x83 && length == 1)
            selected_ = buffer[0];
        else if (value == 0x83) {
            for (uint32_t i = 0; i + 1 < length; i += 2)
                registers[buffer[i]] = buffer[i + 1];
        }
        Transfer t(Transfer::WriteRegs, value, index);
        t.bytes.assign(buffer, buffer + length);
        t.length = length;
        log.push_back(t);
        return true;
    }

    bool GetDeviceDescriptor(uint16_t*, uint16_t*, uint16_t*) override { return false; }
    bool GetChannelInfo(uint32_t*, uint32_t*, uint32_t*) override { return false; }
    bool ResetPipes() override
    {
        ++resets;
        return true;
    }
    bool GetDeviceValue(const std::string&, int32_t*) override { return false; }
    bool SetDeviceValue(const std::string&, int32_t) override { return false; }

    int resets = 0;

private:
    void Step()
    {
        // Advances before the hook runs, so a call that throws still uses up its number.
        const size_t n = steps_++;
        if (beforeTransfer)
            beforeTransfer(n);
    }

    uint8_t selected_ = 0;
    // Runs on across reads and wraps from 255 to 0, so byte k of the stream is k modulo 256
    // however the reads are split.
    uint8_t streamPos_ = 0;
    size_t steps_ = 0;
};
