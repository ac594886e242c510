// The simulated scanner: controller, front end, sensor, motor and paper path, EEPROM and event
// channel behind the USB face the driver library talks to, plus the steering a test bench uses
// (insert a sheet, press the button, unplug, inject faults) and peeks at what reached the chip.
//
// Thread-safe: every public call takes the scanner's own lock.
#pragma once

#include "sim/model/ChipMemory.h"
#include "sim/model/Eeprom.h"
#include "sim/model/FrontEnd.h"
#include "sim/model/ImageChain.h"
#include "sim/model/Page.h"
#include "sim/model/PaperPath.h"
#include "sim/model/RegisterFile.h"
#include "sim/model/Sensor.h"
#include "sim/model/UsbFace.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quarnsim {

// What the controller was told at the last motor start.
struct MotorProgram {
    bool valid = false;
    bool scan = false;          // a scan (SCAN set) or a plain feed
    bool reverse = false;
    uint32_t lineCount = 0;     // LINCNT
    uint32_t feedSteps = 0;     // steps the fast feed moves (FEEDL plus the ramps)
    uint32_t bytesPerLine = 0;  // of one chip line
    uint32_t pixelsPerLine = 0;
    std::array<uint8_t, 0x88> registers{};
};

class SimScanner : public UsbFace {
public:
    explicit SimScanner(uint32_t seed = 1);
    ~SimScanner() override;

    // --- UsbFace ---
    Outcome WriteRegisters(uint32_t value, uint32_t index, const uint8_t* data, uint32_t length) override;
    Outcome ReadRegisters(uint32_t value, uint32_t index, uint8_t* data, uint32_t length,
                          uint32_t* transferred) override;
    Outcome BulkRead(uint8_t* data, uint32_t length, uint32_t* transferred) override;
    Outcome BulkWrite(const uint8_t* data, uint32_t length, uint32_t* transferred) override;
    Outcome GetDescriptor(DeviceDescriptor* descriptor) override;
    uint32_t LastDescriptorLength() const override;
    ChannelInfo GetChannelInfo() const override;
    bool TakeInterrupt(uint8_t* byte) override;
    bool IsPresent() const override;
    TransferLog GetLog() const override;
    void ResetLog() override;

    // --- Steering ---
    // A page file (binary PNM P5/P6, uncompressed BMP 8/24-bit). PNM files are taken as 300 dpi
    // unless a "# dpi N" comment or pnmDpi says otherwise.
    bool InsertPageFile(const std::vector<uint8_t>& fileBytes, std::string* error);
    bool InsertPageFile(const std::vector<uint8_t>& fileBytes, double pnmDpi, std::string* error);
    void InsertBuiltinPage(BuiltinPage page);
    void RemovePage();            // also mid-scan: the sheet pulled out
    void PressButton();           // a press and release; the pin reads pressed until the next
                                  // read of its register (paced: and at least 200 ms)
    void SetButtonHeld(bool held);
    void Unplug();                // power lost: every request ends Gone; chip state is lost
    void Plug();                  // powered up again, cold (PWRBIT 0); EEPROM and sheet kept;
                                  // a device that is present stays as it is
    // Keys: vendor, product, date (uint32 date code into words 6 and 7), word4, word<N> (0..63).
    bool SetEeprom(const std::string& key, uint32_t value, std::string* error);
    void SetPaced(bool paced);
    bool Paced() const;
    void SetFullSpeed(bool fullSpeed);  // USB mode byte bit 3 (64-byte packets)
    // Kinds: register-fail, register-timeout, bulk-short, bulk-hang, vanish, descriptor-short,
    // jam. COUNT 0 withdraws a pending fault of that kind.
    bool InjectFault(const std::string& kind, uint32_t count, std::string* error);
    void ClearFaults();
    // Back to a freshly built device of the same seed: no sheet, no faults, plugged, unpaced,
    // factory EEPROM, empty log.
    void Reset();
    // One line of key=value pairs.
    std::string Status() const;

    // --- Peeks for tests (what reached the hardware, not the driver's copy) ---
    uint8_t PeekRegister(uint8_t reg) const;
    const std::vector<uint8_t>& Ram() const;
    const std::vector<uint8_t>& GammaMemory() const;
    uint16_t RamWord(uint32_t wordAddress) const;
    uint16_t GammaWord(uint32_t entry) const;
    uint8_t PeekAfeRegister(uint8_t address) const;
    uint16_t EepromWord(int address) const;
    uint32_t EepromClockPulses() const;
    uint32_t ClockHz() const;
    MotorProgram LastProgram() const;
    uint64_t LinesProduced() const;   // chip lines of the current or last scan
    uint32_t BufferedBytes() const;   // image bytes waiting for the host
    bool PaperSensorCovered() const;
    double PaperPosition() const;     // leading edge past the paper sensor, inches
    bool HasSheet() const;
    int64_t MotorSteps() const;       // net steps moved since power-up (backwards negative)
    uint32_t ScanBufferCapacity() const;

private:
    enum class Phase { Idle, Feeding, ScanFeed, Scanning };

    // Request framing.
    bool Alive();
    Outcome Refuse();
    Outcome RegisterFault();
    MemoryPort* SelectedMemory(bool write);
    void Moved(uint32_t n);
    void Invalidate() { latch_[0].valid = latch_[1].valid = false; }

    // Registers.
    void WriteRegister(uint8_t reg, uint8_t value);
    uint8_t ReadRegister(uint8_t reg);
    uint8_t GpioLevels(int firstPin) const;
    bool PinIsOutput(int pin) const;
    bool PinLatch(int pin) const;
    void DriveEeprom();
    uint8_t StatusByte() const;
    uint32_t ValidWords() const { return uint32_t(std::min<size_t>(0xFFFFF, BufferedLocked() / 2)); }

    // Mechanism and time (Mechanism.cpp).
    void PowerUp();
    uint64_t NowNs() const;
    void Service();
    void Advance(uint64_t creditNs, bool unlimited);
    void StartMotor();
    void StopSequence(bool finished);
    uint32_t FeedTarget() const;
    double StepNs(uint32_t step, bool fast) const;
    double StepPeriodUnits(int table) const;
    double LineNs() const;
    void ProduceLine();
    void MovePaper(double steps);
    void NoteInputs();
    size_t BufferedLocked() const { return buffer_.size() - bufferHead_; }
    uint32_t CapacityLocked() const;
    void PopBuffer(uint8_t* out, size_t n);

    mutable std::mutex mutex_;
    const uint32_t seed_;

    // Chip.
    RegisterFile regs_;
    uint64_t regGeneration_ = 0;
    uint8_t selected_ = 0;
    uint32_t clockHz_ = 0;
    MemoryPort ram_;
    MemoryPort gamma_;
    FrontEnd frontEnd_;
    Sensor sensor_;
    ImageChain chain_;
    Eeprom eeprom_;
    bool fullSpeed_ = false;

    struct Header {
        bool armed = false;
        bool write = false;
        uint32_t remaining = 0;
    } header_;

    struct Latch {
        bool valid = false;
        uint8_t read = 0;
        uint32_t value = 0;
    } latch_[2];  // VALIDWORD, SCANNEDLINES

    // Motor and scan sequence.
    Phase phase_ = Phase::Idle;
    bool finished_ = false;  // SCANFSH
    bool reverse_ = false;
    uint32_t stepsDone_ = 0;
    uint64_t linesProduced_ = 0;
    uint64_t noiseLines_ = 0;  // lines made since the last reset: each line's noise seed
    uint16_t scannedLines_ = 0;
    double stepRemainder_ = 0;
    int64_t motorSteps_ = 0;
    std::vector<uint8_t> buffer_;
    size_t bufferHead_ = 0;
    MotorProgram program_;

    // Time.
    bool paced_ = false;
    uint64_t virtualNs_ = 0;
    uint64_t lastServiceNs_ = 0;
    int64_t pacedBaseNs_ = 0;
    double creditNs_ = 0;

    // Board and outside world.
    PaperPath paper_;
    bool buttonHeld_ = false;
    bool buttonLatched_ = false;
    uint64_t pressNs_ = 0;
    uint8_t lastInputs_ = 0;
    std::deque<uint8_t> interrupts_;
    bool present_ = true;

    // Faults and log.
    uint32_t failRegisters_ = 0, hangRegisters_ = 0, shortBulk_ = 0, hangBulk_ = 0;
    uint32_t vanishIn_ = 0, shortDescriptors_ = 0;
    uint32_t lastDescriptorLength_ = 8;
    TransferLog log_;
};

}  // namespace quarnsim
