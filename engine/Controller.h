// The engine's abstract scanner controller chip. The scanner model owns one through a
// Controller pointer; the scan, feed and calibration sequences drive it through these
// operations. Setters only store their value: it takes effect at the next scan start or feed.
#pragma once

#include <cstdint>
#include <vector>

class AnalogFrontEnd;
class CalibrationFile;
class CISModule;
class Motor;

// One front-end register write as the front end keeps it.
struct AfeRegisterWrite {
    uint16_t address;
    uint16_t value;
};

class Controller {
public:
    enum ColorMode : int { kLineArt = 0, kGray = 1, kColor = 2 };
    enum Status : int { kOffline = 0, kIdle = 1, kBusy = 2 };

    Controller() = default;
    virtual ~Controller() = default;

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Bring-up: register defaults (sent only to a chip not set up since power-up), GPIO state,
    // USB packet size.
    virtual bool Initialize() = 0;
    virtual bool IsPowered() = 0;
    // 0 offline, 1 idle, 2 busy.
    virtual int Probe() = 0;

    virtual bool WriteAFERegister(uint16_t address, uint16_t value) = 0;
    virtual bool WriteAFERegisters(const std::vector<AfeRegisterWrite>& writes) = 0;

    virtual void SetXResolution(uint32_t dpi) = 0;
    // 0 line art, 1 gray, 2 colour.
    virtual void SetColorMode(int mode) = 0;
    virtual void SetStartPixel(uint32_t pixel) = 0;
    virtual void SetFeedLength(uint32_t lines) = 0;
    virtual void SetLineCount(uint32_t lines) = 0;
    virtual void SetPixelsPerLine(uint32_t pixels) = 0;
    virtual void SetDirection(bool /*forward*/) {}
    virtual void SetFeedSpeed(float inchesPerSecond) = 0;
    virtual void SetBitsPerPixel(uint32_t bits) = 0;
    // Line-art threshold 1..255 (the user value + 128).
    virtual void SetThreshold(int /*threshold*/) {}
    // A table of 256 entries, or none (empty) to scan without that channel's curve. False
    // when the table is refused.
    virtual bool SetGammaTable(int /*channel*/, const std::vector<uint16_t>& /*table*/) { return true; }
    virtual void SetScanSpeed(float inchesPerSecond) = 0;
    virtual void SetStartSpeed(float inchesPerSecond) = 0;
    virtual void SetMotorTuning(int tuning) = 0;
    virtual void SetGrayChannel(int /*channel*/) {}
    virtual void SetMotorPower(bool /*on*/) {}

    // False when the scan settings are refused; nothing is started then.
    virtual bool StartScan() = 0;
    // False at the end of the scan; linesRead may be 0 with true when no whole line waits yet.
    virtual bool ReadLines(uint8_t* buffer, uint32_t lines, uint32_t& linesRead) = 0;
    virtual void StopScan() = 0;

    virtual void StartFeed() = 0;
    virtual bool IsMotorBusy() = 0;
    virtual void FinishFeed() = 0;

    virtual void SetShadingEnabled(bool enabled) = 0;
    virtual uint8_t GetSampleBits() = 0;
    virtual bool SetExposurePercent(int channel, float percent) = 0;
    virtual float GetExposurePercent(int channel) = 0;
    virtual void SetShadingOffsets(int channel, const std::vector<int32_t>& offsets) = 0;
    virtual void SetShadingGains(int channel, const std::vector<float>& gains) = 0;

    virtual float GetMinSpeed(uint32_t dpi) = 0;
    virtual float GetMaxSpeed() = 0;

    // Saves or loads the controller's calibration block at the file's current position.
    virtual bool Serialize(CalibrationFile& file, bool save) = 0;

    virtual void SetLampEnabled(bool enabled) = 0;
    // GPIO pins 1..18; pins outside the range are ignored (read as 0).
    virtual void SetGPIO(uint8_t /*pin*/, uint8_t /*level*/) {}
    virtual void SetGPIOOutput(uint8_t pin, bool enable) = 0;
    virtual uint32_t GetGPIO(uint8_t /*pin*/) { return 0; }
    virtual uint32_t GetScannedLines() { return 0; }

    virtual void ResetPipe() {}
    virtual bool MeasureReadSpeed(uint32_t /*bytes*/, uint32_t& /*microseconds*/) { return false; }
};
