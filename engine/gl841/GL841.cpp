/*
 * Turns stored scan settings into a register program for the scanner chip, starts and stops the
 * scan and hands image lines back. Setters only fill members; StartScan picks a clock, derives the
 * timing, window and line counts from those members, sends the changed registers and sets the
 * motor going last. ReadLines then drains the chip's buffer under the port lock, tracking how many
 * bytes are known to be waiting, until the SCAN bit clears. Initialize must come first, because it
 * builds the shadow copy of the registers that later field and GPIO changes modify.
 */
#include "engine/gl841/GL841.h"

#include <algorithm>
#include <cmath>

#include "core/api/QuarnLLD.h"
#include "core/os/OSTime.h"
#include "core/port/DevicePort.h"
#include "core/port/PortLocker.h"
#include "engine/afe/AnalogFrontEnd.h"
#include "engine/gl841/GL841Defaults.h"
#include "engine/sensor/CISModule.h"

using namespace gl841;

namespace {

// Scan clocks to choose from, ascending.
constexpr uint32_t kClockList[] = {30000000, 40000000};

// Ratios of optical to scan resolution the chip can average over.
constexpr float kAveragingRatios[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 15};

// GPIO pins onto register bits: pins first..last are bits 0.. of dataRegister; output-enable
// bits exist only where enableRegister is non-zero.
struct GpioBank {
    uint8_t first;
    uint8_t last;
    uint8_t dataRegister;
    uint8_t enableRegister;
};

// Pin 10, for example, falls in the second bank and becomes bit 10 - 9 = 1 of register 0x6c, with
// its output enable at bit 1 of 0x6e.
constexpr GpioBank kGpioBanks[] = {
    {1, 8, 0x6d, 0x6f},
    {9, 16, 0x6c, 0x6e},
    {17, 18, 0x6b, 0x00},
};

// Registers read back at bring-up, so that GPIO changes keep the other pins' bits.
constexpr uint8_t kGpioRegisters[] = {0x6b, 0x6c, 0x6d, 0x6e, 0x6f};

constexpr uint8_t kStatusRegister = 0x41;
constexpr uint8_t kStatusMotorAndFinish = 0x11;  // MOTORENB | SCANFSH
constexpr uint8_t kStatusFinished = 0x10;        // SCANFSH set, motor stopped
// Together with the pause this bounds the wait in StopScan to 20 x 5 = 100 ms, plus the time of
// the register reads.
constexpr int kStopPolls = 20;
constexpr uint32_t kStopPollMs = 5;

// Lines a scan start adds to the requested count: line art needs more to settle.
constexpr uint32_t kExtraLinesLineArt = 10;
constexpr uint32_t kExtraLines = 2;

// Returns null for pin 0 and for pins above 18; the GPIO methods rely on that to ignore pins the
// chip does not have.
const GpioBank* FindBank(uint8_t pin)
{
    for (const GpioBank& bank : kGpioBanks) {
        if (pin >= bank.first && pin <= bank.last)
            return &bank;
    }
    return nullptr;
}

}  // namespace

GL841::GL841(CISModule& sensor, AnalogFrontEnd& frontEnd, DevicePort& port, uint32_t sensorCount,
             float maxLineRate, bool extraDummy)
    : GL841Registers(port),
      sensor_(sensor),
      frontEnd_(frontEnd),
      clockList_(std::begin(kClockList), std::end(kClockList))
{
    // A rate of 0 would make the exposure room infinite; no exposure fits then.
    const double lineTime = maxLineRate > 0 ? std::trunc(1e9 / maxLineRate) : 0.0;
    // A rate of 1000 gives 1000000 - 30000 = 970000. A line time of 30000 or less leaves no room
    // and gives 0, which also keeps the subtraction from going negative; the upper cap keeps tiny
    // rates within 32 bits.
    maxExposure_ = lineTime > 30000 ? static_cast<uint32_t>(std::min(lineTime - 30000, 4294967295.0)) : 0;

    // The sum has to fit in 8 bits. StartScan shifts the first pixel of the window by it, so it
    // must agree with the DummyCount default that goes to the chip.
    dummyCount_ = static_cast<uint8_t>(sensor_.GetDummyPixels() + (extraDummy ? 1 : 2) + 3);
    lineLength_ = sensor_.GetPixelsPerLine() + dummyCount_ + 20u;
    opticalResolution_ = sensor_.GetOpticalResolution();

    sensorLine_ = sensorCount * sensor_.GetPixelsPerLine();
    // The width of all sensors together sets the tier: two sensors of 5184 pixels make 10368,
    // which is above 6144 but not above 10880, so a 600 dpi sensor runs at 1200. The widest tier
    // is 2400 whatever the optical resolution.
    if (sensorLine_ > 10880)
        hardwareResolution_ = 2400;
    else if (sensorLine_ > 6144)
        hardwareResolution_ = std::max<uint32_t>(opticalResolution_, 1200);
    else
        hardwareResolution_ = std::max<uint32_t>(opticalResolution_, 600);
}

bool GL841::Initialize()
{
    // A line the chip cannot hold is not programmed at all.
    if (!SensorLineSupported())
        throw DeviceIOException("sensor line wider than the controller supports", SI_ERR_INVALID_PARAMETER);

    // Values left from an earlier bring-up are dropped before anything is read or set, since the
    // shadow is what later bit changes start from.
    ClearShadow();
    for (std::vector<uint16_t>& table : gamma_)
        table.clear();

    frontEnd_.SetController(this);

    SetShadingEnabled(true);
    for (int channel = 0; channel < 3; ++channel)
        SetExposurePercent(channel, 100.0f);

    // A chip that kept its power since it was set up keeps its registers.
    const bool cold = GetField(GL841Field::PWRBIT, true) == 0;
    LoadRegisterDefaults(cold);

    if (port_.IsOpen()) {
        for (uint8_t reg : kGpioRegisters)
            ReadRegister(reg);
    }

    SetupUsbPacket();
    return true;
}

// Fills the shadow from the defaults table, replacing entries that depend on the sensor or on
// settings with their current values. With write set, the result goes to the chip; otherwise only
// the shadow changes.
void GL841::LoadRegisterDefaults(bool write)
{
    for (size_t i = 0; i < kRegisterDefaultCount; ++i) {
        const RegisterDefault& d = kRegisterDefaults[i];
        uint32_t value = d.value;
        switch (d.from) {
        case DefaultFrom::Value:
            break;
        case DefaultFrom::LampEnabled:
            value = lampEnabled_ ? 1 : 0;
            break;
        case DefaultFrom::HardwareResolution:
            // The field tells only 600 from the rest, so 1200 and 2400 both give 1.
            value = hardwareResolution_ == 600 ? 0 : 1;
            break;
        case DefaultFrom::SensorTiming:
            value = static_cast<uint32_t>(sensor_.GetSensorTiming());
            break;
        case DefaultFrom::DummyExposure:
            // Still 0 on the first bring-up; StartScan computes the real value once the clock is
            // known.
            value = dummyExposure_;
            break;
        case DefaultFrom::DummyCount:
            value = dummyCount_;
            break;
        }
        SetField(d.field, value);
    }
    if (write) {
        SetClock();
        FlushDirtyRegisters();
    } else {
        // SetField has marked the registers as changed. Without this, the next flush would send
        // the defaults to a chip that already holds its setup.
        ClearDirtyMarks();
    }
}

// Picks the slowest clock that keeps up with the line rate. With a line length of 5200, gray at
// 300 dpi and 1 inch/s needs 300 x 5200 x 15 = 23400000, so 30 MHz; at 1.5 inches/s it needs
// 35100000, so 40 MHz. Colour at 1 inch/s needs 70200000, more than either, and gets the last
// entry.
uint32_t GL841::ChooseClock()
{
    const float rate = static_cast<float>(xResolution_) * scanSpeed_ * (colorMode_ == kColor ? 3.0f : 1.0f);
    // Negative or huge rates from bad settings are clamped before the conversion.
    const uint16_t linesPerSecond = static_cast<uint16_t>(std::min(std::max(rate, 0.0f), 65535.0f));

    uint32_t length = lineLength_;
    if (xResolution_ != 0) {
        const uint64_t sensorPixels =
            (uint64_t(opticalResolution_) * pixelsPerLine_ + xResolution_ - 1) / xResolution_;
        // A request wider than one sensor lengthens the line by one sensor. At 600 dpi optical and
        // 300 dpi scan, 3000 pixels cover 6000 sensor pixels, which exceeds a 5184 pixel sensor;
        // 2550 pixels cover 5100 and fit.
        if (sensorPixels > sensor_.GetPixelsPerLine())
            length += sensor_.GetPixelsPerLine();
    }

    const double need = static_cast<float>(uint64_t(linesPerSecond) * length * 15) + 0.5;
    for (uint32_t clock : clockList_) {
        if (clock > need)
            return clock;
    }
    return clockList_.back();
}

// Returns false when the settings cannot be programmed or the registers could not be sent. The
// steps up to the flush mostly collect values in the shadow; the motor and scan bits follow one by
// one.
bool GL841::StartScan()
{
    if (!SensorLineSupported())
        throw DeviceIOException("sensor line wider than the controller supports", SI_ERR_INVALID_PARAMETER);
    // Nothing sensible is programmed without a resolution (the line period takes it as 16
    // bits) or a motor to time the steps.
    if (xResolution_ == 0 || xResolution_ > 0xFFFF || !motor_)
        return false;

    // The clock comes first because the dummy exposure below is counted in its ticks: 50 units at
    // 30 MHz, 66 at 40 MHz.
    SetCurrentClock(ChooseClock());
    SetClock();

    // 25 microseconds in units of 15 clock ticks.
    dummyExposure_ = static_cast<uint32_t>(CurrentClock() * 0.000025 / 15);
    SetField(GL841Field::EXPDMY, dummyExposure_);

    // Bytes counted during an earlier scan must not be taken for data of this one.
    bufferedBytes_ = 0;
    for (int channel = 0; channel < 3; ++channel)
        exposureUnits_[channel] = static_cast<uint16_t>(ExposureUnits(channel));

    SetField(GL841Field::WDTIME, 3);
    SetField(GL841Field::DOGENB, 1);
    // Needs both shading data and the switch; either one missing turns it off.
    SetField(GL841Field::DVDSET, (shadingPresent_ && shadingEnabled_) ? 1 : 0);

    // Start and width arrive in scan pixels and the chip's window is in optical pixels: start 100
    // at 300 dpi on a 600 dpi sensor becomes 200. The 64-bit product keeps large values from
    // wrapping.
    const uint32_t startOptical = static_cast<uint32_t>(uint64_t(startPixel_) * opticalResolution_ / xResolution_);
    const uint32_t widthOptical = static_cast<uint32_t>(uint64_t(pixelsPerLine_) * opticalResolution_ / xResolution_);

    const bool colour = colorMode_ == kColor;
    uint32_t linesPerLine;
    if (colour) {
        SetField(GL841Field::LEDADD, 0);
        SetupExposureAndShading(true, xResolution_);
        SetField(GL841Field::REG87_B4, 1);
        SetField(GL841Field::FILTER, 0);
        // The three colours are exposed one after another, so an output line costs three chip
        // lines; GetScannedLines divides by the same factor.
        linesPerLine = 3;
    } else {
        SetField(GL841Field::LEDADD, 1);
        SetupExposureAndShading(false, xResolution_);
        SetField(GL841Field::REG87_B4, 0);
        SetField(GL841Field::FILTER, 1);
        linesPerLine = 1;
        if (colorMode_ == kLineArt) {
            // The two limits sit one step around the threshold, 129 and 127 for 128, and are
            // clamped to what 8 bits hold.
            SetField(GL841Field::BWHI, static_cast<uint32_t>(std::min(threshold_ + 1, 255)));
            SetField(GL841Field::BWLOW, static_cast<uint32_t>(std::max(threshold_ - 1, 0)));
        }
    }

    UploadGamma(colour);

    const float ratio = static_cast<float>(opticalResolution_) / static_cast<float>(xResolution_);
    // Exact comparison works because whole ratios divide without rounding: 600 / 300 = 2 is in the
    // list and averages, 600 / 400 = 1.5 is not and does not.
    const bool average = std::find(std::begin(kAveragingRatios), std::end(kAveragingRatios), ratio) !=
                         std::end(kAveragingRatios);
    SetField(GL841Field::AVEENB, average ? 1 : 0);

    // The addition stays in the member, so LineCount() reports the padded number afterwards and
    // each scan needs a fresh SetLineCount.
    lineCount_ += colorMode_ == kLineArt ? kExtraLinesLineArt : kExtraLines;

    SetField(GL841Field::BACKSCAN, forward_ ? 0 : 1);
    SetField(GL841Field::MTRREV, 0);

    // With all three exposures at 0 the lamp stays off even when it is enabled, which gives a dark
    // scan.
    const bool dark = exposurePercent_[0] == 0 && exposurePercent_[1] == 0 && exposurePercent_[2] == 0;
    SetField(GL841Field::LAMPPWR, (lampEnabled_ && !dark) ? 1 : 0);

    const uint16_t startPixel = static_cast<uint16_t>(dummyCount_ + startOptical);
    SetField(GL841Field::STRPIXEL, startPixel);
    SetField(GL841Field::ENDPIXEL, static_cast<uint16_t>(startPixel + widthOptical), true);
    // 100 colour lines become (100 + 2) x 3 = 306.
    SetField(GL841Field::LINCNT, lineCount_ * linesPerLine);
    SetField(GL841Field::LINEART, colorMode_ == kLineArt ? 1 : 0);
    // Scales the scan resolution to the hardware's: 1200 x 300 / 600 = 600. Multiplying first
    // keeps the integer division from losing the fraction.
    SetField(GL841Field::DPISET, hardwareResolution_ * xResolution_ / opticalResolution_);

    SetupLinePeriodAndSlopes(static_cast<uint16_t>(xResolution_), static_cast<uint8_t>(bitsPerPixel_));

    // The motor must not start on a half-sent program.
    if (!FlushDirtyRegisters())
        return false;

    // These go out at once and in this order, after the whole program. With motor power off the
    // scan still runs but the motor is not powered.
    SetField(GL841Field::MTRPWR, motorPower_ ? 1 : 0, true);
    SetField(GL841Field::CLRLNCNT, 1, true);
    SetField(GL841Field::SCAN, 1, true);
    SetField(GL841Field::MOTORSTART, 1, true);
    return true;
}

// True means the scan is still running, even when no complete line was ready and linesRead is 0,
// so callers have to pause and limit their own retries.
bool GL841::ReadLines(uint8_t* buffer, uint32_t lines, uint32_t& linesRead)
{
    linesRead = 0;
    // Rounded up to whole bytes: 2550 pixels of 1 bit take 319.
    const uint64_t bytesPerLine = (uint64_t(pixelsPerLine_) * bitsPerPixel_ + 7) / 8;
    // The scan bit is read under the lock the count and the data are read under: one lock
    // round trip per call rather than two (under Wine each costs calls to the server).
    PortLocker locker(&port_);
    const bool locked = port_.IsOpen() && locker.Lock();
    if (locked)
        ReadRegisterHeld(GetFieldDescriptor(GL841Field::SCAN)->reg);
    const bool scanning = GetField(GL841Field::SCAN, !locked) != 0;
    // A line of no bytes never completes; end the page rather than let the caller spin.
    if (bytesPerLine == 0)
        return false;

    if (locked) {
        // The chip is asked for its fill level only when fewer than two lines are known to be
        // waiting, which saves a register read on many calls. It reports words, hence the factor
        // 2.
        if (bufferedBytes_ / bytesPerLine < 2)
            bufferedBytes_ = ReadValidWords() * 2;

        uint64_t wanted = uint64_t(lines) * bytesPerLine;
        // With 319 bytes per line and 1000 buffered, a request for 5 lines shrinks to 3, or 957
        // bytes; that is odd, so it drops to 2 lines and 638 bytes.
        if (wanted > bufferedBytes_) {
            lines = static_cast<uint32_t>(bufferedBytes_ / bytesPerLine);
            wanted = uint64_t(lines) * bytesPerLine;
            // The chip hands out whole words.
            if (wanted % 2 != 0 && lines > 0) {
                --lines;
                wanted = uint64_t(lines) * bytesPerLine;
            }
        }
        if (lines > 0 && buffer) {
            if (BulkReadData(buffer, static_cast<uint32_t>(wanted), false)) {
                linesRead = lines;
                bufferedBytes_ -= static_cast<uint32_t>(wanted);
            } else {
                // After a failed transfer the count can no longer be relied on; 0 makes the next
                // call ask the chip again.
                bufferedBytes_ = 0;
            }
        }
        locker.Unlock();
    }

    // Once SCAN has cleared, the call reports no lines, whatever it fetched.
    if (!scanning) {
        linesRead = 0;
        return false;
    }
    return true;
}

void GL841::StopScan()
{
    // Cutting both lengths to 1 lets the chip finish by itself instead of running out the
    // programmed distance.
    SetField(GL841Field::LINCNT, 1, true);
    SetField(GL841Field::FEEDL, 1, true);
    for (int poll = 0; poll < kStopPolls; ++poll) {
        if (port_.IsOpen())
            ReadRegister(kStatusRegister);
        // Both bits count: 0x10 ends the wait, while 0x11 means the motor is still turning. When
        // the polls run out, the power and scan bits are cleared all the same.
        if ((ShadowValue(kStatusRegister) & kStatusMotorAndFinish) == kStatusFinished)
            break;
        OSSleep(kStopPollMs);
    }
    SetField(GL841Field::MTRPWR, 0, true);
    SetField(GL841Field::DOGENB, 0, true);
    SetField(GL841Field::SCAN, 0, true);
}

// Offline covers a closed port, a failed lock or unlock, a failed status read and a failed memory
// transfer. Busy means that either of the two lowest status bits is set.
int GL841::Probe()
{
    if (!port_.IsOpen())
        return kOffline;
    int result;
    {
        // The inner scope ends the lock before the memory transfer below.
        PortLocker locker(&port_);
        if (!locker.Lock())
            return kOffline;
        uint8_t value = 0;
        const bool read = SelectRegister(kStatusRegister) && ReadSelected(&value);
        if (!locker.Unlock())
            return kOffline;
        result = read ? ((value & 0x03) != 0 ? kBusy : kIdle) : kOffline;
    }
    uint8_t zeros[8] = {};
    try {
        // Answering a register read is not enough; an 8-byte transfer at address 0 has to succeed
        // too.
        TransferChipMemory(true, true, 0, zeros, sizeof(zeros));
    } catch (const DeviceIOException&) {
        return kOffline;
    }
    return result;
}

bool GL841::IsPowered()
{
    return GetField(GL841Field::PWRBIT, true) == 1;
}

bool GL841::IsMotorBusy()
{
    return GetField(GL841Field::MOTORENB, true) == 1;
}

// The figure includes the extra lines StartScan added.
uint32_t GL841::GetScannedLines()
{
    const uint32_t lines = GetField(GL841Field::SCANNEDLINES, true);
    return colorMode_ == kColor ? lines / 3 : lines;
}

bool GL841::WriteAFERegister(uint16_t address, uint16_t value)
{
    // Both base classes declare this method, and the qualified name reaches the register layer; an
    // unqualified call would recurse.
    return GL841Registers::WriteAFERegister(address, value);
}

bool GL841::WriteAFERegisters(const std::vector<AfeRegisterWrite>& writes)
{
    return GL841Registers::WriteAFERegisters(writes);
}

// Reads the pin from the chip when the port is open and from the shadow otherwise; an unknown pin
// reads as 0.
uint32_t GL841::GetGPIO(uint8_t pin)
{
    const GpioBank* bank = FindBank(pin);
    if (!bank)
        return 0;
    if (port_.IsOpen())
        ReadRegister(bank->dataRegister);
    return (ShadowValue(bank->dataRegister) >> (pin - bank->first)) & 1u;
}

void GL841::SetGPIO(uint8_t pin, uint8_t level)
{
    const GpioBank* bank = FindBank(pin);
    if (!bank)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << (pin - bank->first));
    const uint8_t current = ShadowValue(bank->dataRegister);
    // Only the lowest bit of level counts, so 2 sets the pin low. The other pins of the bank keep
    // their shadow values.
    SetRegister(bank->dataRegister, static_cast<uint8_t>((level & 1) ? (current | bit) : (current & ~bit)), true);
}

void GL841::SetGPIOOutput(uint8_t pin, bool enable)
{
    const GpioBank* bank = FindBank(pin);
    // Pins 17 and 18 have no enable bit, so the call does nothing for them.
    if (!bank || bank->enableRegister == 0)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << (pin - bank->first));
    const uint8_t current = ShadowValue(bank->enableRegister);
    SetRegister(bank->enableRegister, static_cast<uint8_t>(enable ? (current | bit) : (current & ~bit)), true);
}
