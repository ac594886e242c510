// A usbscan port that never opened: every operation reports failure without a device.
#include <gtest/gtest.h>

#include "core/api/QuarnLLD.h"
#include "core/port/DevicePortUsbscan.h"

namespace {

// Calls the operations of a port that was never opened and checks how each one reports it: mostly
// by returning false, while GetChannelInfo raises and ResetPipes still returns true. A second case
// checks which port type the factory makes.
TEST(UsbscanClosed, TouchesNothing)
{
    DevicePortUsbscan port;
    uint8_t buffer[8] = {};
    // Starts at 99 so that the 0 expected below proves the failed read wrote the count.
    uint32_t n = 99;
    EXPECT_FALSE(port.ReadData(buffer, 8, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(port.WriteData(buffer, 8));
    EXPECT_FALSE(port.ReadRegisters(0x84, 0, buffer, 1, &n));
    EXPECT_FALSE(port.WriteRegisters(0x83, 0, buffer, 2));
    EXPECT_FALSE(port.GetDeviceDescriptor(nullptr, nullptr, nullptr));
    EXPECT_FALSE(port.Lock());
    EXPECT_FALSE(port.Unlock());
    EXPECT_TRUE(port.ResetPipes());
    int32_t value = 0;
    EXPECT_FALSE(port.GetDeviceValue("PrefeedEnable", &value));
    EXPECT_FALSE(port.SetDeviceValue("PrefeedEnable", 1));
    try {
        uint32_t a, b, c;
        port.GetChannelInfo(&a, &b, &c);
        ADD_FAILURE() << "channel info on a closed port must raise";
    } catch (const DeviceIOException& e) {
        EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
    }
}

TEST(UsbscanClosed, KindOneMakesAUsbscanPort)
{
    DevicePort* port = DevicePort::Create(DevicePort::kUsbscan);
    ASSERT_NE(port, nullptr);
    // Create returns the base type, so the cast checks the real one.
    EXPECT_NE(dynamic_cast<DevicePortUsbscan*>(port), nullptr);
    EXPECT_FALSE(port->IsOpen());
    // The caller owns the port that Create returns.
    delete port;
}

}  // namespace
