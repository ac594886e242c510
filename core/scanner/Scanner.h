// The driver core's view of the scanner hardware. The engine's model classes implement it;
// failures inside these operations arrive as DeviceIOException.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/pipeline/ImageSource.h"

class Calibrator;
class DevicePort;

class Scanner : public ImageSource {
public:
    // The pipeline starts and ends the scanner through its image-source face.
    bool Start() override;
    void End() override;

    virtual ~Scanner() = default;

    // On success the scanner takes the port (the caller's pointer becomes null); false when the
    // hardware is not found; true at once when already open.
    virtual bool Open(DevicePort*& port) = 0;
    virtual bool StartScan() = 0;
    virtual void EndScan() = 0;
    // Moves the paper by property 12 in the direction of property 23.
    virtual void Feed() = 0;
    // Owned by the scanner.
    virtual Calibrator* GetCalibrator() = 0;
    virtual bool IsCalibrated() = 0;
    virtual void SetShadingValid(bool valid) = 0;
    virtual int32_t GetSampleBits() = 0;
    virtual int32_t GetPixelsPerLine() = 0;
    virtual void SetLampEnabled(bool enabled) = 0;
    virtual void HoldMotorForNextScan() = 0;
    virtual void SetShadingOffsets(int32_t channel, std::vector<int32_t> offsets) = 0;
    virtual void SetShadingGains(int32_t channel, std::vector<float> gains) = 0;
    virtual bool SaveCalibration() = 0;
    // The folder of the calibration data file; models name their own.
    virtual void GetDataDirectory(std::string& folder);
    // Resets the device's USB pipes.
    virtual bool Reset() = 0;
    virtual int32_t Diagnostic(uint32_t code, SIDiagnosticData* data) = 0;
    // 1 ready, 2 busy, anything else offline.
    virtual int32_t GetStatus() = 0;
    virtual int32_t GetPaperStatus(int32_t* present) = 0;
    virtual int32_t GetButtonStatus(uint32_t button, int32_t* pressed);
    // Ejects the sheet.
    virtual void FeedPaperOut() = 0;
    virtual int32_t GetOpticalResolution() = 0;
    // False when the record does not carry exactly one interrupt byte.
    virtual bool DecodeEvent(SIEvent* event) = 0;
    // The device was moving when it was opened: a scan or feed of another process, or one that a
    // process dying mid-way left running (the chip runs on without its host).
    virtual bool LeftRunning() { return false; }
};
