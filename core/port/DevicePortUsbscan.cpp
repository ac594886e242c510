/*
 * Drives a scanner through the usbscan driver's device files. Open probes the numbered files until
 * one answers with ids from the caller's table and its port mutex can be created; from then on
 * device_ being valid is what "open" means. Transfers are packed into a usbscan::Request and
 * handed to usbscan::Run, which waits with a time-out and throws on failure. They share one event,
 * so a port object can have only one request in flight. The transfer methods don't take the port
 * mutex themselves: the caller brackets them with Lock and Unlock, while GetDeviceDescriptor does
 * its own locking.
 */
#include "core/port/DevicePortUsbscan.h"

#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <cstdio>

#include "core/api/QuarnLLD.h"
#include "core/platform/Platform.h"
#include "core/port/PortLocker.h"
#include "core/port/UsbscanRequest.h"

namespace {

// On Windows 5.2 the byte count that comes back from a register write is not to be relied on.
constexpr int32_t kVersionCodeWindows52 = 6;

HANDLE AsHandle(void* h)
{
    return static_cast<HANDLE>(h);
}

// Fills Request in its declaration order. Control codes are the only kind that may use both
// buffers; reads and writes leave one of them null.
usbscan::Request Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength)
{
    return {usbscan::RequestKind::Control, code, in, inLength, out, outLength};
}

// The descriptor of an open device file; false when the query fails, times out or is short.
bool QueryDescriptor(HANDLE device, DEVICE_DESCRIPTOR* descriptor, void** event)
{
    *descriptor = DEVICE_DESCRIPTOR();
    // The same structure is both input and output. Run throws on a failed or timed-out query, so
    // only a short answer comes back as false; Open catches the exception, GetDeviceDescriptor
    // lets it through.
    const uint32_t n = usbscan::Run(device,
                                    Control(IOCTL_GET_DEVICE_DESCRIPTOR, descriptor, sizeof(*descriptor),
                                            descriptor, sizeof(*descriptor)),
                                    DevicePortUsbscan::kReadTimeout, event);
    return n == sizeof(*descriptor);
}

}  // namespace

DevicePortUsbscan::DevicePortUsbscan()
    : device_(INVALID_HANDLE_VALUE), event_(nullptr), vendorId_(0), productId_(0), versionCode_(0)
{
}

DevicePortUsbscan::~DevicePortUsbscan()
{
    // The device file goes before the event, since the event serves requests on that file. Close
    // alone keeps the event, so a port that is reopened uses it again.
    Close();
    usbscan::CloseEvent(&event_);
}

bool DevicePortUsbscan::Open(const std::vector<DeviceID>& table, int32_t* index)
{
    if (index)
        *index = 0;
    Close();

    // Tries usbscan0 to usbscan126 and stops as soon as a pass has set device_. Numbers may have
    // gaps, so a name that can't be opened is skipped and doesn't end the search.
    for (int n = 0; n < kDeviceNames && !IsOpen(); ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "\\\\.\\usbscan%d", n);
        // Overlapped mode is what lets Run wait with a time-out. Sharing for read and write lets
        // other processes hold the same file open, which is why transfer groups need the port
        // mutex.
        HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;

        DEVICE_DESCRIPTOR descriptor;
        bool answered = false;
        // A silent device must not end the search, so its exception only marks this file as
        // unanswered. Such a probe can take 3.5 s for the time-out plus up to 2 s for the cancel.
        try {
            answered = QueryDescriptor(file, &descriptor, &event_);
        } catch (const DeviceIOException&) {
            answered = false;
        }

        if (answered) {
            // With several entries for the same ids, the first one whose mutex can be created
            // wins; *index is then that entry's position.
            for (size_t i = 0; i < table.size(); ++i) {
                const DeviceID& entry = table[i];
                if (entry.productId != descriptor.usProductId || entry.vendorId != descriptor.usVendorId)
                    continue;
                vendorId_ = entry.vendorId;
                productId_ = entry.productId;
                if (index)
                    *index = static_cast<int32_t>(i);
                // The name comes from the table's description, not from the device, so processes
                // must use the same description to share the lock: "Model" gives "Model_Lock".
                const std::string mutexName = WideToAnsi(entry.device) + "_Lock";
                if (portMutex_.Create(mutexName.c_str(), true)) {
                    device_ = file;
                    deviceName_ = name;
                    break;
                }
            }
        }
        // device_ takes over the handle only on success; otherwise it is closed here before the
        // next name is tried.
        if (!IsOpen())
            CloseHandle(file);
    }
    // A matching entry whose mutex could not be created has already set the ids and *index, so
    // they are cleared again.
    if (!IsOpen()) {
        vendorId_ = 0;
        productId_ = 0;
        if (index)
            *index = 0;
    }

    versionCode_ = OSGetVersionCode();
    return IsOpen();
}

// Can be called on a closed port, as Open does at its start. The ids are not cleared, so
// GetVendorID and GetProductID keep the last device's values until another Open.
void DevicePortUsbscan::Close()
{
    portMutex_.Close();
    if (device_ != INVALID_HANDLE_VALUE) {
        CloseHandle(AsHandle(device_));
        device_ = INVALID_HANDLE_VALUE;
    }
    deviceName_.clear();
}

bool DevicePortUsbscan::IsOpen()
{
    return device_ != INVALID_HANDLE_VALUE;
}

uint16_t DevicePortUsbscan::GetVendorID()
{
    return vendorId_;
}

uint16_t DevicePortUsbscan::GetProductID()
{
    return productId_;
}

bool DevicePortUsbscan::Lock()
{
    // An abandoned mutex counts as acquired: its owner is gone, the device is free.
    return portMutex_.Lock(kLockTimeout) == 0;
}

bool DevicePortUsbscan::Unlock()
{
    return portMutex_.Unlock();
}

// A short read is a success here: with 512 bytes asked for and 100 delivered it returns true and
// *transferred is 100. The count is zeroed first, so it is also defined when Run throws.
bool DevicePortUsbscan::ReadData(uint8_t* buffer, uint32_t length, uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!IsOpen())
        return false;
    const uint32_t n = usbscan::Run(device_, {usbscan::RequestKind::Read, 0, nullptr, 0, buffer, length},
                                    kReadTimeout, &event_);
    if (transferred)
        *transferred = n;
    return true;
}

bool DevicePortUsbscan::WriteData(const uint8_t* buffer, uint32_t length)
{
    if (!IsOpen())
        return false;
    const uint32_t n = usbscan::Run(device_, {usbscan::RequestKind::Write, 0, buffer, length, nullptr, 0},
                                    kWriteTimeout, &event_);
    // A write that moved fewer bytes lost data, whether or not it had to be waited for.
    if (n != length)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return true;
}

bool DevicePortUsbscan::ReadRegisters(uint32_t value, uint32_t index, uint8_t* buffer, uint32_t length,
                                      uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    if (!IsOpen())
        return false;
    // The block carries the register address and length as the control input, while the data comes
    // back through the output buffer.
    IO_BLOCK block = {};
    block.uOffset = value;
    block.uLength = length;
    block.pbyData = buffer;
    block.uIndex = index;
    const uint32_t n = usbscan::Run(device_, Control(IOCTL_READ_REGISTERS, &block, sizeof(block), buffer, length),
                                    kReadTimeout, &event_);
    // The count is handed out before the check, so a caller that catches the exception can still
    // see how much arrived: 5 of 8 bytes sets 5 and throws.
    if (transferred)
        *transferred = n;
    if (n != length)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return true;
}

bool DevicePortUsbscan::WriteRegisters(uint32_t value, uint32_t index, const uint8_t* buffer, uint32_t length)
{
    if (!IsOpen())
        return false;
    IO_BLOCK block = {};
    block.uOffset = value;
    block.uLength = length;
    block.pbyData = const_cast<uint8_t*>(buffer);
    block.uIndex = index;
    const uint32_t n = usbscan::Run(device_, Control(IOCTL_WRITE_REGISTERS, &block, sizeof(block), nullptr, 0),
                                    kWriteTimeout, &event_);
    // Only the count check is waived for that version; a request that fails or times out still
    // throws from Run.
    if (n != length && versionCode_ != kVersionCodeWindows52)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    return true;
}

bool DevicePortUsbscan::GetDeviceDescriptor(uint16_t* vendorId, uint16_t* productId, uint16_t* bcdDevice)
{
    if (!IsOpen())
        return false;
    // The locker gives the mutex back even when the query below throws.
    PortLocker locker(this);
    if (!locker.Lock())
        return false;
    DEVICE_DESCRIPTOR descriptor;
    if (!QueryDescriptor(AsHandle(device_), &descriptor, &event_))
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    locker.Unlock();
    if (vendorId)
        *vendorId = descriptor.usVendorId;
    if (productId)
        *productId = descriptor.usProductId;
    if (bcdDevice)
        *bcdDevice = descriptor.usBcdDevice;
    return true;
}

bool DevicePortUsbscan::GetChannelInfo(uint32_t* eventChannelSize, uint32_t* readAlignment, uint32_t* writeAlignment)
{
    if (!IsOpen())
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    // Starts zeroed and the returned count isn't checked, so fields that a short answer doesn't
    // fill are reported as 0.
    CHANNEL_INFO info = {};
    usbscan::Run(device_, Control(IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, &info, sizeof(info)), kControlTimeout,
                 &event_);
    if (eventChannelSize)
        *eventChannelSize = info.EventChannelSize;
    if (readAlignment)
        *readAlignment = info.uReadDataAlignment;
    if (writeAlignment)
        *writeAlignment = info.uWriteDataAlignment;
    return true;
}

bool DevicePortUsbscan::ResetPipes()
{
    return true;
}

// No name is supported and *value stays unwritten, so test the result before using it.
bool DevicePortUsbscan::GetDeviceValue(const std::string&, int32_t*)
{
    return false;
}

bool DevicePortUsbscan::SetDeviceValue(const std::string&, int32_t)
{
    return false;
}
