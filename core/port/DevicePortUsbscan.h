// The port that opens the usbscan driver's device files itself: every transfer is an
// overlapped request with a time-out, every transfer group is serialised between processes by
// the port mutex "<device>_Lock".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/os/OSMutex.h"
#include "core/port/DevicePort.h"

class DevicePortUsbscan : public DevicePort {
public:
    DevicePortUsbscan();
    ~DevicePortUsbscan() override;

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

    // The device file that is open ("\\.\usbscanN"); empty while closed.
    const std::string& DeviceName() const { return deviceName_; }

    static constexpr uint32_t kReadTimeout = 3500;
    static constexpr uint32_t kWriteTimeout = 3500;
    static constexpr uint32_t kControlTimeout = 3500;
    static constexpr uint32_t kLockTimeout = 1000;
    static constexpr int kDeviceNames = 127;

private:
    void* device_;  // HANDLE; INVALID_HANDLE_VALUE while closed
    void* event_;   // the requests' event, made on first use
    std::string deviceName_;
    uint16_t vendorId_;
    uint16_t productId_;
    OSMutex portMutex_;
    int32_t versionCode_;
};
