// The port that reaches the scanner through the Still Image service: the device is found in
// the service's list by its vendor and device descriptions and driven through an IStiDevice,
// whose user-mode driver passes the usbscan requests on to the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/os/OSMutex.h"
#include "core/port/DevicePort.h"

struct IStiDevice;

class DevicePortSTI : public DevicePort {
public:
    DevicePortSTI();
    ~DevicePortSTI() override;

    bool Open(const std::vector<DeviceID>& table, int32_t* index) override;
    void Close() override;
    bool IsOpen() override;
    uint16_t GetVendorID() override;
    uint16_t GetProductID() override;

    bool Lock() override;
    bool Unlock() override;

    bool ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred) override;
    bool WriteData(const uint8_t* buffer, uint32_t length) override;
    bool ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) override;
    bool WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length) override;

    bool GetDeviceDescriptor(uint16_t* vendorId, uint16_t* productId, uint16_t* bcdDevice) override;
    bool GetChannelInfo(uint32_t* eventChannelSize, uint32_t* readAlignment, uint32_t* writeAlignment) override;
    bool ResetPipes() override;

    bool GetDeviceValue(const std::string& name, int32_t* value) override;
    bool SetDeviceValue(const std::string& name, int32_t value) override;

    // The Still Image internal name of the open device; empty while closed.
    std::wstring InternalName() const { return internalName_; }

    static constexpr uint32_t kLockTimeout = 2500;  // the device lock, then the port mutex
    static constexpr uint32_t kDeviceCreateData = 2;

private:
    wchar_t internalName_[128];
    IStiDevice* device_;
    void* library_;  // HMODULE of the service, kept while the device lives
    OSMutex portMutex_;
};
