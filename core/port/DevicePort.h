// The engine's only way to the scanner: an abstract USB transport with a Still Image and a
// usbscan implementation. Transfers that fail raise DeviceIOException; on a closed port they
// report false without touching anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/port/DeviceID.h"
#include "core/port/DeviceIOException.h"

class DevicePort {
public:
    enum Kind : int32_t { kStillImage = 0, kUsbscan = 1 };

    // Kind 0: Still Image port, kind 1: usbscan port, anything else null. The caller owns it.
    static DevicePort* Create(int32_t kind);

    virtual ~DevicePort() = default;

    // Closes first; opens the first device that matches an entry of the table and sets
    // *index to that entry's position (0 when nothing opens).
    virtual bool Open(const std::vector<DeviceID>& table, int32_t* index) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual uint16_t GetVendorID() = 0;
    virtual uint16_t GetProductID() = 0;

    // Bracket every group of transfers, so processes sharing the scanner never interleave.
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;

    // A bulk read may complete short; callers that care pass transferred (may be null).
    virtual bool ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred) = 0;
    virtual bool WriteData(const uint8_t* buffer, uint32_t length) = 0;
    virtual bool ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                               uint32_t* transferred) = 0;
    virtual bool WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length) = 0;

    virtual bool GetDeviceDescriptor(uint16_t* vendorId, uint16_t* productId, uint16_t* bcdDevice) = 0;
    virtual bool GetChannelInfo(uint32_t* eventChannelSize, uint32_t* readAlignment,
                                uint32_t* writeAlignment) = 0;
    virtual bool ResetPipes() = 0;

    virtual bool GetDeviceValue(const std::string& name, int32_t* value) = 0;
    virtual bool SetDeviceValue(const std::string& name, int32_t value) = 0;
};
