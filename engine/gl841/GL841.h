// The GL841 as the engine's controller: bring-up, the register program of a scan, image
// lines, motor slopes and feeds, exposure, shading and gamma, on top of the register layer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Controller.h"
#include "engine/gl841/GL841Registers.h"

class AnalogFrontEnd;
class CISModule;
class Motor;

// One shading table entry as the chip reads it: 4 bytes little-endian in RAM.
struct ShadingEntry {
    // The member order is the chip's: offset 0x0102 with gain 0x0304 lies in RAM as 02 01 04 03.
    uint16_t offset;
    uint16_t gain;
};

// Joins the engine's controller interface to the register layer. Call Initialize and SetMotor
// before the first scan, then the setters, StartScan, repeated ReadLines and StopScan; StartScan
// refuses to run without a motor.
class GL841 : public Controller, public GL841Registers {
public:
    // The sensor and front end are kept by reference and must outlive this object. The sensor's
    // figures are read here once, so its pixel counts and optical resolution have to be final by
    // then.
    GL841(CISModule& sensor, AnalogFrontEnd& frontEnd, DevicePort& port, uint32_t sensorCount,
          float maxLineRate, bool extraDummy);
    ~GL841() override = default;

    // --- Controller ---
    bool Initialize() override;
    bool IsPowered() override;
    int Probe() override;

    bool WriteAFERegister(uint16_t address, uint16_t value) override;
    bool WriteAFERegisters(const std::vector<AfeRegisterWrite>& writes) override;

    // This and the plain setters below only store a value; the scan settings take effect at the
    // next StartScan and do not alter a running scan.
    void SetXResolution(uint32_t dpi) override { xResolution_ = dpi; }
    void SetColorMode(int mode) override { colorMode_ = mode; }
    void SetStartPixel(uint32_t pixel) override { startPixel_ = pixel; }
    void SetFeedLength(uint32_t lines) override { feedLength_ = lines; }
    void SetLineCount(uint32_t lines) override { lineCount_ = lines; }
    void SetPixelsPerLine(uint32_t pixels) override { pixelsPerLine_ = pixels; }
    void SetDirection(bool forward) override { forward_ = forward; }
    void SetFeedSpeed(float inchesPerSecond) override { feedSpeed_ = inchesPerSecond; }
    void SetBitsPerPixel(uint32_t bits) override { bitsPerPixel_ = bits; }
    void SetThreshold(int threshold) override { threshold_ = threshold; }
    bool SetGammaTable(int channel, const std::vector<uint16_t>& table) override;
    void SetScanSpeed(float inchesPerSecond) override { scanSpeed_ = inchesPerSecond; }
    void SetStartSpeed(float inchesPerSecond) override { startSpeed_ = inchesPerSecond; }
    void SetMotorTuning(int tuning) override { motorTuning_ = tuning; }
    void SetGrayChannel(int channel) override { grayChannel_ = channel; }
    // Off holds the paper still while lines are scanned, as StartScan then leaves MTRPWR at 0.
    void SetMotorPower(bool on) override { motorPower_ = on; }

    bool StartScan() override;
    bool ReadLines(uint8_t* buffer, uint32_t lines, uint32_t& linesRead) override;
    void StopScan() override;

    void StartFeed() override;
    bool IsMotorBusy() override;
    void FinishFeed() override;

    void SetShadingEnabled(bool enabled) override { shadingEnabled_ = enabled; }
    uint8_t GetSampleBits() override { return 16; }
    bool SetExposurePercent(int channel, float percent) override;
    float GetExposurePercent(int channel) override;
    void SetShadingOffsets(int channel, const std::vector<int32_t>& offsets) override;
    void SetShadingGains(int channel, const std::vector<float>& gains) override;

    float GetMinSpeed(uint32_t dpi) override;
    float GetMaxSpeed() override;

    bool Serialize(CalibrationFile& file, bool save) override;

    // StartScan combines this with the exposures, so an enabled lamp still stays off when all
    // three are 0.
    void SetLampEnabled(bool enabled) override { lampEnabled_ = enabled; }
    void SetGPIO(uint8_t pin, uint8_t level) override;
    void SetGPIOOutput(uint8_t pin, bool enable) override;
    uint32_t GetGPIO(uint8_t pin) override;
    uint32_t GetScannedLines() override;

    // The qualified name calls the register layer's version; without it the method would call
    // itself.
    void ResetPipe() override { GL841Registers::ResetPipe(); }
    bool MeasureReadSpeed(uint32_t bytes, uint32_t& microseconds) override
    {
        return GL841Registers::MeasureReadSpeed(bytes, microseconds);
    }

    // --- GL841 ---
    void SetMotor(Motor* motor) { motor_ = motor; }
    // Works from the current resolution, speed, colour mode and width and changes nothing, so
    // those must be set beforehand.
    uint32_t ChooseClock();
    void LoadRegisterDefaults(bool write);

    bool UploadSlopeTable(int table, uint32_t targetPeriod);
    void SetupLinePeriodAndSlopes(uint16_t dpi, uint8_t bitsPerPixel);
    void SetupFastFeed();

    void SetupExposureAndShading(bool colour, uint32_t dpi);
    void UploadGamma(bool colour);
    static void DownsampleShading(uint32_t opticalDpi, uint32_t dpi, const std::vector<ShadingEntry>& source,
                                  std::vector<ShadingEntry>& result);

    // Widest sensor line (sensor count x pixels) the controller takes.
    static constexpr uint32_t kMaxSensorLine = 21504;
    // The limit itself is allowed: two sensors of 10752 pixels make exactly 21504. Initialize and
    // StartScan throw when this is false.
    bool SensorLineSupported() const { return sensorLine_ <= kMaxSensorLine; }

    uint32_t HardwareResolution() const { return hardwareResolution_; }
    uint32_t LineLength() const { return lineLength_; }
    uint8_t DummyCount() const { return dummyCount_; }
    uint32_t MaxExposure() const { return maxExposure_; }
    uint32_t LineCount() const { return lineCount_; }
    // The mask keeps the index within the four lists; channel 4 wraps to 0 rather than reading
    // past the end.
    const std::vector<ShadingEntry>& ShadingVector(int channel) const { return shading_[channel & 3]; }
    const std::vector<uint16_t>& GammaTable(int channel) const { return gamma_[channel & 3]; }

protected:
    // The longest wait of a feed for the motor to stop: the longest sheet (14 inches) at the
    // slowest feed speed, twice over.
    uint32_t FeedWaitLimitMs();
    // Polls of FinishFeed sleep this long; tests shorten the bound through feedWaitLimitMs_.
    static constexpr uint32_t kFeedPollMs = 50;
    uint32_t feedWaitLimitMs_ = 0;  // 0: the computed bound

private:
    float StepsPerInch() const;
    uint32_t ExposureUnits(int channel) const;
    uint32_t ShadingStride() const;
    uint32_t SlopeTableBase() const;

    CISModule& sensor_;
    AnalogFrontEnd& frontEnd_;
    // Not owned: the destructor leaves it alone, so the motor must stay alive as long as scans are
    // started.
    Motor* motor_ = nullptr;

    // In dots per inch; StartScan accepts 1 to 65535 and divides by it.
    uint32_t xResolution_ = 100;
    int colorMode_ = kLineArt;
    // Counted in pixels at the scan resolution, as pixelsPerLine_ is; StartScan converts both to
    // optical pixels.
    uint32_t startPixel_ = 0;
    uint32_t feedLength_ = 0;
    // Output lines, not chip lines; StartScan adds its extra lines here.
    uint32_t lineCount_ = 0;
    uint32_t pixelsPerLine_ = 0;
    bool forward_ = true;
    int threshold_ = 128;
    uint32_t bitsPerPixel_ = 8;
    float feedSpeed_ = 0.0f;
    float scanSpeed_ = 1.0f;
    float startSpeed_ = 1.0f;
    int motorTuning_ = 0;
    float exposurePercent_[3] = {100.0f, 100.0f, 100.0f};
    uint32_t exposureTime_[3] = {0, 0, 0};
    bool motorPower_ = true;
    int grayChannel_ = 4;
    bool lampEnabled_ = true;
    bool shadingEnabled_ = true;
    // Tells whether there is shading data to apply; the switch above has no effect on a scan
    // without it.
    bool shadingPresent_ = false;
    // 0 means that no exposure fits into the line time.
    uint32_t maxExposure_;
    // In units of 15 clock ticks, recomputed at each StartScan because the clock may change.
    uint32_t dummyExposure_ = 0;
    // Must stay ascending and never empty: ChooseClock takes the first entry that is fast enough
    // and falls back to the last.
    std::vector<uint32_t> clockList_;
    // Bytes known to be waiting in the chip. It is a lower bound while scanning, since more may
    // have arrived after the last query.
    uint32_t bufferedBytes_ = 0;
    // Pixels of all sensors together; it decides the hardware resolution and whether the chip can
    // take the line.
    uint32_t sensorLine_;
    uint32_t hardwareResolution_;
    uint32_t opticalResolution_;
    uint8_t dummyCount_;
    // In pixels for one sensor, with the dummy pixels and 20 more; ChooseClock lengthens its own
    // copy for wider requests.
    uint32_t lineLength_;
    // Taken from the exposure settings at StartScan and cut to 16 bits.
    uint16_t exposureUnits_[3] = {0, 0, 0};

    // Four lists so that the masked channel index always finds one.
    std::vector<ShadingEntry> shading_[4];
    std::vector<uint16_t> gamma_[4];
};
