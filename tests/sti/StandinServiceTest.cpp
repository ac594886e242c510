// The Still Image stand-in as the driver library reaches it (sti.dll from the prefix's system
// folder): the device list from the registry, device values in "DeviceData", devices made
// with their user-mode driver, and the device lock shared between processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <string>

#include "sdk/sti/StiUsd.h"
#include "tests/sti/StiTestSupport.h"

namespace stitest {
namespace {

// Owns the single block that GetDeviceList or GetDeviceInfo hands back and frees it with
// LocalFree. A copy would free the same block twice, so pass it by reference.
struct Listed {
    DWORD count = 0;
    LPVOID block = nullptr;
    ~Listed()
    {
        if (block != nullptr)
            LocalFree(block);
    }
    // Compares names without regard to case. The result points into the block, so it is valid only
    // while this Listed lives. With a count of 0 the block is not touched and the answer is null.
    const StiDeviceInformationW* Find(const std::wstring& internalName) const
    {
        const auto* records = static_cast<const StiDeviceInformationW*>(block);
        for (DWORD i = 0; i < count; ++i)
            if (_wcsicmp(records[i].szDeviceInternalName, internalName.c_str()) == 0)
                return &records[i];
        return nullptr;
    }
};

class StandinService : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no case goes through
    // service_ without a service.
    void SetUp() override { ASSERT_EQ(service_.Result(), S_OK); }
    Service service_;
};

// What the installation leaves in the prefix: the stand-in answers in place of Wine's
// sti.dll, and the simulated scanner is listed as the scanner "Quarn".
TEST_F(StandinService, TheInstalledScannerIsListed)
{
    Listed list;
    ASSERT_EQ(service_->GetDeviceList(kStiDeviceTypeAll, 0, &list.count, &list.block), S_OK)
        << "Wine's own sti.dll answers: run scripts/sti-device install";
    const StiDeviceInformationW* quarn = list.Find(kInstalledInternalName);
    ASSERT_NE(quarn, nullptr);
    EXPECT_EQ(quarn->dwSize, sizeof(StiDeviceInformationW));
    // The high word of the device type holds the major type: 1 for a scanner, 2 for a camera.
    EXPECT_EQ(HIWORD(quarn->DeviceType), 1u) << "a scanner";
    EXPECT_STREQ(quarn->pszVendorDescription, L"Mirovant Corporation");
    EXPECT_STREQ(quarn->pszDeviceDescription, L"Quarn");
    EXPECT_STREQ(quarn->pszPortName, L"\\\\.\\usbscan0");
    EXPECT_STREQ(quarn->pszLocalName, L"Quarn");
}

TEST_F(StandinService, ListAndInformationFollowTheRegistry)
{
    RigDevice::Options options;
    // Differs from the default usbscan0 in Options, so a match below shows that the port came from
    // this device's own key.
    options.port = L"\\\\.\\usbscan7";
    RigDevice rig(options);

    Listed all;
    ASSERT_EQ(service_->GetDeviceList(kStiDeviceTypeAll, 0, &all.count, &all.block), S_OK);
    const StiDeviceInformationW* listed = all.Find(rig.InternalName());
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->pszVendorDescription, kRigVendor);
    EXPECT_STREQ(listed->pszDeviceDescription, kRigDevice);
    EXPECT_STREQ(listed->pszPortName, L"\\\\.\\usbscan7");

    Listed cameras;
    ASSERT_EQ(service_->GetDeviceList(2, 0, &cameras.count, &cameras.block), S_OK);
    EXPECT_EQ(cameras.Find(rig.InternalName()), nullptr) << "a scanner is no camera";

    // The interface takes non-const wide strings, so names are passed as writable copies through
    // &name[0].
    std::wstring name = rig.InternalName();
    Listed one;
    ASSERT_EQ(service_->GetDeviceInfo(&name[0], &one.block), S_OK);
    // GetDeviceInfo returns one record and no count. Without this line Find would look at nothing.
    one.count = 1;
    ASSERT_NE(one.Find(name), nullptr);

    std::wstring unknown = std::wstring(kClassGuid) + L"\\0999";
    // Starts non-null so that the null check below proves the failing call cleared it.
    LPVOID none = reinterpret_cast<LPVOID>(1);
    EXPECT_EQ(service_->GetDeviceInfo(&unknown[0], &none), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_EQ(none, nullptr);
}

TEST_F(StandinService, DeviceValuesLiveInTheDevicesData)
{
    RigDevice::Options options;
    options.deviceData = {{L"PrefeedDistance", 12}};
    RigDevice rig(options);
    std::wstring device = rig.InternalName();

    std::wstring distance = L"PrefeedDistance";
    DWORD type = 0;
    DWORD value = 0;
    // The size is capacity going in and bytes written coming out, so it is set again before each
    // read.
    DWORD size = sizeof(value);
    ASSERT_EQ(service_->GetDeviceValue(&device[0], &distance[0], &type, reinterpret_cast<LPBYTE>(&value), &size), S_OK);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(value, 12u);

    value = 30;
    ASSERT_EQ(service_->SetDeviceValue(&device[0], &distance[0], REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4), S_OK);
    // Cleared so that the 30 expected below must come from the registry and not from what the
    // write left in the variable.
    value = 0;
    size = sizeof(value);
    ASSERT_EQ(service_->GetDeviceValue(&device[0], &distance[0], &type, reinterpret_cast<LPBYTE>(&value), &size), S_OK);
    EXPECT_EQ(value, 30u);

    std::wstring missing = L"PrefeedEnable";
    // A marker: a query for a missing value must leave the caller's buffer as it was, so 77 has to
    // survive.
    value = 77;
    size = sizeof(value);
    EXPECT_EQ(service_->GetDeviceValue(&device[0], &missing[0], &type, reinterpret_cast<LPBYTE>(&value), &size),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(value, 77u);

    std::wstring unknown = std::wstring(kClassGuid) + L"\\0999";
    EXPECT_EQ(service_->SetDeviceValue(&unknown[0], &distance[0], REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
              HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
}

// Goes through the refusals in turn (no such device, a device whose driver class is not
// registered, aggregation) before the one call that succeeds.
TEST_F(StandinService, ADeviceIsMadeOnlyWithItsDriver)
{
    IStiDevice* device = reinterpret_cast<IStiDevice*>(1);
    std::wstring unknown = std::wstring(kClassGuid) + L"\\0999";
    EXPECT_EQ(service_->CreateDevice(&unknown[0], STI_DEVICE_CREATE_DATA, &device, nullptr),
              HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_EQ(device, nullptr);

    RigDevice::Options options;
    // The device key exists but names a class without a server; RigDevice registers only the
    // fake's class. The name is therefore accepted and the failure comes from making the driver.
    options.usdClass = L"{00000000-1111-2222-3333-444444444444}";
    RigDevice unregistered(options);
    std::wstring name = unregistered.InternalName();
    EXPECT_EQ(service_->CreateDevice(&name[0], STI_DEVICE_CREATE_DATA, &device, nullptr), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(device, nullptr);

    RigDevice::Options good;
    // The first rig still lives at "0100". Sharing that key would overwrite its values, and each
    // destructor deletes its whole key.
    good.instance = L"0101";
    RigDevice rig(good);
    name = rig.InternalName();
    // The outer object only has to be non-null. Nothing lives at address 8, so the refusal must
    // come before any call through it.
    EXPECT_EQ(service_->CreateDevice(&name[0], STI_DEVICE_CREATE_DATA, &device, reinterpret_cast<IUnknown*>(8)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(service_->CreateDevice(&name[0], STI_DEVICE_CREATE_DATA, &device, nullptr), S_OK);
    ASSERT_NE(device, nullptr);
    STI_DEV_CAPS caps = {};
    EXPECT_EQ(device->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps.dwGeneric, 1u) << "the driver's own capabilities";
    EXPECT_EQ(device->UnLockDevice(), HRESULT_FROM_WIN32(ERROR_NOT_LOCKED));
    device->Release();
}

// The lock is the service's, one for every client in every process: a second client waits
// its time-out and is told the device is locked; once the holder is gone it is free again.
TEST_F(StandinService, TheDeviceLockIsOneForAllProcesses)
{
    RigDevice rig(RigDevice::Options{});
    std::wstring name = rig.InternalName();
    IStiDevice* device = nullptr;
    ASSERT_EQ(service_->CreateDevice(&name[0], STI_DEVICE_CREATE_DATA, &device, nullptr), S_OK);

    // Created before the helper starts, because the helper only opens the event by name and goes
    // on without signalling if it is not there.
    Event ready(L"QuarnStiTestLockReady");
    // The 0 makes the helper hold the lock until it is killed.
    Process holder(L"sti_helper.exe", L"lock " + name + L" 0 " + ready.Name());
    ASSERT_TRUE(holder.Started());
    // The helper signals only after it has the lock, so the timed attempt below cannot get in
    // first.
    ASSERT_TRUE(ready.Wait(10000)) << "exit " << holder.Wait(0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->LockDevice(400), kStiDeviceBusy);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // 20 ms less than the 400 asked for, to allow for coarse timers.
    EXPECT_GE(waited.count(), 380);

    // Killed in its sleep, the helper never reaches its own UnLockDevice, so the lock must come
    // free through the death of the process.
    holder.Kill();
    ASSERT_EQ(device->LockDevice(1000), S_OK) << "a holder that died leaves the device free";
    // Locks are counted: two taken here need two unlocks, and the third reports that nothing is
    // locked.
    ASSERT_EQ(device->LockDevice(0), S_OK) << "the holder may lock again";
    EXPECT_EQ(device->UnLockDevice(), S_OK);
    EXPECT_EQ(device->UnLockDevice(), S_OK);
    EXPECT_EQ(device->UnLockDevice(), HRESULT_FROM_WIN32(ERROR_NOT_LOCKED));
    device->Release();
}

}  // namespace
}  // namespace stitest
