// QUARNWIA.DLL loaded by name and driven as the image acquisition service drives it: the class
// object from DllGetClassObject, a device object from its factory, Initialize with a device
// control double and a device key of the test's own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/control/SimControl.h"
#include "tests/wia/ControlDouble.h"
#include "tests/wia/RegistryKey.h"

namespace wiatest {

// {5B8E1C47-2A9D-4F63-B0E5-7C1D94A26F38}
const CLSID kDriverClass = {0x5B8E1C47, 0x2A9D, 0x4F63, {0xB0, 0xE5, 0x7C, 0x1D, 0x94, 0xA2, 0x6F, 0x38}};
// The events the installation registers (scripts/sim-device).
const GUID kScanButtonEvent = {0xA6C5A715, 0x8C6E, 0x11D2, {0x97, 0x7A, 0x00, 0x00, 0xF8, 0x7A, 0x92, 0x6F}};
const GUID kPaperInEvent = {0x3C0E52B7, 0x94A1, 0x4D6F, {0x8E, 0x2B, 0x6A, 0x1F, 0x0D, 0x7C, 0x5B, 0x93}};
const char kScanButtonText[] = "{A6C5A715-8C6E-11D2-977A-0000F87A926F}";
const char kPaperInText[] = "{3C0E52B7-94A1-4D6F-8E2B-6A1F0D7C5B93}";

constexpr HRESULT kNotReady = HRESULT(0x80070015);
constexpr HRESULT kLockTimeout = HRESULT(0x80070021);
constexpr HRESULT kNoMoreItems = HRESULT(0x80070103);

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT(WINAPI*)();

class Minidriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA("QUARNWIA.DLL");
        ASSERT_NE(module_, nullptr) << "GetLastError " << ::GetLastError();
        getClassObject_ = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        canUnloadNow_ =
            reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
        ASSERT_TRUE(getClassObject_ && canUnloadNow_);
        ASSERT_EQ(getClassObject_(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    }
    void TearDown() override
    {
        if (factory_ != nullptr)
            factory_->Release();
        if (module_ != nullptr) {
            EXPECT_EQ(canUnloadNow_(), S_OK) << "an object or factory outlived its case";
            FreeLibrary(module_);
        }
    }

    IStiUSD* NewDevice()
    {
        IStiUSD* device = nullptr;
        EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&device)), S_OK);
        return device;
    }

    HMODULE module_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    CanUnloadNowFn canUnloadNow_ = nullptr;
    IClassFactory* factory_ = nullptr;
};

// A device key as the installation leaves it, with prefeed off unless a case turns it on.
inline void InstallDeviceKey(TestDeviceKey& key)
{
    key.SetText("DeviceData", "DLLName", "QUARNLLD.DLL");
    key.SetNumber("DeviceData", "PrefeedEnable", 0);
    key.AddEvent("ScanButton", "Scan button", kScanButtonText);
    key.AddEvent("PaperIn", "Paper inserted", kPaperInText);
}

// Against the simulated scanner: skipped when it is not running, put back before and after.
class SimMinidriver : public Minidriver {
protected:
    void SetUp() override
    {
        std::string reply;
        ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        Sim("reset");
        Minidriver::SetUp();
        InstallDeviceKey(key_);
    }
    void TearDown() override
    {
        Minidriver::TearDown();
        if (!IsSkipped())
            Sim("reset");
    }

    void Sim(const std::string& line)
    {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
    }
    std::string SimField(const std::string& name)
    {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand("status", &reply));
        return quarnsim::SimField(reply, name);
    }
    // Polls the simulator until a status field has the value, up to ms.
    bool SimFieldBecomes(const std::string& name, const std::string& value, DWORD ms)
    {
        const ULONGLONG end = GetTickCount64() + ms;
        do {
            if (SimField(name) == value)
                return true;
            Sleep(20);
        } while (GetTickCount64() < end);
        return false;
    }

    // A device object initialised in a mode, with the test's key.
    IStiUSD* OpenDevice(ControlDouble& control, HRESULT* result = nullptr)
    {
        IStiUSD* device = NewDevice();
        if (device == nullptr)
            return nullptr;
        const HRESULT r = device->Initialize(&control, 2, key_.Get());
        if (result != nullptr)
            *result = r;
        else
            EXPECT_EQ(r, S_OK);
        return device;
    }

    TestDeviceKey key_{"WiaDevice"};
};

}  // namespace wiatest
