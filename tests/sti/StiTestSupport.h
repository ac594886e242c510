// What the Still Image tests share: a test device installed in the prefix's registry for the
// length of a case (instance keys from "0100" up, after the real installation's "0000"), whose
// user-mode driver is the pass-through fake; a second process; a named event.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/StillImage.h"
#include "tests/helpers/ChildProcess.h"
#include "tests/sti/FakeUsd.h"

namespace stitest {

constexpr const wchar_t* kClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const wchar_t* kClassGuid = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const wchar_t* kRigVendor = L"Quarn Test Rig";
constexpr const wchar_t* kRigDevice = L"Pass-through";
constexpr const char* kRigPortMutex = "Pass-through_Lock";
constexpr const wchar_t* kInstalledInternalName = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

using testhelpers::ExeFolder;

inline void SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

inline void SetNumber(HKEY key, const wchar_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// One installed test device; removed again when it goes.
class RigDevice {
public:
    struct Options {
        std::wstring instance = L"0100";
        std::wstring vendor = kRigVendor;
        std::wstring device = kRigDevice;
        std::wstring port = L"\\\\.\\usbscan0";
        std::wstring usdClass = kFakeUsdClassText;
        std::vector<std::pair<std::wstring, DWORD>> deviceData;
    };

    explicit RigDevice(const Options& options) : instance_(options.instance)
    {
        RegisterFakeClass();
        HKEY key = nullptr;
        const std::wstring path = std::wstring(kClassKey) + L"\\" + instance_;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        SetText(key, L"SubClass", L"StillImage");
        SetNumber(key, L"DeviceType", 1);
        SetNumber(key, L"HardwareConfig", 4);
        SetText(key, L"Vendor", options.vendor);
        SetText(key, L"DriverDesc", options.device);
        SetText(key, L"CreateFileName", options.port);
        SetText(key, L"USDClass", options.usdClass);
        HKEY data = nullptr;
        EXPECT_EQ(RegCreateKeyExW(key, L"DeviceData", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &data, nullptr),
                  ERROR_SUCCESS);
        for (const auto& v : options.deviceData)
            SetNumber(data, v.first.c_str(), v.second);
        RegCloseKey(data);
        RegCloseKey(key);
    }
    ~RigDevice()
    {
        const std::wstring path = std::wstring(kClassKey) + L"\\" + instance_;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    }
    RigDevice(const RigDevice&) = delete;
    RigDevice& operator=(const RigDevice&) = delete;

    std::wstring InternalName() const { return std::wstring(kClassGuid) + L"\\" + instance_; }
    std::wstring DataKey() const { return std::wstring(kClassKey) + L"\\" + instance_ + L"\\DeviceData"; }

    // The fake driver's server in this process's view of the classes, beside the test program.
    static void RegisterFakeClass()
    {
        const std::wstring path = std::wstring(L"CLSID\\") + kFakeUsdClassText + L"\\InprocServer32";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        SetText(key, nullptr, ExeFolder() + kFakeUsdFile);
        RegCloseKey(key);
    }

private:
    std::wstring instance_;
};

// The service as the driver library reaches it (sti.dll through its loader), released on exit.
class Service {
public:
    Service() { result_ = StiCreateService(&service_, &library_); }
    ~Service()
    {
        if (service_ != nullptr)
            service_->Release();
        if (library_ != nullptr)
            FreeLibrary(library_);
    }
    HRESULT Result() const { return result_; }
    IStillImage* operator->() const { return service_; }
    IStillImage* Get() const { return service_; }

private:
    IStillImage* service_ = nullptr;
    HMODULE library_ = nullptr;
    HRESULT result_ = E_FAIL;
};

using Process = testhelpers::ChildProcess;

class Event {
public:
    explicit Event(const wchar_t* name) : name_(name), handle_(CreateEventW(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(handle_); }
    bool Wait(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    void Set() { SetEvent(handle_); }
    const wchar_t* Name() const { return name_; }

private:
    const wchar_t* name_;
    HANDLE handle_;
};

}  // namespace stitest

namespace stitest {

// Makes a key read-only for everyone while it lives, as the device's registry data is to a
// user without the right to change it; the key's own security comes back afterwards.
class ReadOnlyKey {
public:
    explicit ReadOnlyKey(const std::wstring& path);
    ~ReadOnlyKey();
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

private:
    std::wstring path_;
    std::vector<BYTE> saved_;
};

}  // namespace stitest
