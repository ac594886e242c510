// A scanner that exists only in the test program: made by a test factory for names that start
// with "Fake" (each test process uses its own, so parallel runs never share a named mutex),
// it delivers a computed page and records what the exported functions asked of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/port/DevicePort.h"
#include "core/property/FrameProps.h"
#include "core/property/Property.h"
#include "core/scanner/Calibrator.h"
#include "core/scanner/Scanner.h"

// The byte a planar page holds for line y, channel c, sample byte x.
inline uint8_t FakeSample(int32_t y, int32_t c, int32_t x)
{
    return static_cast<uint8_t>(y * 31 + c * 85 + x * 7 + 1);
}

// A port that reaches nothing; it only remembers which kind OpenScanner asked for.
class FakePortStandIn : public DevicePort {
public:
    explicit FakePortStandIn(int32_t portKind) : kind(portKind) {}
    bool Open(const std::vector<DeviceID>&, int32_t* index) override { *index = 0; return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    uint16_t GetVendorID() override { return 0; }
    uint16_t GetProductID() override { return 0; }
    bool Lock() override { return true; }
    bool Unlock() override { return true; }
    bool ReadData(uint8_t*, uint32_t, uint32_t*) override { return false; }
    bool WriteData(const uint8_t*, uint32_t) override { return false; }
    bool ReadRegisters(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t*) override { return false; }
    bool WriteRegisters(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return false; }
    bool GetDeviceDescriptor(uint16_t*, uint16_t*, uint16_t*) override { return false; }
    bool GetChannelInfo(uint32_t*, uint32_t*, uint32_t*) override { return false; }
    bool ResetPipes() override { return true; }
    bool GetDeviceValue(const std::string&, int32_t*) override { return false; }
    bool SetDeviceValue(const std::string&, int32_t) override { return false; }

    int32_t kind;
};

class FakeCalibrator : public Calibrator {
public:
    int32_t Calibrate(uint32_t reserved, SIProgressCallback progress) override;

    int32_t result = kCalibrated;
    int32_t calls = 0;
    uint32_t reserved = 0;
    std::function<void()> during;  // runs inside Calibrate
    bool throwComm = false;
};

// What the next fake scanner does; the test sets it before SI_OpenInterface.
struct FakeScript {
    bool openResult = true;
    int32_t openThrows = 0;          // a DeviceIOException code, 0 for none
    bool openThrowsOther = false;    // anything but a DeviceIOException
    int32_t chunkyValue = 0;         // the scanner's property 16
    bool hasChunky = true;
    bool hasDuplexProperty = false;  // registers property 21 with value 1
    int32_t pageLines = 4;           // also property 15 with stageProperties
    // Registers what the stages read besides: 15 (the page lines), 7, 33, 9010 and 200.
    bool stageProperties = false;
    int32_t maxLinesPerRead = 1000;
    int32_t readDelayMs = 0;         // each Read sleeps this long first
    int32_t readResultAtLine = -1;   // Read returns readResult instead of lines from this line on
    int32_t readResult = SI_ERR_BUSY;
    int32_t readThrowsAtLine = -1;   // a DeviceIOException of readThrowCode at this line
    int32_t readThrowCode = SI_ERR_COMMUNICATION;
    bool readThrowsOther = false;
    bool startResult = true;
    bool startThrowsComm = false;
    int32_t status = 1;
    int32_t statusThrows = 0;
    int32_t paper = 1;
    int32_t buttonThrows = 0;
    bool feedThrowsComm = false;
};

class FakeScanner : public Scanner {
public:
    explicit FakeScanner(const FakeScript& script);
    ~FakeScanner() override;

    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    bool Open(DevicePort*& port) override;
    bool StartScan() override;
    void EndScan() override;
    void Feed() override;
    Calibrator* GetCalibrator() override { ++calls; return &calibrator; }
    bool IsCalibrated() override { ++calls; return calibrated; }
    void SetShadingValid(bool) override {}
    int32_t GetSampleBits() override { return 16; }
    int32_t GetPixelsPerLine() override { return 5184; }
    void SetLampEnabled(bool) override {}
    void HoldMotorForNextScan() override {}
    void SetShadingOffsets(int32_t, std::vector<int32_t>) override {}
    void SetShadingGains(int32_t, std::vector<float>) override {}
    bool SaveCalibration() override { return true; }
    bool Reset() override { ++calls; ++resets; return true; }
    int32_t Diagnostic(uint32_t code, SIDiagnosticData* data) override;
    int32_t GetStatus() override;
    int32_t GetPaperStatus(int32_t* present) override;
    int32_t GetButtonStatus(uint32_t button, int32_t* pressed) override;
    void FeedPaperOut() override;
    int32_t GetOpticalResolution() override { return 600; }
    bool DecodeEvent(SIEvent* event) override;

    // Width in pixels and colour mode, with the width in bytes that they give.
    void SetGeometry(int32_t width, int32_t mode, int32_t bytesPerSample = 1);
    int32_t LineBytes() { return lineBytes_.GetInt(); }
    // One planar (colour) or plain (gray) line of the page.
    std::vector<uint8_t> PageLine(int32_t y);

    FakeScript script;
    FakeCalibrator calibrator;
    bool calibrated = false;
    int32_t diagnosticResult = SI_OK;
    int32_t portKind = -1;  // kind of the port Open was given; -1 for none
    int32_t calls = 0;  // every operation the exports may reach
    int32_t starts = 0, ends = 0, resets = 0, ejects = 0;
    int32_t directionAtEject = -1;
    struct FeedRecord {
        int32_t direction;
        int32_t yOffset;
        int32_t yResolution;
        float feedRate;
    };
    std::vector<FeedRecord> feeds;
    int32_t linesDelivered[2] = {0, 0};
    std::atomic<int32_t> readsInside{0};  // Reads running now (the spooler's worker calls from its thread)
    std::atomic<int32_t> readCalls{0};

    SingleInt optical{SI_PROP_OPTICAL_RESOLUTION, SI_ACCESS_READ_ONLY, 600};
    ListInt mode{SI_PROP_COLOR_MODE, SI_ACCESS_READ_WRITE, kModes, 3, 2};
    // The scanner's own width: once a test adds the optical width and the X resolution, its
    // maximum is what the sensor has left right of the X offset.
    ScanWidthProp width{1, 5184, 1, 8, 8};
    SingleInt lineBytes_{SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, 24};
    SingleInt chunky{SI_PROP_CHUNKY, SI_ACCESS_READ_ONLY, 0};
    ListInt colorOrder{SI_PROP_COLOR_ORDER, SI_ACCESS_READ_WRITE, kOnOff, 2, 0};
    ListInt reverse{SI_PROP_REVERSE_FEED, SI_ACCESS_READ_WRITE, kOnOff, 2, 0};
    ListInt yResolution{SI_PROP_Y_RESOLUTION, SI_ACCESS_READ_WRITE, kResolutions, 8, 100};
    RangeInt yOffset{SI_PROP_Y_OFFSET, SI_ACCESS_READ_WRITE, 0, 1000000, 1, 0, 0};
    RangeFloat feedRate{SI_PROP_FEED_RATE, SI_ACCESS_READ_WRITE, 0.25f, 1.25f, 0.01f, 1.0f, 1.0f};
    SingleInt sides{SI_PROP_SENSOR_SIDES, SI_ACCESS_READ_ONLY, 1};
    SingleInt duplex{SI_PROP_DUPLEX_ENABLED, SI_ACCESS_READ_WRITE, 1};
    SingleInt scanLength{SI_PROP_SCAN_LENGTH, SI_ACCESS_READ_WRITE, 4};
    SingleInt bitsPerPixel{SI_PROP_BITS_PER_PIXEL, SI_ACCESS_READ_ONLY, 24};
    SingleBool endOfPageDetect{SI_PROP_END_OF_PAGE_DETECT, SI_ACCESS_READ_WRITE, 0};
    SingleInt detectedLength{SI_PROP_EOP_DETECTED_LENGTH, SI_ACCESS_READ_WRITE, 0};
    SingleString dataFolder{SI_PROP_DATA_DIRECTORY, SI_ACCESS_READ_ONLY, "C:\\"};


    static const int32_t kModes[3];
    static const int32_t kOnOff[2];
    static const int32_t kResolutions[8];

private:
    std::unique_ptr<DevicePort> port_;
};

// The scanners the test factory makes, and what it was asked.
struct FakeScanners {
    std::string Name() const;         // "Fake" and this process's id
    FakeScript next;                  // script of the next scanner made
    FakeScanner* live = nullptr;      // the newest fake still alive
    std::vector<std::string> asked;   // names the factory was asked for
    int32_t missingPortKind = -1;     // OpenScanner gets no port of this kind
    int32_t made = 0;
    int32_t destroyed = 0;
};
FakeScanners& Fakes();
