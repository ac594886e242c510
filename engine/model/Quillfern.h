// The Quillfern scanner family: owns and wires the controller, front end, sensor module, motor
// driver and calibrator, brings the hardware up when it opens, drives the indicator and power
// pins, reads the identity EEPROM and registers the scanner's properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/os/OSMutex.h"
#include "core/port/DeviceID.h"
#include "core/property/Property.h"
#include "core/scanner/Scanner.h"

class AnalogFrontEnd;
class CalibrationFile;
class Calibrator;
class CISModule;
class Controller;
class DevicePort;
class FileTime;
class Motor;

// The two identity callbacks have the same signature; these give each its own name.
class VendorIDSource : public VendorIDCallback {
public:
    void GetValue(int32_t* value) final { GetVendorIDValue(value); }

protected:
    ~VendorIDSource() = default;
    virtual void GetVendorIDValue(int32_t* value) = 0;
};

class ProductIDSource : public ProductIDCallback {
public:
    void GetValue(int32_t* value) final { GetProductIDValue(value); }

protected:
    ~ProductIDSource() = default;
    virtual void GetProductIDValue(int32_t* value) = 0;
};

// Columns of the GPIO state table.
enum GpioState : int { GPIO_STATE_IDLE = 0, GPIO_STATE_SCANNING = 1, GPIO_STATE_FEEDING = 2 };

class Quillfern : public Scanner, public VendorIDSource, public ProductIDSource {
public:
    // Date codes are binary-coded dates, compared unsigned.
    static constexpr uint32_t kPresetDateCode = 0x20050121;
    static constexpr uint32_t kGpio9ActiveHighAfter = 0x20041020;
    static constexpr uint32_t kLampPin12After = 0x20050120;
    static constexpr uint32_t kFan8200dFrom = 0x20051021;

    static constexpr uint32_t kScannerLockMs = 5000;

    // Diagnostic codes.
    static constexpr uint32_t kDiagChannelCheck = 0;
    static constexpr uint32_t kDiagReadSpeed = 16;
    static constexpr uint32_t kDiagGetGpio = 0x10000;
    static constexpr uint32_t kDiagSetGpio = 0x20000;
    static constexpr uint32_t kDiagMaxReadKilobytes = 100;

    Quillfern();
    // Closes the scanner: optional power-off, properties let go, port closed, parts deleted.
    ~Quillfern() override;

    // --- ImageSource ---
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;

    // --- Scanner ---
    bool Open(DevicePort*& port) override;
    bool StartScan() override;
    void EndScan() override;
    bool LeftRunning() override { return leftRunning_; }
    void Feed() override;
    Calibrator* GetCalibrator() override;
    bool IsCalibrated() override;
    void SetShadingValid(bool valid) override;
    int32_t GetSampleBits() override;
    int32_t GetPixelsPerLine() override;
    void SetLampEnabled(bool enabled) override;
    void HoldMotorForNextScan() override;
    void SetShadingOffsets(int32_t channel, std::vector<int32_t> offsets) override;
    void SetShadingGains(int32_t channel, std::vector<float> gains) override;
    bool SaveCalibration() override;
    bool Reset() override;
    int32_t Diagnostic(uint32_t code, SIDiagnosticData* data) override;
    int32_t GetStatus() override;
    int32_t GetPaperStatus(int32_t* present) override;
    int32_t GetButtonStatus(uint32_t button, int32_t* pressed) override;
    void FeedPaperOut() override;
    int32_t GetOpticalResolution() override;
    bool DecodeEvent(SIEvent* event) override;

    // --- Model operations ---
    virtual bool GetDateCodeOverride(uint32_t& dateCode);
    virtual void GetModelName(std::string& name) = 0;
    // Inches per second.
    virtual float GetFeedRate() = 0;
    virtual void RegisterProperties();
    virtual void GetDeviceTable(std::vector<DeviceID>& table) = 0;
    virtual void OnEndOfPageDetected(uint32_t* pageLength);
    virtual Controller* CreateController(DevicePort* port);
    virtual CISModule* CreateCISModule();
    virtual AnalogFrontEnd* CreateAnalogFrontEnd();
    virtual Motor* CreateMotor();
    virtual Calibrator* CreateCalibrator();
    virtual int GetSensorCount();
    virtual Controller* GetController();
    virtual CISModule* GetCISModule();
    virtual AnalogFrontEnd* GetAnalogFrontEnd();
    virtual Motor* GetMotor();
    virtual bool HasExternalPower();
    virtual bool ValidateCalibrationHeader();
    // Inches.
    virtual float GetEndOfPageDistance();
    virtual float GetEjectLength();
    virtual float GetRateCorrection();
    virtual float GetMaxLineRate() = 0;
    virtual bool GetDummyPixelFlag();
    virtual bool UseLowPowerLevel(bool scanning);

    // --- Identity callbacks: EEPROM words 0 and 1, read on every call ---
    void GetVendorIDValue(int32_t* value) override;
    void GetProductIDValue(int32_t* value) override;

    // Drives the state's column of the GPIO state table; initialise also sets the directions.
    void ApplyGpioState(GpioState state, bool initialise);
    // GPIO 13; switching off never throws.
    void SetPower(bool on);
    // Calibration values of the parts into their properties.
    void SyncCalibrationProperties();
    // At a scan start, under the scanner lock: reads the calibration file again when its
    // last-write time is not the one loaded or saved last (another process calibrated).
    void ReloadCalibrationIfChanged();

    // The controller's gamma tables for the next scan: the custom tables when there are any,
    // else one built from the tone properties.
    void SetupGamma(bool colour);
    // For each output level 0..255 the 16-bit input position where the curve first reaches it.
    static void BuildControllerLut(const std::vector<uint8_t>& curve, std::vector<uint16_t>& table);
    // What the scan sequence keeps; for tests.
    uint32_t GetPageLength() const { return pageLength_; }
    uint32_t GetLinesRead() const { return linesRead_; }
    bool EndOfPageSeen() const { return endOfPageSeen_; }

    // EEPROM identity, bit-banged over the controller's GPIO pins.
    // One read cycle; the EEPROM pins must be set up. False for an address above 63, with no
    // pin touched.
    bool ReadEepromWord(uint8_t address, uint16_t* word);
    // Words 6 and 7 as a date code. Transfer failures propagate.
    uint32_t ReadDateCode();
    // False when anything failed; the pins are released then too.
    bool ReadEepromWord4(uint16_t* word);
    // The pin set-up before a read sequence (true) or the release after it (false).
    void SetEepromPins(bool enable);

    // What open found out; for the scan sequences and for tests.
    uint32_t GetDateCode() const { return dateCode_; }
    uint8_t GetLampPin() const { return lampPin_; }
    bool GetGpio9ActiveLevel() const { return gpio9Active_; }
    bool GetGpio9IdleLevel() const { return gpio9Idle_; }
    bool IsUsbFullSpeed() const { return usbFullSpeed_; }
    bool IsOpen() const { return open_; }
    uint16_t GetVendorId() const { return vendorId_; }
    uint16_t GetProductId() const { return productId_; }
    const std::string& GetCalibrationPath() const { return calibrationPath_; }

protected:
    // The properties this object gave callbacks to take them back (they outlive the scanner).
    virtual void ReleaseCallbacks();
    DevicePort* GetPort() const { return port_; }
    const std::vector<DeviceID>& DeviceTable() const { return deviceTable_; }
    // Integer and float values of an own property; fallback when it is not registered.
    int32_t PropertyInt(uint16_t id, int32_t fallback);
    float PropertyFloat(uint16_t id, float fallback);
    OSMutex* ScannerLock() { return &scannerLock_; }
    // The longest a feed of this many inches may keep the motor busy before it counts as stuck.
    virtual uint32_t MotorWaitLimitMs(float inches);
    // Motor off and pins idle after a failure, without throwing.
    void StopMotorQuietly();
    static constexpr float kSlowestFeedRate = 0.25f;
    static constexpr uint32_t kMotorWaitSlackMs = 3000;

private:
    // Pin set-up, the word, pin release; the word zero-extended.
    void ReadIdentityWord(uint8_t address, int32_t* value);
    void LoadCalibration();
    // Loads the file into the front end and controller; a refused file marks the shading invalid.
    bool LoadCalibrationFile();
    // Deletes everything the object holds; the caller's port is not touched.
    void DeleteParts();

    uint8_t lampPin_ = 12;
    bool gpio9Active_ = true;
    bool gpio9Idle_ = false;
    float rateCorrection_ = 0.1f;
    uint32_t dateCode_ = kPresetDateCode;
    std::vector<DeviceID> deviceTable_;
    uint16_t vendorId_ = 0;
    uint16_t productId_ = 0;
    DevicePort* port_ = nullptr;
    bool open_ = false;
    Controller* controller_ = nullptr;
    AnalogFrontEnd* frontEnd_ = nullptr;
    CISModule* sensor_ = nullptr;
    Motor* motor_ = nullptr;
    FileTime* calibrationTime_ = nullptr;
    CalibrationFile* calibrationFile_ = nullptr;
    std::string calibrationPath_;
    uint8_t lastInterruptByte_ = 0;
    float endOfPageDistance_ = 0.0f;
    uint32_t linesRead_ = 0;
    uint32_t pageLength_ = 0;
    bool endOfPageDetect_ = false;
    bool endOfPageSeen_ = false;
    bool holdMotor_ = false;
    bool shadingValid_ = true;
    bool leftRunning_ = false;  // a scan or feed was running when the device was opened
    float scanRate_ = 0.0f;
    OSMutex scannerLock_;
    Calibrator* calibrator_ = nullptr;
    bool usbFullSpeed_ = false;
};
