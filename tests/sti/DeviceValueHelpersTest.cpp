// The driver library's device-value helpers over the stand-in: the device is named by its
// description whatever the port, values are REG_DWORDs in its "DeviceData".
#include <windows.h>

#include <gtest/gtest.h>

#include "core/platform/DeviceValues.h"
#include "tests/sti/StiTestSupport.h"

namespace stitest {
namespace {

TEST(DeviceValueHelpers, ReadAndWriteTheDeviceNamedByItsDescription)
{
    RigDevice::Options options;
    options.deviceData = {{L"PrefeedEnable", 1}, {L"PrefeedDistance", 12}};
    RigDevice rig(options);

    int32_t value = -1;
    // No port is opened in this test: the helpers find the device by its description on every
    // call.
    ASSERT_TRUE(ReadDeviceValue("PASS-THROUGH", "PrefeedDistance", &value)) << "letter case plays no part";
    EXPECT_EQ(value, 12);
    value = 345;
    EXPECT_FALSE(ReadDeviceValue("Pass-through", "PrefeedDelayInMs", &value));
    EXPECT_EQ(value, 345) << "a missing value leaves the output untouched";
    // An unknown device fares like a missing value: the result is false and the output keeps its
    // 345.
    EXPECT_FALSE(ReadDeviceValue("Nobody", "PrefeedDistance", &value));
    EXPECT_EQ(value, 345);

    // The value does not exist yet, so the write has to create it, under a third spelling of the
    // description.
    ASSERT_TRUE(WriteDeviceValue("pass-through", "PrefeedDelayInMs", 900));
    ASSERT_TRUE(ReadDeviceValue("Pass-through", "PrefeedDelayInMs", &value));
    EXPECT_EQ(value, 900);
    EXPECT_FALSE(WriteDeviceValue("Nobody", "PrefeedDelayInMs", 900));
}

TEST(DeviceValueHelpers, OfTwoDevicesWithOneDescriptionTheFirstListedIsUsed)
{
    RigDevice::Options first;
    first.deviceData = {{L"PrefeedDistance", 1}};
    RigDevice a(first);
    RigDevice::Options second;
    second.instance = L"0101";
    // The vendors differ but the device descriptions are the same, and the helpers take only the
    // latter, so the two devices cannot be told apart by the caller.
    second.vendor = L"Another Maker";
    second.deviceData = {{L"PrefeedDistance", 2}};
    RigDevice b(second);

    int32_t value = 0;
    ASSERT_TRUE(ReadDeviceValue("Pass-through", "PrefeedDistance", &value));
    EXPECT_EQ(value, 1);
    // Read and write must choose the same device. If the write went to the second one, the read
    // below would still give 1.
    ASSERT_TRUE(WriteDeviceValue("Pass-through", "PrefeedDistance", 7));
    ASSERT_TRUE(ReadDeviceValue("Pass-through", "PrefeedDistance", &value));
    EXPECT_EQ(value, 7);
}

TEST(DeviceValueHelpers, AWriteTheRegistryRefusesIsFalse)
{
    RigDevice::Options options;
    options.deviceData = {{L"PrefeedDistance", 12}};
    RigDevice rig(options);
    {
        // While this object lives, the key that holds the values refuses writes; the inner block
        // ends that before the last check.
        ReadOnlyKey locked(rig.DataKey());
        EXPECT_FALSE(WriteDeviceValue("Pass-through", "PrefeedDistance", 30));
        int32_t value = 0;
        ASSERT_TRUE(ReadDeviceValue("Pass-through", "PrefeedDistance", &value)) << "reading is still allowed";
        EXPECT_EQ(value, 12);
    }
    // The same write now succeeds, so the earlier refusal came from the key and not from the
    // arguments.
    EXPECT_TRUE(WriteDeviceValue("Pass-through", "PrefeedDistance", 30));
}

}  // namespace
}  // namespace stitest
