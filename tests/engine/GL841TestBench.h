// The GL841 driven against the device model in-process: a DevicePort that hands each request
// to a SimScanner, small sensor, front-end and motor doubles with the scanner's figures, and
// reads of what reached the simulated chip (its own register map, not the driver's shadow).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/port/DeviceIOException.h"
#include "core/port/DevicePort.h"
#include "engine/afe/AnalogFrontEnd.h"
#include "engine/gl841/GL841.h"
#include "engine/motor/Motor.h"
#include "engine/sensor/CISModule.h"
#include "sim/model/Hardware.h"
#include "sim/model/SimScanner.h"

namespace gl841test {

namespace hw = quarnsim::hw;

// Forwards every request to the in-process model, as the usbscan port hands them to the device
// files; a refused or failed request raises the port's exception. It records what it sends and
// counts locks and transfers, and can refuse the lock, keep the motor busy, fail a chosen
// transfer or refuse to open.
class SimPort : public DevicePort {
public:
    // startOpen: usable at once (the controller's cases), or only after an Open that finds the
    // model's ids in the table (the scanner model's cases).
    explicit SimPort(quarnsim::SimScanner& sim, bool startOpen = true) : sim_(sim), open_(startOpen)
    {
        if (startOpen) {
            vendor_ = hw::kVendorId;
            product_ = hw::kProductId;
        }
    }
    ~SimPort() override { ++*destroyed; }

    bool Open(const std::vector<DeviceID>& table, int32_t* index) override
    {
        if (throwOnOpen)
            throw DeviceIOException("open refused", 256);
        open_ = false;
        if (index != nullptr)
            *index = 0;
        quarnsim::DeviceDescriptor d{};
        if (!sim_.IsPresent() || sim_.GetDescriptor(&d) != quarnsim::Outcome::Ok)
            return false;
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].vendorId == d.vendorId && table[i].productId == d.productId) {
                if (index != nullptr)
                    *index = int32_t(i);
                vendor_ = d.vendorId;
                product_ = d.productId;
                open_ = true;
                return true;
            }
        }
        return false;
    }
    void Close() override { open_ = false; }
    bool IsOpen() override { return open_; }
    uint16_t GetVendorID() override { return vendor_; }
    uint16_t GetProductID() override { return product_; }

    bool Lock() override
    {
        if (refuseLock || !open_)
            return false;
        ++locks;
        ++lockCalls;
        return true;
    }
    bool Unlock() override
    {
        --locks;
        return open_;
    }

    bool ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred) override
    {
        uint32_t got = 0;
        Check(sim_.BulkRead(buffer, length, &got));
        if (transferred)
            *transferred = got;
        return true;
    }
    bool WriteData(const uint8_t* buffer, uint32_t length) override
    {
        uint32_t sent = 0;
        Check(sim_.BulkWrite(buffer, length, &sent));
        return sent == length;
    }
    bool ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) override
    {
        if (!open_)
            return false;
        Count();
        Check(sim_.ReadRegisters(value, index, buffer, length, transferred));
        if (value == hw::kValueReadRegister && length == 1) {
            if (selected_ == hw::reg::kStatus) {
                ++statusReads;
                if (motorStuck)
                    buffer[0] = static_cast<uint8_t>((buffer[0] | hw::kStatusMotorEnb) & ~hw::kStatusScanFinished);
            }
        }
        return true;
    }
    bool WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length) override
    {
        if (!open_)
            return false;
        Count();
        writes.push_back({value, std::vector<uint8_t>(buffer, buffer + length)});
        if (value == hw::kValueRegister && length == 1) {
            selected_ = buffer[0];
            if (locks == 0)
                ++unlockedSelects;
        }
        Check(sim_.WriteRegisters(value, index, buffer, length));
        return true;
    }
    bool GetDeviceDescriptor(uint16_t* vendorId, uint16_t* productId, uint16_t* bcdDevice) override
    {
        quarnsim::DeviceDescriptor d{};
        Check(sim_.GetDescriptor(&d));
        *vendorId = d.vendorId;
        *productId = d.productId;
        *bcdDevice = d.bcdDevice;
        return true;
    }
    bool GetChannelInfo(uint32_t* eventChannelSize, uint32_t* readAlignment, uint32_t* writeAlignment) override
    {
        const quarnsim::ChannelInfo info = sim_.GetChannelInfo();
        *eventChannelSize = info.eventChannelSize;
        *readAlignment = info.readAlignment;
        *writeAlignment = info.writeAlignment;
        return true;
    }
    bool ResetPipes() override { return open_; }
    bool GetDeviceValue(const std::string& name, int32_t* value) override
    {
        if (!hasPrefeedValue || name != "PrefeedEnable")
            return false;
        *value = 1;
        return true;
    }
    bool SetDeviceValue(const std::string&, int32_t) override { return false; }

    struct Write {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Every control-out request in order.
    std::vector<Write> writes;

    bool refuseLock = false;
    // The status register keeps reporting the motor running and the scan unfinished.
    bool motorStuck = false;
    int locks = 0;
    int lockCalls = 0;        // every Lock that was granted
    int unlockedSelects = 0;  // register selects sent while no lock was held
    int statusReads = 0;
    // Control transfers made so far; the one numbered failAt (from 1) fails.
    uint64_t transfers = 0;
    uint64_t failAt = 0;
    bool throwOnOpen = false;
    // Answers the "PrefeedEnable" device value with 1.
    bool hasPrefeedValue = false;
    int* destroyed = &unused_;

private:
    void Count()
    {
        if (++transfers == failAt)
            throw DeviceIOException("injected transfer failure", 256);
    }
    static void Check(quarnsim::Outcome outcome)
    {
        if (outcome != quarnsim::Outcome::Ok)
            throw DeviceIOException("simulated request failed", 256);
    }

    quarnsim::SimScanner& sim_;
    bool open_;
    uint8_t selected_ = 0;
    uint16_t vendor_ = 0;
    uint16_t product_ = 0;
    int unused_ = 0;
};

// The scanner's sensor by default; the pixel count can be changed for the width rules.
class TestSensor : public CISModule {
public:
    explicit TestSensor(uint16_t pixels = 5184, uint16_t dpi = 600) : pixels_(pixels), dpi_(dpi) {}
    uint8_t GetDummyPixels() override { return 22; }
    uint16_t GetOpticalResolution() override { return dpi_; }
    uint16_t GetPixelsPerLine() override { return pixels_; }

private:
    uint16_t pixels_;
    uint16_t dpi_;
};

// The model line's motor driver.
class TestMotor : public Motor {
public:
    float GetStepsPerInch() override { return 1476.9231f; }
    float GetReserved() override { return 0; }
    float GetMaxSpeed() override { return 1.0f; }
};

// Records the mode it is switched to and sends one register on Program, so that the scan
// start's front-end step shows in the model.
class TestFrontEnd : public AnalogFrontEnd {
public:
    void Program() override
    {
        ++programs;
        if (controller_)
            controller_->WriteAFERegister(0x06, colour ? 7 : 5);
    }
    void SetOffset(int, int) override {}
    int GetOffset(int) override { return 0; }
    int GetMinOffset() override { return -128; }
    int GetMaxOffset() override { return 127; }
    void SetGain(int, float) override {}
    float GetGain(int) override { return 1; }
    float GetMinGain() override { return 0.7349823f; }
    float GetMaxGain() override { return 7.428571f; }
    int GetMinReferenceLevel() override { return 0; }
    int GetMaxReferenceLevel() override { return 15; }
    void SetMode(bool c, int ch) override
    {
        colour = c;
        channel = ch;
        ++modes;
    }
    bool Serialize(CalibrationFile&, bool) override { return true; }

    bool colour = false;
    int channel = -1;
    int modes = 0;
    int programs = 0;
};

// The scanner's maximum line rate: 500 dpi colour at the fastest table rate.
constexpr float kMaxLineRate = 366.6667f;

// A GL841 whose feed wait bound a test may shorten.
class BenchGL841 : public GL841 {
public:
    using GL841::GL841;
    void SetFeedWaitLimit(uint32_t ms) { feedWaitLimitMs_ = ms; }
    uint32_t ComputedFeedWaitLimit()
    {
        const uint32_t saved = feedWaitLimitMs_;
        feedWaitLimitMs_ = 0;
        const uint32_t limit = FeedWaitLimitMs();
        feedWaitLimitMs_ = saved;
        return limit;
    }
};

// One simulated scanner with a brought-up controller, the way the scanner model wires it.
struct Bench {
    explicit Bench(uint16_t sensorPixels = 5184)
        : port(sim), sensor(sensorPixels), chip(sensor, frontEnd, port, 1, kMaxLineRate, false)
    {
    }

    void Up()
    {
        chip.Initialize();
        chip.SetMotor(&motor);
        sim.ResetLog();
    }

    uint32_t Field(const hw::Field& f) const
    {
        const uint32_t mask = (f.width >= 32 ? 0xFFFFFFFFu : ((1u << f.width) - 1u)) << f.lsb;
        uint32_t value = 0;
        for (int k = 0; k < 3 && f.reg >= k; ++k) {
            if ((mask >> (8 * k)) == 0)
                break;
            value |= uint32_t(sim.PeekRegister(static_cast<uint8_t>(f.reg - k))) << (8 * k);
        }
        return (value & mask) >> f.lsb;
    }

    // Entries of slope table n (1-5) as the model holds them, count from the step register.
    std::vector<uint16_t> SlopeTable(int n, uint32_t count) const
    {
        std::vector<uint16_t> entries;
        const uint32_t base = 0x8000 + uint32_t(n - 1) * hw::kSlopeTableWords;
        for (uint32_t i = 0; i < count; ++i)
            entries.push_back(sim.RamWord(base + i));
        return entries;
    }

    quarnsim::SimScanner sim;
    SimPort port;
    TestSensor sensor;
    TestFrontEnd frontEnd;
    TestMotor motor;
    BenchGL841 chip;
};

}  // namespace gl841test
