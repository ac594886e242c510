// The seam between the simulated scanner and whatever carries its USB traffic (the Wine kernel
// host, or a test calling it directly). Plain C++: no Windows types cross it.
//
// One call is one usbscan request as the driver library issues it:
//   IOCTL_WRITE_REGISTERS / IOCTL_READ_REGISTERS  -> WriteRegisters / ReadRegisters with the
//       IO_BLOCK's uOffset as `value`, uIndex as `index`, uLength bytes at pbyData;
//   ReadFile / WriteFile on the device file        -> BulkRead / BulkWrite;
//   IOCTL_GET_DEVICE_DESCRIPTOR                    -> GetDescriptor;
//   IOCTL_GET_CHANNEL_ALIGN_RQST                   -> GetChannelInfo;
//   IOCTL_WAIT_ON_DEVICE_EVENT                     -> TakeInterrupt (the host pends until it yields).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnsim {

// How a request ends. The host turns these into IRP completions:
// Stall fails the request at once, NeverCompletes leaves it pending until the client cancels it,
// Gone fails it as a vanished device does (and the device file stops opening until plugged again).
enum class Outcome { Ok, Stall, NeverCompletes, Gone };

struct DeviceDescriptor {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t bcdDevice;
    uint16_t languageId;
};

struct ChannelInfo {
    uint32_t eventChannelSize;
    uint32_t readAlignment;
    uint32_t writeAlignment;
};

// Counts of what crossed the seam since the last reset (the `log` command).
struct TransferLog {
    uint64_t registerWrites = 0;    // control-out requests
    uint64_t registerReads = 0;     // control-in requests
    uint64_t bulkBytesIn = 0;       // device to host
    uint64_t bulkBytesOut = 0;      // host to device
    uint64_t bulkReads = 0;
    uint64_t bulkWrites = 0;
    uint64_t refused = 0;           // requests stalled as malformed
};

class UsbFace {
public:
    virtual ~UsbFace() = default;

    virtual Outcome WriteRegisters(uint32_t value, uint32_t index, const uint8_t* data, uint32_t length) = 0;
    virtual Outcome ReadRegisters(uint32_t value, uint32_t index, uint8_t* data, uint32_t length,
                                  uint32_t* transferred) = 0;
    virtual Outcome BulkRead(uint8_t* data, uint32_t length, uint32_t* transferred) = 0;
    virtual Outcome BulkWrite(const uint8_t* data, uint32_t length, uint32_t* transferred) = 0;
    virtual Outcome GetDescriptor(DeviceDescriptor* descriptor) = 0;
    // How many of the descriptor's 8 bytes the last GetDescriptor that ended Ok delivered
    // (fewer than 8 while a descriptor-short fault is being served).
    virtual uint32_t LastDescriptorLength() const { return 8; }
    virtual ChannelInfo GetChannelInfo() const = 0;

    // An interrupt byte waiting on the event channel, taken once: the levels of the two inputs
    // when one of them changed, bit 0 paper sensor covered, bit 1 button pressed (the driver
    // library turns a rising bit 0 into the paper-in event 0x10 and bit 1 into the button 0x01).
    virtual bool TakeInterrupt(uint8_t* byte) = 0;

    // Plugged in: the device file opens. Unplugged: every request ends Gone.
    virtual bool IsPresent() const = 0;

    virtual TransferLog GetLog() const = 0;
    virtual void ResetLog() = 0;
};

}  // namespace quarnsim
