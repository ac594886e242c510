// Opening the scanner as the WIA minidriver does, "Quarn__" through the usbscan device files,
// against the simulated scanner: the model's properties after the open, and what a missing,
// vanishing or foreign device gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "core/api/PropertyRecord.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"
#include "tests/scan/DllFixture.h"

namespace {

class OpenQuarn : public scantest::QuarnDll {
protected:
    SIProperty Get(uint16_t id, int32_t expectedResult = SI_OK)
    {
        SIProperty p = {};
        p.id = static_cast<int16_t>(id);
        EXPECT_EQ(SI_GetProperty(&p), expectedResult) << "property " << id;
        return p;
    }
    static int32_t Slot(const SIProperty& p, int slot) { return sirecord::SlotInt(p, slot); }
    static float FloatSlot(const SIProperty& p, int slot) { return sirecord::SlotFloat(p, slot); }
};

TEST_F(OpenQuarn, OpensTheSimulatedScannerWithTheModelsProperties)
{
    Sim("eeprom word4=0x1234");
    ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);

    // Single values: what the model sets at registration, the identity words read from the
    // EEPROM, and the catalogue's values after the pipeline's reset (100 dpi colour).
    struct Single {
        uint16_t id;
        int32_t value;
    };
    const Single singles[] = {
        {SI_PROP_MODEL_CONSTANT, 150},      {SI_PROP_OPTICAL_RESOLUTION, 600},
        {SI_PROP_OPT_WIDTH_IN_PIXELS, 5184}, {SI_PROP_OPT_LENGTH_IN_PIXELS, 8400},
        {SI_PROP_EEPROM_WORD4, 0x1234},     {SI_PROP_VENDOR_ID, 0x4F3D},
        {SI_PROP_PRODUCT_ID, 0x7C2A},       {SI_PROP_USB_VERSION, SI_USB_HIGH_SPEED},
        {SI_PROP_WIDTH_IN_BYTES, 2592},     {SI_PROP_BITS_PER_PIXEL, 24},
        {SI_PROP_BITS_PER_CHANNEL, 8},      {SI_PROP_SENSOR_SIDES, 1},
        {SI_PROP_CHUNKY, 1},  // the planar-to-chunky stage's, which hides the scanner's
    };
    for (const Single& s : singles) {
        const SIProperty p = Get(s.id);
        EXPECT_EQ(p.container, SI_CONTAINER_SINGLE) << s.id;
        EXPECT_EQ(Slot(p, 0), s.value) << "property " << s.id;
    }

    // Ranges: slots minimum, maximum, step, default, current.
    struct Range {
        uint16_t id;
        int32_t minimum, maximum, defaultValue, current;
    };
    const Range ranges[] = {
        {SI_PROP_SCAN_WIDTH, 1, 864, 864, 864},
        {SI_PROP_SCAN_LENGTH, 1, 1400, 1100, 1100},
        {SI_PROP_AFE_OFFSET_RED, -128, 127, Slot(Get(SI_PROP_AFE_OFFSET_RED), 3), Slot(Get(SI_PROP_AFE_OFFSET_RED), 3)},
    };
    for (const Range& r : ranges) {
        const SIProperty p = Get(r.id);
        EXPECT_EQ(p.container, SI_CONTAINER_RANGE) << r.id;
        EXPECT_EQ(Slot(p, 0), r.minimum) << r.id;
        EXPECT_EQ(Slot(p, 1), r.maximum) << r.id;
        EXPECT_EQ(Slot(p, 3), r.defaultValue) << r.id;
        EXPECT_EQ(Slot(p, 4), r.current) << r.id;
    }

    // The feed range tops out at the motor's one inch per second.
    const SIProperty feed = Get(SI_PROP_FEED_RATE);
    EXPECT_FLOAT_EQ(FloatSlot(feed, 1), 1.0f);
    EXPECT_GT(FloatSlot(feed, 0), 0.0f);
    // Colour at 100 dpi: the table's 1.0 in/s.
    EXPECT_FLOAT_EQ(FloatSlot(Get(SI_PROP_SCAN_RATE), 1), 1.0f);

    const SIProperty name = Get(SI_PROP_DEVICE_NAME);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.slots[0]), "Quarn");
    const std::string folder = reinterpret_cast<const char*>(Get(SI_PROP_DATA_DIRECTORY).slots[0]);
    EXPECT_NE(folder.find("Mirovant\\Quarn\\"), std::string::npos) << folder;

    // The usbscan port has no device values, and the sensor has one side.
    Get(SI_PROP_PREFEED_ENABLE, SI_ERR_PROPERTY_NOT_SUPPORTED);
    Get(SI_PROP_DUPLEX_ENABLED, SI_ERR_PROPERTY_NOT_SUPPORTED);

    // The identity words are read from the EEPROM on every request.
    Sim("eeprom product=0x7C21");
    EXPECT_EQ(Slot(Get(SI_PROP_PRODUCT_ID), 0), 0x7C21);
}

// "Quarn" goes through the Still Image service; a listed device whose user-mode driver cannot
// be loaded is no hardware (the installed device's driver class is taken away for the case).
TEST_F(OpenQuarn, AStillImageDeviceWithoutItsDriverIsNoHardware)
{
    HKEY device = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, &device),
              ERROR_SUCCESS)
        << "no installed device (scripts/sim start)";
    wchar_t installed[64] = {};
    DWORD size = sizeof(installed) - sizeof(wchar_t);
    RegQueryValueExW(device, L"USDClass", nullptr, nullptr, reinterpret_cast<BYTE*>(installed), &size);
    const wchar_t unregistered[] = L"{00000000-1111-2222-3333-444444444444}";
    RegSetValueExW(device, L"USDClass", 0, REG_SZ, reinterpret_cast<const BYTE*>(unregistered), sizeof(unregistered));
    EXPECT_EQ(SI_OpenInterface("Quarn"), SI_ERR_NO_HARDWARE);
    RegSetValueExW(device, L"USDClass", 0, REG_SZ, reinterpret_cast<const BYTE*>(installed),
                   DWORD((wcslen(installed) + 1) * sizeof(wchar_t)));
    RegCloseKey(device);
}

TEST_F(OpenQuarn, ClosingAndOpeningAgainWorks)
{
    ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
    EXPECT_EQ(SI_OpenInterface("Quarn__"), SI_ERR_ALREADY_OPEN);
    ASSERT_EQ(SI_CloseInterface(), SI_OK);
    ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
    EXPECT_EQ(Slot(Get(SI_PROP_VENDOR_ID), 0), 0x4F3D);
    ASSERT_EQ(SI_CloseInterface(), SI_OK);
}

struct DeviceCase {
    const char* name;
    const char* command;  // what is done to the simulator before the open
    int32_t result;
};

void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenQuarnDevice : public OpenQuarn, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(OpenQuarnDevice, AnswersWithTheModelsResultAndAnotherOpenWorksAfterwards)
{
    const DeviceCase c = GetParam();
    Sim(c.command);
    EXPECT_EQ(SI_OpenInterface("Quarn__"), c.result);
    EXPECT_EQ(SI_GetLastError(), c.result);
    if (c.result == SI_OK)
        EXPECT_EQ(SI_CloseInterface(), SI_OK);
    else
        EXPECT_EQ(SI_CloseInterface(), SI_ERR_NOT_OPEN);
    // Whatever the failure took (port lock, device file, named mutexes) it gave back: another
    // process opens while the failed scanner is still held here, then this one opens again.
    Sim("reset");
    EXPECT_EQ(scantest::RunSecondProcess(""), DWORD(SI_OK));
    EXPECT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OpenQuarnDevice,
    ::testing::Values(DeviceCase{"Missing", "unplug", SI_ERR_NO_HARDWARE},
                      DeviceCase{"ForeignVendor", "eeprom vendor=0x1234", SI_ERR_NO_HARDWARE},
                      DeviceCase{"ForeignProduct", "eeprom product=0x7C2B", SI_ERR_NO_HARDWARE},
                      DeviceCase{"SecondProductId", "eeprom product=0x7C21", SI_OK},
                      // The device goes a few dozen requests into the open, inside the EEPROM
                      // read: the transfer failure comes back as a communication error.
                      DeviceCase{"VanishesDuringOpen", "fault vanish 60", SI_ERR_COMMUNICATION},
                      DeviceCase{"VanishesLateInOpen", "fault vanish 300", SI_ERR_COMMUNICATION},
                      DeviceCase{"DateCodeOf2004", "eeprom date=0x20041020", SI_OK}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

}  // namespace
