/*
 * Keeps a shadow copy of the chip's registers and turns field, register, memory and image requests
 * into USB control and bulk transfers. Setters merge bits into the shadow and either write at once
 * or mark the byte dirty for FlushDirtyRegisters. Register reads and writes take the port lock
 * themselves, while the single-transfer helpers, ReadValidWords and BulkReadData without takeLock
 * rely on the caller holding it. Chip memory transfers need SetupUsbPacket to have run on an open
 * port first, because their chunking depends on packetSize_.
 */
#include "engine/gl841/GL841Registers.h"

#include <algorithm>
#include <cstring>

#include "core/port/DevicePort.h"
#include "core/port/PortLocker.h"

using namespace gl841;

namespace {

// A field's mask over the big-endian byte string that ends at its register.
uint32_t FieldMask(const FieldDescriptor& d)
{
    // Shifting a 32-bit value by 32 is undefined in C++, so a full-width field gets its mask
    // directly. Width 10 at lsb 2 gives 0x3FF << 2 = 0xFFC.
    return ((d.width >= 32 ? 0xFFFFFFFFu : ((1u << d.width) - 1u)) << d.lsb);
}

// How many register bytes a field covers (at most three), counted from its register down.
int FieldBytes(const FieldDescriptor& d)
{
    const uint32_t mask = FieldMask(d);
    int n = 0;
    // Stops once no mask bits remain: 0xFFC needs two bytes, the field's register and the one
    // below it. The d.reg test keeps the callers' reg - k from dropping under register 0.
    while (n < 3 && (mask >> (8 * n)) != 0 && d.reg >= n)
        ++n;
    return n;
}

}  // namespace

// A packet size of 0 makes TransferChipMemory refuse data until SetupUsbPacket has run. The
// starting clock has an entry in kClockCodes, so SetClock works without a prior SetCurrentClock.
GL841Registers::GL841Registers(DevicePort& port)
    : port_(port), shadow_(), packetSize_(0), currentClock_(30000000)
{
}

uint8_t GL841Registers::ShadowValue(uint8_t reg) const
{
    return reg < kRegisterCount ? shadow_[reg].value : 0;
}

bool GL841Registers::IsDirty(uint8_t reg) const
{
    return reg < kRegisterCount && shadow_[reg].dirty != 0;
}

void GL841Registers::SetDirty(uint8_t reg, bool dirty)
{
    if (reg < kRegisterCount)
        shadow_[reg].dirty = dirty ? 1 : 0;
}

void GL841Registers::ClearShadow()
{
    for (ShadowEntry& entry : shadow_)
        entry = ShadowEntry{0, 0};
}

void GL841Registers::ClearDirtyMarks()
{
    // Pending changes are dropped, not sent: the values stay in the shadow, but the next flush
    // skips them.
    for (ShadowEntry& entry : shadow_)
        entry.dirty = 0;
}

bool GL841Registers::SelectRegister(uint8_t reg)
{
    return port_.WriteRegisters(kControlRegister, 0, &reg, 1);
}

bool GL841Registers::ReadSelected(uint8_t* value)
{
    uint32_t transferred = 0;
    return port_.ReadRegisters(kControlReadRegister, 0, value, 1, &transferred);
}

bool GL841Registers::SendHeader(uint8_t direction, uint32_t length)
{
    const uint8_t header[kHeaderSize] = {
        direction, 0x00, 0x82, 0x00,
        static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24),
    };
    return port_.WriteRegisters(kControlBufferHeader, 0, header, sizeof(header));
}

bool GL841Registers::SendPairGroup(const RegisterPair* pairs, size_t count)
{
    // Room for three pairs only, so count must not exceed kPairsPerTransfer; both callers cap it
    // with std::min.
    uint8_t bytes[2 * kPairsPerTransfer] = {};
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = pairs[i].reg;
        bytes[2 * i + 1] = pairs[i].value;
    }
    if (!port_.WriteRegisters(kControlRegister, 0, bytes, static_cast<uint32_t>(2 * count)))
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (pairs[i].reg < kRegisterCount)
            shadow_[pairs[i].reg].value = pairs[i].value;
    }
    return true;
}

bool GL841Registers::ReadRegister(uint8_t reg)
{
    if (reg >= kRegisterCount || !port_.IsOpen())
        return false;
    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    const bool read = ReadRegisterHeld(reg);
    return locker.Unlock() && read;
}

bool GL841Registers::ReadRegisterHeld(uint8_t reg)
{
    if (reg >= kRegisterCount)
        return false;
    uint8_t value = 0;
    const bool read = SelectRegister(reg) && ReadSelected(&value);
    if (read)
        shadow_[reg].value = value;
    return read;
}

uint32_t GL841Registers::GetField(GL841Field field, bool refresh)
{
    const FieldDescriptor* d = GetFieldDescriptor(field);
    if (!d)
        return 0;
    const uint32_t mask = FieldMask(*d);
    const int bytes = FieldBytes(*d);
    uint32_t accumulated = 0;
    for (int k = 0; k < bytes; ++k) {
        const uint8_t reg = static_cast<uint8_t>(d->reg - k);
        // A failed read is not reported; the byte then comes from the shadow as it stood.
        if (refresh && port_.IsOpen())
            ReadRegister(reg);
        accumulated |= (static_cast<uint32_t>(shadow_[reg].value) << (8 * k)) & mask;
    }
    return accumulated >> d->lsb;
}

void GL841Registers::SetField(GL841Field field, uint32_t value, bool atOnce)
{
    const FieldDescriptor* d = GetFieldDescriptor(field);
    if (!d)
        return;
    const uint32_t mask = FieldMask(*d);
    // The mask cuts off bits of value beyond the field's width, which protects neighbouring
    // fields. With width 10 and lsb 2, value 0x155 becomes 0x554: the field's register receives
    // 0x54 under mask 0xFC, the one below it 0x05 under 0x0F.
    const uint32_t shifted = (value << d->lsb) & mask;
    const int bytes = FieldBytes(*d);
    // Least significant byte first: a wide field written at once goes out high address first.
    for (int k = 0; k < bytes; ++k) {
        const uint8_t reg = static_cast<uint8_t>(d->reg - k);
        const uint8_t byteMask = static_cast<uint8_t>(mask >> (8 * k));
        const uint8_t newBits = static_cast<uint8_t>(shifted >> (8 * k));
        // The other bits come from the shadow, not the device, so a stale shadow would write old
        // values back. A register holding 0xA2 that receives 0x05 under mask 0x0F becomes 0xA5.
        const uint8_t merged = static_cast<uint8_t>((shadow_[reg].value & ~byteMask) | newBits);
        shadow_[reg].value = merged;
        if (atOnce)
            WriteRegister(reg, merged);
        else
            shadow_[reg].dirty = 1;
    }
}

void GL841Registers::SetRegister(uint8_t reg, uint8_t value, bool atOnce)
{
    if (reg >= kRegisterCount)
        return;
    shadow_[reg].value = value;
    if (atOnce)
        WriteRegister(reg, value);
    else
        shadow_[reg].dirty = 1;
}

bool GL841Registers::WriteRegister(uint8_t reg, uint8_t value)
{
    if (!port_.IsOpen())
        return false;
    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    const uint8_t pair[2] = {reg, value};
    const bool sent = port_.WriteRegisters(kControlRegister, 0, pair, sizeof(pair));
    if (!locker.Unlock())
        return false;
    if (sent && reg < kRegisterCount)
        shadow_[reg].value = value;
    return sent;
}

bool GL841Registers::WriteRegisterPairs(const std::vector<RegisterPair>& pairs)
{
    if (!port_.IsOpen())
        return false;
    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    for (size_t i = 0; i < pairs.size(); i += kPairsPerTransfer)
        SendPairGroup(&pairs[i], std::min(kPairsPerTransfer, pairs.size() - i));
    return locker.Unlock();
}

bool GL841Registers::FlushDirtyRegisters()
{
    std::vector<RegisterPair> pairs;
    for (size_t reg = 0; reg < kRegisterCount; ++reg) {
        if (shadow_[reg].dirty)
            pairs.push_back({static_cast<uint8_t>(reg), shadow_[reg].value});
    }
    if (pairs.empty())
        return true;
    if (!port_.IsOpen())
        return false;
    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    // A mark goes only once its register went out; a transfer error leaves the rest marked.
    bool allSent = true;
    for (size_t i = 0; i < pairs.size(); i += kPairsPerTransfer) {
        const size_t count = std::min(kPairsPerTransfer, pairs.size() - i);
        if (!SendPairGroup(&pairs[i], count)) {
            allSent = false;
            // Later groups are still tried after a failure. With seven dirty registers sent as 3,
            // 3 and 1, a failure of the second group leaves just its three marked.
            continue;
        }
        for (size_t j = i; j < i + count; ++j)
            shadow_[pairs[j].reg].dirty = 0;
    }
    return locker.Unlock() && allSent;
}

bool GL841Registers::TransferChipMemory(bool write, bool ram, uint32_t address, uint8_t* buffer, uint32_t length)
{
    if (ram)
        SetField(GL841Field::RAMADDR, address >> 4, true);
    else
        SetField(GL841Field::GMMADDR, address, true);

    const uint8_t dataPort = ram ? (write ? kRamWritePort : kRamReadPort)
                                 : (write ? kGammaWritePort : kGammaReadPort);

    if (!write && port_.IsOpen()) {
        // The chip wants its read port selected and read once before the stream.
        PortLocker locker(&port_);
        if (locker.Lock()) {
            uint8_t discarded = 0;
            if (SelectRegister(dataPort))
                ReadSelected(&discarded);
            locker.Unlock();
        }
    }

    // Without a packet size there is no whole-packet chunking (and the loop would not end).
    if (length > 0 && (packetSize_ == 0 || !buffer))
        return false;

    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    bool complete = SelectRegister(dataPort);
    uint32_t done = 0;
    while (complete && done < length) {
        // Full 0xF000 chunks go first, then as many whole packets as fit, then one padded packet.
        // With 512-byte packets, 62440 bytes travel as 61440, 512 and a final 488 inside a
        // 512-byte packet.
        const uint32_t remaining = length - done;
        uint32_t chunk;
        bool viaTail = false;
        if (remaining >= kBulkChunk)
            chunk = kBulkChunk;
        else if (remaining >= packetSize_)
            chunk = remaining - remaining % packetSize_;
        else {
            // The header announces a whole packet although fewer bytes are wanted, so tail_ must
            // be packetSize_ long; SetupUsbPacket sets both together.
            chunk = packetSize_;
            viaTail = true;
        }
        if (!SendHeader(write ? kHeaderToChip : kHeaderFromChip, chunk)) {
            complete = false;
            break;
        }
        if (viaTail) {
            if (write) {
                // The tail buffer is reused, and zeroing it keeps bytes of an earlier transfer out
                // of the padding.
                std::fill(tail_.begin(), tail_.end(), 0);
                std::memcpy(tail_.data(), buffer + done, remaining);
                complete = port_.WriteData(tail_.data(), chunk);
            } else {
                complete = port_.ReadData(tail_.data(), chunk, nullptr);
                // Copying the whole packet would run past the end of the caller's buffer.
                if (complete)
                    std::memcpy(buffer + done, tail_.data(), remaining);
            }
            done = length;
        } else {
            complete = write ? port_.WriteData(buffer + done, chunk) : port_.ReadData(buffer + done, chunk, nullptr);
            done += chunk;
        }
    }
    return locker.Unlock() && complete;
}

bool GL841Registers::BulkReadData(uint8_t* buffer, uint32_t length, bool takeLock)
{
    if (length > 0 && !buffer)
        return false;
    PortLocker locker(&port_);
    // Without takeLock the locker stays unused, and the caller must already hold the lock on an
    // open port.
    if (takeLock && (!port_.IsOpen() || !locker.Lock()))
        return false;

    bool ok = SelectRegister(kRamReadPort);
    uint32_t done = 0;
    while (ok && done < length) {
        const uint32_t chunk = std::min(length - done, kBulkChunk);
        ok = SendHeader(kHeaderFromChip, chunk);
        if (!ok)
            break;
        uint32_t transferred = 0;
        ok = port_.ReadData(buffer + done, chunk, &transferred);
        if (ok && transferred != chunk)
            throw DeviceIOException("", 256);
        done += chunk;
    }
    if (!takeLock)
        return ok;
    return locker.Unlock() && ok;
}

uint32_t GL841Registers::ReadValidWords()
{
    uint32_t bytes[3] = {0, 0, 0};
    // Reads the count from its high byte to its low one; a byte that cannot be read counts as 0.
    // The shadow keeps all of 0x42, but only its low nibble enters the result: 0x12, 0x34, 0x56
    // give 0x23456.
    for (int i = 0; i < 3; ++i) {
        const uint8_t reg = kValidWordRegisters[i];
        if (!port_.IsOpen())
            continue;
        uint8_t value = 0;
        if (SelectRegister(reg) && ReadSelected(&value)) {
            shadow_[reg].value = value;
            bytes[i] = value;
        }
    }
    return ((bytes[0] & 0x0F) << 16) | (bytes[1] << 8) | bytes[2];
}

uint16_t GL841Registers::GetUsbPacketSize()
{
    if (!port_.IsOpen())
        return 0;
    PortLocker locker(&port_);
    // 512 is also the answer when the lock is not taken or the mode read fails.
    if (!locker.Lock())
        return 512;
    uint8_t mode = 0;
    uint32_t transferred = 0;
    const bool read = port_.ReadRegisters(kControlUsbMode, 0, &mode, 1, &transferred);
    locker.Unlock();
    return (read && (mode & kUsbModeFullSpeed)) ? 64 : 512;
}

void GL841Registers::SetupUsbPacket()
{
    // On a closed port this leaves the size at 0 and tail_ empty, so it has to be called again
    // once the port is open.
    packetSize_ = GetUsbPacketSize();
    tail_.assign(packetSize_, 0);
}

bool GL841Registers::SetClock()
{
    const ClockCode* clock = nullptr;
    for (const ClockCode& c : kClockCodes) {
        if (c.hertz == currentClock_)
            clock = &c;
    }
    if (!clock)
        return false;
    // On a closed port true means only that the clock has a code; nothing was sent.
    if (!port_.IsOpen())
        return true;
    PortLocker locker(&port_);
    if (!locker.Lock())
        return false;
    const uint8_t code = clock->code;
    const bool sent = port_.WriteRegisters(kControlClock, kClockIndex, &code, 1);
    return locker.Unlock() && sent;
}

bool GL841Registers::WriteAFERegister(uint16_t address, uint16_t value)
{
    return WriteAFERegisters({{address, value}});
}

bool GL841Registers::WriteAFERegisters(const std::vector<AfeRegisterWrite>& writes)
{
    std::vector<RegisterPair> pairs;
    pairs.reserve(3 * writes.size());
    for (const AfeRegisterWrite& w : writes) {
        // Three pairs fill one transfer of WriteRegisterPairs exactly, so the address and both
        // data bytes travel together. Value 0x1234 goes as 0x12 to 0x3a, then 0x34 to 0x3b; only
        // the low 8 bits of the address are sent.
        pairs.push_back({kAfeAddressRegister, static_cast<uint8_t>(w.address)});
        pairs.push_back({kAfeDataHighRegister, static_cast<uint8_t>(w.value >> 8)});
        pairs.push_back({kAfeDataLowRegister, static_cast<uint8_t>(w.value)});
    }
    return WriteRegisterPairs(pairs);
}

void GL841Registers::ResetPipe()
{
    port_.ResetPipes();
}
