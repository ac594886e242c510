#include "sim/model/SimScanner.h"

#include "sim/model/Hardware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarnsim {

using namespace hw;

namespace {
constexpr size_t kMaxQueuedInterrupts = 32;
constexpr uint64_t kPressNs = 200000000;  // a press, paced

// WriteRegister() drops writes to these without an error, so a request containing one still
// succeeds.
bool IsReadOnly(uint8_t reg) {
    return reg == reg::kStatus || (reg >= reg::kValidWordHigh && reg <= reg::kValidWordLow) ||
           reg == reg::kScannedLinesHigh || reg == reg::kScannedLinesLow || reg == reg::kRamReadPort ||
           reg == reg::kGammaReadPort;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}
}  // namespace

SimScanner::SimScanner(uint32_t seed)
    : seed_(seed),
      ram_(kRamWords * 2),
      gamma_(kGammaWords * 2),
      sensor_(seed),
      chain_(sensor_, seed * 2654435761u + 1) {
    // GetDescriptor() reports words 0 and 1 as the device's first two identifiers, so these must
    // be set before a host asks.
    eeprom_.SetWord(0, kVendorId);
    eeprom_.SetWord(1, kProductId);
    eeprom_.SetWord(4, kDefaultWord4);
    // The key and value are fixed and accepted by SetEeprom(), so its error text is not looked at.
    std::string ignored;
    SetEeprom("date", kDefaultDateCode, &ignored);
    PowerUp();
}

SimScanner::~SimScanner() = default;

// --- request framing ---------------------------------------------------------------------------

bool SimScanner::Alive() {
    if (!present_) return false;
    // The count includes the failing request: with vanishIn_ at 3, two requests pass and the third
    // finds the device gone. Zero means no countdown is running.
    if (vanishIn_ > 0 && --vanishIn_ == 0) {
        present_ = false;  // gone in the middle of this request; it stays gone until plugged
        phase_ = Phase::Idle;
        return false;
    }
    return true;
}

// Counts a request the device itself rejects; stalls injected by RegisterFault() do not pass
// through here and stay out of log_.refused.
Outcome SimScanner::Refuse() {
    ++log_.refused;
    return Outcome::Stall;
}

Outcome SimScanner::WriteRegisters(uint32_t value, uint32_t index, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Alive()) return Outcome::Gone;
    ++log_.registerWrites;
    // An injected fault is taken after the request is logged but before it is looked at, so the
    // request is counted and has no effect.
    if (Outcome fault = RegisterFault(); fault != Outcome::Ok) return fault;
    Service();
    // A one-byte write only selects a register. It skips Invalidate() because reading a multi-byte
    // counter takes a select and a read for each byte, and the latched value has to last across
    // them.
    if (!(value == kValueRegister && length == 1)) Invalidate();
    // Null data passes here only with length 0, which each case below rejects before it touches
    // data.
    if (length > 0 && data == nullptr) return Refuse();

    switch (value) {
    case kValueRegister:
        if (index != 0) return Refuse();
        if (length == 1) {
            if (data[0] >= kRegisterCount) return Refuse();
            selected_ = data[0];
            return Outcome::Ok;
        }
        if (length == 0 || length % 2 != 0 || length > 2 * kMaxPairsPerWrite) return Refuse();
        // The addresses are all checked before the first pair is written, so a refused request
        // never leaves half of its pairs applied.
        for (uint32_t i = 0; i < length; i += 2) {
            if (data[i] >= kRegisterCount) return Refuse();
        }
        for (uint32_t i = 0; i < length; i += 2) WriteRegister(data[i], data[i + 1]);
        return Outcome::Ok;
    case kValueBufferHeader:
        // The header is a direction byte, three fixed bytes and a little-endian length. For
        // example 01 00 82 00 00 02 00 00 announces a write of 0x200 = 512 bytes.
        if (index != 0 || length != 8 || data[0] > 1 || data[1] != 0 || data[2] != 0x82 || data[3] != 0) {
            return Refuse();
        }
        header_.write = data[0] == 1;
        header_.remaining = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                            uint32_t(data[7]) << 24;
        // A length of zero is accepted but arms nothing, so a bulk request after it is refused. A
        // new header replaces what was left of the previous one.
        header_.armed = header_.remaining > 0;
        return Outcome::Ok;
    case kValueClock:
        if (index != kClockIndex || length != 1) return Refuse();
        // An unknown code is refused and leaves the current clock in place.
        for (const auto& c : kClocks) {
            if (c.code == data[0]) {
                clockHz_ = c.hertz;
                return Outcome::Ok;
            }
        }
        return Refuse();
    default:
        return Refuse();
    }
}

Outcome SimScanner::ReadRegisters(uint32_t value, uint32_t index, uint8_t* data, uint32_t length,
                                  uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared up front so that each failing path below reports zero bytes.
    if (transferred) *transferred = 0;
    if (!Alive()) return Outcome::Gone;
    ++log_.registerReads;
    if (Outcome fault = RegisterFault(); fault != Outcome::Ok) return fault;
    Service();
    // Only a read that lands on a counter byte keeps the latch; a read of another register in
    // between goes through Invalidate().
    bool counterRead = value == kValueReadRegister &&
                       ((selected_ >= reg::kValidWordHigh && selected_ <= reg::kValidWordLow) ||
                        selected_ == reg::kScannedLinesHigh || selected_ == reg::kScannedLinesLow);
    if (!counterRead) Invalidate();
    if (data == nullptr || length != 1 || index != 0) return Refuse();
    switch (value) {
    case kValueReadRegister:
        data[0] = ReadRegister(selected_);
        break;
    case kValueUsbMode:
        data[0] = fullSpeed_ ? kUsbModeFullSpeed : kUsbModeHighSpeed;
        break;
    default:
        return Refuse();
    }
    if (transferred) *transferred = 1;
    return Outcome::Ok;
}

// A pending injected fault of the register requests, taken; Ok when there is none.
Outcome SimScanner::RegisterFault() {
    // Stalls are used up before hangs: with 2 failures and 1 timeout pending, the next three
    // register requests stall, stall and never complete.
    if (failRegisters_ > 0) {
        --failRegisters_;
        return Outcome::Stall;
    }
    if (hangRegisters_ > 0) {
        --hangRegisters_;
        return Outcome::NeverCompletes;
    }
    return Outcome::Ok;
}

// The chip memory behind the selected data port for that direction; null for any other port.
MemoryPort* SimScanner::SelectedMemory(bool write) {
    if (selected_ == (write ? reg::kRamWritePort : reg::kRamReadPort)) return &ram_;
    if (selected_ == (write ? reg::kGammaWritePort : reg::kGammaReadPort)) return &gamma_;
    return nullptr;
}

// n bytes of the announced transfer have moved; the header is spent when none remain.
void SimScanner::Moved(uint32_t n) {
    // n must not exceed remaining, or the unsigned count would wrap. BulkRead() clips n to it and
    // BulkWrite() refuses longer requests.
    header_.remaining -= n;
    if (header_.remaining == 0) header_.armed = false;
}

Outcome SimScanner::BulkRead(uint8_t* data, uint32_t length, uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transferred) *transferred = 0;
    if (!Alive()) return Outcome::Gone;
    ++log_.bulkReads;
    // A hang leaves the header armed and moves nothing, so the announced transfer is still open
    // for a later read.
    if (hangBulk_ > 0) {
        --hangBulk_;
        return Outcome::NeverCompletes;
    }
    Service();
    Invalidate();
    if (!header_.armed || header_.write || (length > 0 && data == nullptr)) return Refuse();
    // A read longer than the announced rest is clipped to it, unlike a write, which is refused.
    uint32_t n = std::min(length, header_.remaining);
    if (shortBulk_ > 0) {
        --shortBulk_;
        // Halves the transfer and rounds down to whole 16-bit words: 510 gives 255, then 254. The
        // header keeps the rest, so a further read can fetch it.
        n = (n / 2) & ~1u;
    }
    // While SCAN is set the RAM read port delivers scan data from the buffer instead of chip
    // memory. An empty buffer gives a successful transfer of 0 bytes, and the header stays armed.
    if (selected_ == reg::kRamReadPort && regs_.Bit(field::SCAN)) {
        n = uint32_t(std::min<size_t>(n, BufferedLocked()));
        PopBuffer(data, n);
    } else if (MemoryPort* port = SelectedMemory(false)) {
        port->Read(data, n);
    } else {
        return Refuse();
    }
    Moved(n);
    log_.bulkBytesIn += n;
    if (transferred) *transferred = n;
    return Outcome::Ok;
}

Outcome SimScanner::BulkWrite(const uint8_t* data, uint32_t length, uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transferred) *transferred = 0;
    if (!Alive()) return Outcome::Gone;
    ++log_.bulkWrites;
    Service();
    Invalidate();
    // More data than announced is refused as a whole; less is fine and leaves the remainder armed
    // for the next write.
    if (!header_.armed || !header_.write || length > header_.remaining || (length > 0 && data == nullptr)) {
        return Refuse();
    }
    // The port is looked up only now, and neither the select nor the header request disturbs the
    // other, so a host may send those two in either order.
    MemoryPort* port = SelectedMemory(true);
    if (port == nullptr) return Refuse();
    port->Write(data, length);
    Moved(length);
    log_.bulkBytesOut += length;
    if (transferred) *transferred = length;
    return Outcome::Ok;
}

Outcome SimScanner::GetDescriptor(DeviceDescriptor* descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Alive()) return Outcome::Gone;
    if (descriptor == nullptr) return Outcome::Stall;
    *descriptor = {eeprom_.Word(0), eeprom_.Word(1), kBcdDevice, kLanguageId};
    // A full descriptor counts as 8 bytes. A short one counts as 4, with the first two values kept
    // and the last two zeroed.
    lastDescriptorLength_ = 8;
    if (shortDescriptors_ > 0) {
        --shortDescriptors_;
        lastDescriptorLength_ = 4;
        descriptor->bcdDevice = descriptor->languageId = 0;
    }
    return Outcome::Ok;
}

uint32_t SimScanner::LastDescriptorLength() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastDescriptorLength_;
}

ChannelInfo SimScanner::GetChannelInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // 64 and 512 bytes are the USB bulk packet sizes at full and high speed.
    uint32_t packet = fullSpeed_ ? 64 : 512;
    return {1, packet, packet};
}

bool SimScanner::TakeInterrupt(uint8_t* byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checks present_ directly rather than through Alive(), so polling for interrupts does not use
    // up the vanish countdown.
    if (!present_ || byte == nullptr) return false;
    Service();
    if (interrupts_.empty()) return false;
    *byte = interrupts_.front();
    interrupts_.pop_front();
    return true;
}

bool SimScanner::IsPresent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return present_;
}

TransferLog SimScanner::GetLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void SimScanner::ResetLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = {};
}

// --- registers -------------------------------------------------------------------------------

void SimScanner::WriteRegister(uint8_t reg, uint8_t value) {
    // The two write ports go straight to chip memory: the byte is not kept in regs_ and does not
    // advance regGeneration_.
    if (reg == reg::kRamWritePort) {
        ram_.Write(&value, 1);
        return;
    }
    if (reg == reg::kGammaWritePort) {
        gamma_.Write(&value, 1);
        return;
    }
    if (IsReadOnly(reg)) return;
    // Taken before the new value is stored, since the end of a scan is recognised by SCAN going
    // from 1 to 0.
    const bool wasScan = regs_.Bit(field::SCAN);
    regs_.Set(reg, value);
    // Pins, strobes and the front-end address do not change how a line is made.
    const bool strobe = (reg >= reg::kGpio17 && reg <= reg::kGpioOe1) || reg == reg::kMotorStart ||
                        reg == reg::kLineCountClear || reg == 0x51 || reg == 0x3a;
    // Advances even when the value written equals the old one.
    if (!strobe) ++regGeneration_;

    if (reg == reg::kAddrRamHigh || reg == reg::kAddrRamLow) {
        // RAMADDR counts blocks of 16 words of 2 bytes, so 3 points at byte 96. Either half
        // reloads the pointer from the whole field, so the order of the two writes does not
        // matter.
        ram_.SetPointer(regs_.Field(field::RAMADDR) * 16 * 2);
    } else if (reg == reg::kAddrGammaHigh || reg == reg::kAddrGammaLow) {
        // GMMADDR counts 2-byte entries: entry 256 starts at byte 512.
        gamma_.SetPointer(regs_.Field(field::GMMADDR) * 2);
    } else if (reg == reg::kAfeDataLow) {
        // Only the low data byte triggers the transfer to the front end, so the address and the
        // high data byte must be written before it.
        frontEnd_.Write(uint8_t(regs_.Field(field::AFEADDR)), uint16_t(regs_.Field(field::AFEDATA)));
        frontEnd_.Touch();
    } else if (reg == reg::kLineCountClear && (value & 1)) {
        scannedLines_ = 0;
    } else if (reg == reg::kMotorStart && value != 0) {
        StartMotor();
    } else if (reg == 0x01 && wasScan && !regs_.Bit(field::SCAN)) {
        // The host ends the scan: the sequence stops and the buffer is dropped.
        if (phase_ == Phase::ScanFeed || phase_ == Phase::Scanning) StopSequence(false);
        // bufferHead_ indexes into buffer_, so the two are reset together.
        buffer_.clear();
        bufferHead_ = 0;
    } else if (reg >= reg::kGpio17 && reg <= reg::kGpioOe1) {
        // Output-enable writes count as well as level writes. Each register pair redrives the
        // lines, so clock edges sent in one request reach the EEPROM one after another.
        DriveEeprom();
    }
}

uint8_t SimScanner::ReadRegister(uint8_t reg) {
    // The first byte read freezes the whole counter, so bytes fetched by separate requests belong
    // to one value. Without this, a line count going from 0x01FF to 0x0200 between the high and
    // the low read would come out as 0x0100.
    auto counterByte = [&](int which, uint8_t high, uint8_t low, uint32_t value) {
        Latch& l = latch_[which];
        if (!l.valid) {
            l = {true, 0, value};
        }
        // The low register gives k = 0 and lower addresses give higher bytes: 0x42 is two below
        // 0x44, so it returns bits 16..23.
        int k = low - reg;
        l.read |= uint8_t(1u << k);
        uint8_t byte = uint8_t(l.value >> (8 * k));
        // Three registers give the mask 7 and two give 3. Once each byte has been read, in
        // whatever order, the next read freezes a fresh value.
        if (l.read == (1u << (low - high + 1)) - 1) l.valid = false;
        return byte;
    };
    switch (reg) {
    case reg::kStatus: return StatusByte();
    case 0x42:
    case 0x43:
    case 0x44: {
        uint8_t b = counterByte(0, reg::kValidWordHigh, reg::kValidWordLow, ValidWords());
        // The valid word count is 20 bits wide; the top register shows only its upper four.
        return reg == 0x42 ? uint8_t(b & 0x0F) : b;
    }
    case reg::kScannedLinesHigh:
    case reg::kScannedLinesLow:
        return counterByte(1, reg::kScannedLinesHigh, reg::kScannedLinesLow, scannedLines_);
    case reg::kRamReadPort:
        // Shows the next scan byte without consuming it; only a bulk read takes data out.
        if (regs_.Bit(field::SCAN)) return BufferedLocked() > 0 ? buffer_[bufferHead_] : 0;
        return ram_.Peek();
    case reg::kGammaReadPort: return gamma_.Peek();
    case reg::kGpio1: {
        // The levels are taken before the latch is dropped, so even a press already over is seen
        // by one read.
        uint8_t v = GpioLevels(1);
        // The press has been seen; paced, a press also lasts as long as a finger's.
        if (!paced_ || NowNs() - pressNs_ >= kPressNs) buttonLatched_ = false;
        return v;
    }
    case reg::kGpio9: return GpioLevels(9);
    case reg::kGpio17: return regs_.Get(reg::kGpio17);
    default: return regs_.Get(reg);
    }
}

bool SimScanner::PinIsOutput(int pin) const {
    // Pin n is bit n - 1 of its group, so pin 11 is bit 2 of the second enable register. Pins 17
    // and 18 have no enable bit and count as outputs.
    if (pin >= 1 && pin <= 8) return (regs_.Get(reg::kGpioOe1) >> (pin - 1)) & 1;
    if (pin >= 9 && pin <= 16) return (regs_.Get(reg::kGpioOe9) >> (pin - 9)) & 1;
    return pin == 17 || pin == 18;
}

bool SimScanner::PinLatch(int pin) const {
    if (pin >= 1 && pin <= 8) return (regs_.Get(reg::kGpio1) >> (pin - 1)) & 1;
    if (pin >= 9 && pin <= 16) return (regs_.Get(reg::kGpio9) >> (pin - 9)) & 1;
    if (pin == 17 || pin == 18) return (regs_.Get(reg::kGpio17) >> (pin - 17)) & 1;
    return false;
}

// Inputs read the board: the sensor and button pull low when active, the EEPROM drives its
// data line, everything else is pulled up.
uint8_t SimScanner::GpioLevels(int firstPin) const {
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
        int pin = firstPin + i;
        bool level;
        // An output pin reads back its own latch, which hides a sensor, button or EEPROM line on
        // the same pin.
        if (PinIsOutput(pin)) {
            level = PinLatch(pin);
        } else if (pin == pin::kPaperSensor) {
            level = !paper_.SensorCovered();
        } else if (pin == pin::kButton) {
            level = !(buttonHeld_ || buttonLatched_);
        } else if (pin == pin::kEepromDo) {
            level = eeprom_.DataOut();
        } else {
            level = true;
        }
        v |= uint8_t(level ? 1 : 0) << i;
    }
    return v;
}

// The EEPROM's inputs see the pins only while they drive; undriven, the board pulls them low.
void SimScanner::DriveEeprom() {
    auto line = [&](int pin) { return PinIsOutput(pin) && PinLatch(pin); };
    eeprom_.Drive(line(pin::kEepromCs), line(pin::kEepromSk), line(pin::kEepromDi));
}

uint8_t SimScanner::StatusByte() const {
    uint8_t v = 0;
    // The motor bit covers feeding as well as both scan phases; the finished bit is independent of
    // it.
    if (phase_ != Phase::Idle) v |= kStatusMotorEnb;
    if (finished_) v |= kStatusScanFinished;
    return v;
}

// --- steering --------------------------------------------------------------------------------

bool SimScanner::InsertPageFile(const std::vector<uint8_t>& fileBytes, std::string* error) {
    return InsertPageFile(fileBytes, 300.0, error);
}

bool SimScanner::InsertPageFile(const std::vector<uint8_t>& fileBytes, double pnmDpi, std::string* error) {
    std::string why;
    // Decoding runs before the lock is taken, so a large file does not hold up requests, and a
    // file that fails to decode leaves the current sheet in place.
    std::unique_ptr<Page> page = DecodePageFile(fileBytes, pnmDpi, &why);
    if (!page) {
        SetError(error, why);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Motion due so far is applied to the old sheet first; NoteInputs() follows the swap because
    // the paper sensor may have changed.
    Service();
    paper_.Insert(std::move(page));
    NoteInputs();
    return true;
}

void SimScanner::InsertBuiltinPage(BuiltinPage which) {
    std::lock_guard<std::mutex> lock(mutex_);
    Service();
    paper_.Insert(MakeBuiltinPage(which));
    NoteInputs();
}

void SimScanner::RemovePage() {
    std::lock_guard<std::mutex> lock(mutex_);
    Service();
    paper_.Remove();
    NoteInputs();
}

void SimScanner::PressButton() {
    std::lock_guard<std::mutex> lock(mutex_);
    Service();
    // Stays set until the host reads the button's register, so a press between two polls is not
    // missed.
    buttonLatched_ = true;
    pressNs_ = NowNs();
    uint8_t paper = paper_.SensorCovered() ? kInterruptPaper : 0;
    // The press and its release go in together or not at all: with 31 bytes queued, neither is
    // added.
    if (present_ && interrupts_.size() + 2 <= kMaxQueuedInterrupts) {
        interrupts_.push_back(uint8_t(paper | kInterruptButton));
        // With the button held down there is no release to report yet, so only the press byte is
        // queued.
        if (!buttonHeld_) interrupts_.push_back(paper);
    }
    // Records the state after the press directly, since this method queues its own bytes instead
    // of calling NoteInputs().
    lastInputs_ = uint8_t(paper | (buttonHeld_ ? kInterruptButton : 0));
}

void SimScanner::SetButtonHeld(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    Service();
    buttonHeld_ = held;
    NoteInputs();
}

void SimScanner::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    Service();
    // Only the device goes away; the sheet stays where it is in the paper path.
    present_ = false;
    phase_ = Phase::Idle;
}

void SimScanner::Plug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (present_) return;  // already powered: nothing is reset
    present_ = true;
    // A countdown left over from before must not take the newly plugged device away again.
    vanishIn_ = 0;
    PowerUp();
}

bool SimScanner::SetEeprom(const std::string& key, uint32_t value, std::string* error) {
    // Takes mutex_ itself, so it must not be called with the lock held.
    std::lock_guard<std::mutex> lock(mutex_);
    auto word = [&](int address, uint32_t v) {
        if (v > 0xFFFF) {
            SetError(error, "EEPROM word value above 0xFFFF");
            return false;
        }
        eeprom_.SetWord(address, uint16_t(v));
        return true;
    };
    if (key == "vendor") return word(0, value);
    if (key == "product") return word(1, value);
    if (key == "word4") return word(4, value);
    // For example 0x11223344 is stored as word 6 = 0x2211 and word 7 = 0x4433.
    if (key == "date") {
        // Words 6 and 7 hold the code's bytes from the top, low byte of each word first.
        eeprom_.SetWord(6, uint16_t(((value >> 24) & 0xFF) | ((value >> 16) & 0xFF) << 8));
        eeprom_.SetWord(7, uint16_t(((value >> 8) & 0xFF) | (value & 0xFF) << 8));
        return true;
    }
    // The length test sends a bare "word" to the unknown-key error, and the check on end rejects
    // trailing text such as "word7x".
    if (key.size() > 4 && key.compare(0, 4, "word") == 0) {
        char* end = nullptr;
        long n = std::strtol(key.c_str() + 4, &end, 10);
        if (end && *end == 0 && n >= 0 && n < Eeprom::kWords) return word(int(n), value);
        SetError(error, "EEPROM word number out of range 0..63: " + key);
        return false;
    }
    SetError(error, "unknown EEPROM key " + key + " (vendor, product, date, word4, word0..word63)");
    return false;
}

bool SimScanner::Paced() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paced_;
}

void SimScanner::SetFullSpeed(bool fullSpeed) {
    std::lock_guard<std::mutex> lock(mutex_);
    fullSpeed_ = fullSpeed;
}

bool SimScanner::InjectFault(const std::string& kind, uint32_t count, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count replaces the pending one rather than adding to it, and 0 cancels the fault.
    if (kind == "register-fail") failRegisters_ = count;
    else if (kind == "register-timeout") hangRegisters_ = count;
    else if (kind == "bulk-short") shortBulk_ = count;
    else if (kind == "bulk-hang") hangBulk_ = count;
    else if (kind == "vanish") vanishIn_ = count;
    else if (kind == "descriptor-short") shortDescriptors_ = count;
    else if (kind == "jam") {
        // Motion due up to now still counts before the sheet stops. A jam is a state, not a
        // countdown: any count above 0 sets it until it is cleared.
        Service();
        paper_.SetJammed(count > 0);
    } else {
        SetError(error, "unknown fault kind " + kind +
                            " (register-fail, register-timeout, bulk-short, bulk-hang, vanish, descriptor-short, jam)");
        return false;
    }
    return true;
}

void SimScanner::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancels pending faults only; a device that has already vanished stays gone until Plug() or
    // Reset().
    failRegisters_ = hangRegisters_ = shortBulk_ = hangBulk_ = vanishIn_ = shortDescriptors_ = 0;
    paper_.SetJammed(false);
}

void SimScanner::Reset() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failRegisters_ = hangRegisters_ = shortBulk_ = hangBulk_ = vanishIn_ = shortDescriptors_ = 0;
        paper_.Remove();
        present_ = true;
        paced_ = false;
        buttonHeld_ = false;
        fullSpeed_ = false;
        log_ = {};
        eeprom_ = Eeprom();
        eeprom_.SetWord(0, kVendorId);
        eeprom_.SetWord(1, kProductId);
        eeprom_.SetWord(4, kDefaultWord4);
        PowerUp();
        interrupts_.clear();
        lastInputs_ = 0;
        noiseLines_ = 0;
    }
    std::string ignored;
    SetEeprom("date", kDefaultDateCode, &ignored);
}

std::string SimScanner::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const_cast<SimScanner*>(this)->Service();  // paced: bring the mechanism up to now first
    std::string faults;
    // Builds a comma-separated list of name:count and leaves out zero counts, for example
    // "register-fail:2,jam:1".
    auto add = [&](const char* name, uint32_t n) {
        if (n == 0) return;
        if (!faults.empty()) faults += ',';
        faults += name;
        faults += ':' + std::to_string(n);
    };
    add("register-fail", failRegisters_);
    add("register-timeout", hangRegisters_);
    add("bulk-short", shortBulk_);
    add("bulk-hang", hangBulk_);
    add("vanish", vanishIn_);
    add("descriptor-short", shortDescriptors_);
    if (paper_.Jammed()) add("jam", 1);
    const char* phase = phase_ == Phase::Idle ? "idle" : phase_ == Phase::Feeding ? "feeding" : "scanning";
    char buf[512];
    // snprintf() cuts the line at 511 characters, so a very long page name shortens what follows
    // it.
    std::snprintf(buf, sizeof buf,
                  "present=%d page=%s paper=%d position=%.3f scanning=%d motor=%s lines=%llu buffered=%u "
                  "paced=%d clock=%u faults=%s",
                  present_ ? 1 : 0, paper_.HasSheet() ? paper_.Sheet()->Name().c_str() : "none",
                  paper_.SensorCovered() ? 1 : 0, paper_.Position(), regs_.Bit(field::SCAN) ? 1 : 0, phase,
                  static_cast<unsigned long long>(linesProduced_), unsigned(BufferedLocked()), paced_ ? 1 : 0,
                  unsigned(clockHz_), faults.empty() ? "none" : faults.c_str());
    return buf;
}

// --- peeks -----------------------------------------------------------------------------------

uint8_t SimScanner::PeekRegister(uint8_t reg) const {
    // Mirrors ReadRegister() for watching from outside: it freezes no counter, keeps a latched
    // press and uses up no injected fault.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (reg) {
    case reg::kStatus: return StatusByte();
    case 0x42: return uint8_t((ValidWords() >> 16) & 0x0F);
    case 0x43: return uint8_t(ValidWords() >> 8);
    case 0x44: return uint8_t(ValidWords());
    case reg::kScannedLinesHigh: return uint8_t(scannedLines_ >> 8);
    case reg::kScannedLinesLow: return uint8_t(scannedLines_);
    case reg::kGpio1: return GpioLevels(1);
    case reg::kGpio9: return GpioLevels(9);
    default: return regs_.Get(reg);
    }
}

const std::vector<uint8_t>& SimScanner::Ram() const { return ram_.Bytes(); }
const std::vector<uint8_t>& SimScanner::GammaMemory() const { return gamma_.Bytes(); }

uint16_t SimScanner::RamWord(uint32_t wordAddress) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ram_.Word(wordAddress);
}

uint16_t SimScanner::GammaWord(uint32_t entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gamma_.Word(entry);
}

uint8_t SimScanner::PeekAfeRegister(uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frontEnd_.Reg(address);
}

uint16_t SimScanner::EepromWord(int address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eeprom_.Word(address);
}

uint32_t SimScanner::EepromClockPulses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eeprom_.ClockPulses();
}

uint32_t SimScanner::ClockHz() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clockHz_;
}

MotorProgram SimScanner::LastProgram() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return program_;
}

uint64_t SimScanner::LinesProduced() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return linesProduced_;
}

uint32_t SimScanner::BufferedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ...Locked helpers rely on the caller holding mutex_.
    return uint32_t(BufferedLocked());
}

bool SimScanner::PaperSensorCovered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paper_.SensorCovered();
}

double SimScanner::PaperPosition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paper_.Position();
}

bool SimScanner::HasSheet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paper_.HasSheet();
}

int64_t SimScanner::MotorSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return motorSteps_;
}

uint32_t SimScanner::ScanBufferCapacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CapacityLocked();
}

}  // namespace quarnsim
