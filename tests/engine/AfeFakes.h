// A controller that records the front-end writes it is asked for, and a calibration file in
// memory: enough to see what a front end sends and stores.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/platform/CalibrationFile.h"
#include "engine/Controller.h"

namespace afetest {

class RecordingController : public Controller {
public:
    std::vector<AfeRegisterWrite> writes;  // every register in the order it would go out
    int listCalls = 0;                     // WriteAFERegisters calls

    bool WriteAFERegister(uint16_t address, uint16_t value) override
    {
        writes.push_back({address, value});
        return true;
    }
    bool WriteAFERegisters(const std::vector<AfeRegisterWrite>& list) override
    {
        ++listCalls;
        writes.insert(writes.end(), list.begin(), list.end());
        return true;
    }

    bool Initialize() override { return true; }
    bool IsPowered() override { return true; }
    int Probe() override { return kIdle; }
    void SetXResolution(uint32_t) override {}
    void SetColorMode(int) override {}
    void SetStartPixel(uint32_t) override {}
    void SetFeedLength(uint32_t) override {}
    void SetLineCount(uint32_t) override {}
    void SetPixelsPerLine(uint32_t) override {}
    void SetFeedSpeed(float) override {}
    void SetBitsPerPixel(uint32_t) override {}
    void SetScanSpeed(float) override {}
    void SetStartSpeed(float) override {}
    void SetMotorTuning(int) override {}
    bool StartScan() override { return false; }
    bool ReadLines(uint8_t*, uint32_t, uint32_t& linesRead) override
    {
        linesRead = 0;
        return false;
    }
    void StopScan() override {}
    void StartFeed() override {}
    bool IsMotorBusy() override { return false; }
    void FinishFeed() override {}
    void SetShadingEnabled(bool) override {}
    uint8_t GetSampleBits() override { return 16; }
    bool SetExposurePercent(int, float) override { return true; }
    float GetExposurePercent(int) override { return 100.0f; }
    void SetShadingOffsets(int, const std::vector<int32_t>&) override {}
    void SetShadingGains(int, const std::vector<float>&) override {}
    float GetMinSpeed(uint32_t) override { return 0.1f; }
    float GetMaxSpeed() override { return 1.0f; }
    bool Serialize(CalibrationFile&, bool) override { return true; }
    void SetLampEnabled(bool) override {}
    void SetGPIOOutput(uint8_t, bool) override {}
};

// Bytes written are appended; reads take from `bytes` at the read position, and a read that
// cannot be served whole copies what there is and answers false, as a short file would.
class MemoryFile : public CalibrationFile {
public:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    int writes = 0, reads = 0;

    bool Open(const char*, int32_t) override { return true; }
    void Close() override {}
    bool Write(const void* buffer, uint32_t length) override
    {
        ++writes;
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + length);
        return true;
    }
    bool Read(void* buffer, uint32_t length) override
    {
        ++reads;
        const size_t available = position < bytes.size() ? bytes.size() - position : 0;
        const size_t n = std::min<size_t>(length, available);
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n == length;
    }
    bool Seek(int32_t to) override
    {
        position = size_t(to);
        return true;
    }
    bool IsOpen() override { return true; }
};

}  // namespace afetest
