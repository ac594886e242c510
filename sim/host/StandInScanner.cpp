// A tiny stand-in for the device model, so the host can be proved end to end without it:
// a register file behind select/read, the EEPROM on its GPIO lines, bulk reads of a counting
// pattern after a buffer header, the button on the event channel and the fault kinds.
#include "sim/host/HostedScanner.h"

#include <algorithm>
#include <cstring>

namespace quarnhost {
namespace {

using quarnsim::ChannelInfo;
using quarnsim::DeviceDescriptor;
using quarnsim::Outcome;
using quarnsim::TransferLog;

// Pin n sits at bit n - 1 of this register, so pin 3 has mask 0x04 and pin 6 has mask 0x20.
constexpr uint8_t kGpioData = 0x6d;   // pins 1-8
constexpr uint8_t kPinDataOut = 1u << 2;   // pin 3: EEPROM to host
constexpr uint8_t kPinDataIn = 1u << 3;    // pin 4: host to EEPROM
constexpr uint8_t kPinClock = 1u << 4;     // pin 5
constexpr uint8_t kPinSelect = 1u << 5;    // pin 6

// One object is both the steering and the USB face, so steering calls change the very fields the
// transfers read. It takes no lock; callers on several threads must take turns.
class StandInScanner final : public HostedScanner, public quarnsim::UsbFace {
public:
    // The plain fields have no initialisers, so Reset gives them their first values; a new field
    // must be set there too.
    StandInScanner() { Reset(nullptr); }

    quarnsim::UsbFace& Usb() override { return *this; }

    // UsbFace
    Outcome WriteRegisters(uint32_t value, uint32_t index, const uint8_t* data, uint32_t length) override {
        if (!present_) return Outcome::Gone;
        // Faults come before the counter and the decoding, so a faulted transfer is not logged and
        // changes no register.
        if (auto fault = RegisterFault()) return *fault;
        ++log_.registerWrites;
        if (value == 0x83 && length == 1) {
            selected_ = data[0];
            return Outcome::Ok;
        }
        if (value == 0x83 && length >= 2 && length <= 6 && length % 2 == 0) {
            // Pairs are applied in order, each through SetRegister, so one 6-byte write can set
            // the clock low, high and low again and the EEPROM still sees the edge.
            for (uint32_t i = 0; i < length; i += 2) SetRegister(data[i], data[i + 1]);
            return Outcome::Ok;
        }
        if (value == 0x82 && length == 8) {
            uint32_t n;
            // The byte count starts at offset 4 and is taken in the host machine's byte order;
            // memcpy avoids an unaligned load. A new header replaces what was left of the old
            // count instead of adding to it.
            std::memcpy(&n, data + 4, 4);
            if (data[0] == 0) armedRead_ = n; else armedWrite_ = n;
            return Outcome::Ok;
        }
        if (value == 0x8c && index == 0x10 && length == 1) return Outcome::Ok;
        ++log_.refused;
        return Outcome::Stall;
    }

    Outcome ReadRegisters(uint32_t value, uint32_t index, uint8_t* data, uint32_t length,
                          uint32_t* transferred) override {
        *transferred = 0;
        if (!present_) return Outcome::Gone;
        if (auto fault = RegisterFault()) return *fault;
        ++log_.registerReads;
        if (value == 0x84 && length == 1) {
            // The selection survives the read, so a host can poll one register without selecting
            // it again.
            data[0] = ReadRegister(selected_);
            *transferred = 1;
            return Outcome::Ok;
        }
        if (value == 0x8e && length == 1) {
            data[0] = 0x00;
            *transferred = 1;
            return Outcome::Ok;
        }
        ++log_.refused;
        return Outcome::Stall;
    }

    Outcome BulkRead(uint8_t* data, uint32_t length, uint32_t* transferred) override {
        *transferred = 0;
        if (!present_) return Outcome::Gone;
        if (TakeFault(vanishLeft_)) { present_ = false; return Outcome::Gone; }
        // A hang leaves armedRead_ as it was, so the same chunk can still be read once the fault
        // count runs out.
        if (TakeFault(bulkHangLeft_)) return Outcome::NeverCompletes;
        if (armedRead_ == 0) { ++log_.refused; return Outcome::Stall; }
        uint32_t n = std::min(length, armedRead_);
        // Only the delivered part is halved; the armed count below still drops by the full
        // request. With 512 armed and 512 asked, 256 bytes arrive, nothing stays armed and the
        // next read stalls.
        if (TakeFault(bulkShortLeft_)) n /= 2;
        // The pattern wraps from 255 to 0 and runs on across reads and headers until Reset, so a
        // gap or repeat in the received data shows.
        for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(produced_++);
        armedRead_ -= std::min(length, armedRead_);
        *transferred = n;
        ++log_.bulkReads;
        log_.bulkBytesIn += n;
        return Outcome::Ok;
    }

    Outcome BulkWrite(const uint8_t* data, uint32_t length, uint32_t* transferred) override {
        *transferred = 0;
        if (!present_) return Outcome::Gone;
        if (armedWrite_ == 0) { ++log_.refused; return Outcome::Stall; }
        // The data itself is dropped; only its length counts against the armed size. Injected
        // faults are not consulted here.
        uint32_t n = std::min(length, armedWrite_);
        armedWrite_ -= n;
        *transferred = n;
        ++log_.bulkWrites;
        log_.bulkBytesOut += n;
        return Outcome::Ok;
    }

    Outcome GetDescriptor(DeviceDescriptor* descriptor) override {
        if (!present_) return Outcome::Gone;
        *descriptor = {eeprom_[0], eeprom_[1], 0x0100, 0x0409};
        return Outcome::Ok;
    }

    ChannelInfo GetChannelInfo() const override { return {1, 0, 0}; }

    bool TakeInterrupt(uint8_t* byte) override {
        // Bytes queued before an unplug are kept, and come out oldest first after Plug.
        if (!present_ || interrupts_.empty()) return false;
        *byte = interrupts_.front();
        interrupts_.erase(interrupts_.begin());
        return true;
    }

    bool IsPresent() const override { return present_; }
    TransferLog GetLog() const override { return log_; }
    void ResetLog() override { log_ = {}; }

    // Steering
    bool InsertPageFile(const std::vector<uint8_t>& bytes, std::string* error) override {
        if (bytes.size() < 2 || bytes[0] != 'P') { *error = "not a page image"; return false; }
        return Insert();
    }
    bool InsertBuiltinPage(const std::string& name, std::string* error) override { return Insert(); }
    bool RemovePage(std::string*) override { paper_ = false; return true; }
    // Interrupt byte: bit 0 the paper sensor, bit 1 the button.
    bool PressButton(std::string*) override {
        // Gives 0x03 with a sheet in and 0x02 without.
        interrupts_.push_back(static_cast<uint8_t>(0x02 | (paper_ ? 0x01 : 0)));
        return true;
    }
    // Only presence changes: registers, armed counts and the EEPROM's shift state are still there
    // after Plug. Plug also brings back a device that the vanish fault took away.
    void Unplug() override { present_ = false; }
    void Plug() override { present_ = true; }
    bool SetEeprom(const std::string& key, const std::string& value, std::string* error) override {
        unsigned long v = std::strtoul(value.c_str(), nullptr, 0);
        // Words 0 and 1 are what GetDescriptor reports, so a change shows there at once as well as
        // in a serial read.
        if (key == "vendor") eeprom_[0] = static_cast<uint16_t>(v);
        else if (key == "product") eeprom_[1] = static_cast<uint16_t>(v);
        else { *error = "unknown EEPROM key " + key; return false; }
        return true;
    }
    bool SetPaced(bool, std::string*) override { return true; }
    bool InjectFault(const std::string& kind, uint32_t count, std::string* error) override {
        // The count replaces any remainder for that kind, and 0 switches it off.
        if (kind == "register-fail") registerFailLeft_ = count;
        else if (kind == "register-timeout") registerHangLeft_ = count;
        else if (kind == "bulk-short") bulkShortLeft_ = count;
        else if (kind == "bulk-hang") bulkHangLeft_ = count;
        else if (kind == "vanish") vanishLeft_ = count;
        else { *error = "the stand-in has no fault " + kind; return false; }
        return true;
    }
    bool ClearFaults(std::string*) override {
        registerFailLeft_ = registerHangLeft_ = bulkShortLeft_ = bulkHangLeft_ = vanishLeft_ = 0;
        return true;
    }
    // The error argument must stay unused here, because the constructor passes null.
    bool Reset(std::string*) override {
        std::memset(registers_, 0, sizeof registers_);
        selected_ = 0;
        std::fill(std::begin(eeprom_), std::end(eeprom_), 0xFFFF);
        eeprom_[0] = 0x4F3D;
        eeprom_[1] = 0x7C2A;
        eeprom_[4] = 0x0001;
        eeprom_[6] = 0x0520;
        eeprom_[7] = 0x2110;
        bitCount_ = 0;
        shift_ = 0;
        dataOut_ = false;
        armedRead_ = armedWrite_ = 0;
        produced_ = 0;
        present_ = true;
        paper_ = false;
        interrupts_.clear();
        ClearFaults(nullptr);
        log_ = {};
        return true;
    }
    std::string Status() override {
        return std::string("model stand-in\npresent ") + (present_ ? "1" : "0") + "\npaper " + (paper_ ? "1" : "0") + "\n";
    }

private:
    bool Insert() {
        paper_ = true;
        // Each insertion queues a paper byte, even with a sheet already in; RemovePage queues
        // none.
        interrupts_.push_back(0x01);
        return true;
    }

    // Uses up one count per hit: a count of 2 fails the next two checks, then lets transfers
    // through.
    static bool TakeFault(uint32_t& left) {
        if (left == 0) return false;
        --left;
        return true;
    }

    // Null means no fault; the statics give the returned pointer something lasting to refer to. At
    // most one count is used per transfer, vanish first, and that count is shared with BulkRead.
    const Outcome* RegisterFault() {
        static const Outcome stall = Outcome::Stall, hang = Outcome::NeverCompletes, gone = Outcome::Gone;
        if (TakeFault(vanishLeft_)) { present_ = false; return &gone; }
        if (TakeFault(registerFailLeft_)) return &stall;
        if (TakeFault(registerHangLeft_)) return &hang;
        return nullptr;
    }

    uint8_t ReadRegister(uint8_t reg) const {
        uint8_t v = registers_[reg];
        // The EEPROM's level is laid over the stored value on reading only, so registers_ keeps
        // what the host last wrote.
        if (reg == kGpioData) v = static_cast<uint8_t>((v & ~kPinDataOut) | (dataOut_ ? kPinDataOut : 0));
        return v;
    }

    void SetRegister(uint8_t reg, uint8_t value) {
        // The previous value is needed to tell a rising clock from one that was already high.
        uint8_t old = registers_[reg];
        registers_[reg] = value;
        if (reg == kGpioData) Eeprom(old, value);
    }

    // 3-wire read cycle: start bit and opcode 10, six address bits, then sixteen data bits,
    // each shifted on a rising clock while chip select is high.
    void Eeprom(uint8_t old, uint8_t now) {
        // Dropping select is the only way, short of Reset, to begin another command.
        if (!(now & kPinSelect)) { bitCount_ = 0; shift_ = 0; dataOut_ = false; return; }
        bool rising = (now & kPinClock) && !(old & kPinClock);
        if (!rising) return;
        if (bitCount_ < 9) {
            shift_ = (shift_ << 1) | ((now & kPinDataIn) ? 1u : 0u);
            ++bitCount_;
            // Reading word 5 sends 1 10 000101, or 0x185: shifted right by 6 it is 6, and its low
            // six bits are 5. The first clocked bit must be the start bit. A count of 100 fails
            // both range checks, so further clocks do nothing.
            if (bitCount_ == 9 && (shift_ >> 6) != 0x6) bitCount_ = 100;   // not a read: ignore the rest
            return;
        }
        if (bitCount_ < 25) {
            uint16_t word = eeprom_[shift_ & 0x3f];
            // Count 9 puts out bit 15 and count 24 bit 0; after that the line holds its last
            // level.
            dataOut_ = (word >> (15 - (bitCount_ - 9))) & 1;
            ++bitCount_;
        }
    }

    uint8_t registers_[256];
    uint8_t selected_;
    uint16_t eeprom_[64];
    uint32_t bitCount_;
    uint32_t shift_;
    bool dataOut_;
    uint32_t armedRead_, armedWrite_;
    uint32_t produced_;
    bool present_;
    bool paper_;
    std::vector<uint8_t> interrupts_;
    uint32_t registerFailLeft_, registerHangLeft_, bulkShortLeft_, bulkHangLeft_, vanishLeft_;
    TransferLog log_;
};

}  // namespace

// The unit number is ignored, so every unit has the same identity. The adapter for the full model
// defines this same function, so a build links one or the other.
std::unique_ptr<HostedScanner> MakeHostedScanner(int) { return std::make_unique<StandInScanner>(); }

}  // namespace quarnhost
