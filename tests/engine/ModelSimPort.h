// A device port that hands every transfer straight to an in-process simulated scanner, the way
// the usbscan port hands them to the device files: failures raise DeviceIOException. It counts
// transfers, so a case can tell that something touched no pin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/port/DevicePort.h"
#include "sim/model/SimScanner.h"

namespace modeltest {

class ModelSimPort : public DevicePort {
public:
    explicit ModelSimPort(quarnsim::SimScanner& sim) : sim_(sim) {}
    ~ModelSimPort() override { ++*destroyed; }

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
    bool Lock() override { return open_; }
    bool Unlock() override { return open_; }

    bool ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred) override
    {
        uint32_t done = 0;
        Check(sim_.BulkRead(buffer, length, &done));
        if (transferred != nullptr)
            *transferred = done;
        return true;
    }
    bool WriteData(const uint8_t* buffer, uint32_t length) override
    {
        uint32_t done = 0;
        Check(sim_.BulkWrite(buffer, length, &done));
        return done == length;
    }
    bool ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) override
    {
        if (!open_)
            return false;
        Count();
        uint32_t done = 0;
        Check(sim_.ReadRegisters(value, index, buffer, length, &done));
        if (transferred != nullptr)
            *transferred = done;
        return true;
    }
    bool WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length) override
    {
        if (!open_)
            return false;
        Count();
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

    // Control transfers made so far; the one numbered failAt (from 1) fails.
    uint64_t transfers = 0;
    uint64_t failAt = 0;
    bool throwOnOpen = false;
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
            throw DeviceIOException("simulated transfer failed", 256);
    }

    quarnsim::SimScanner& sim_;
    bool open_ = false;
    uint16_t vendor_ = 0;
    uint16_t product_ = 0;
    int unused_ = 0;
};

}  // namespace modeltest
