// The device settings and the prefeed defaults against an in-process Still Image service that
// keeps its devices' values in memory.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "shellext/Settings.h"

using quarn::shellext::EnsureDefaultValues;
using quarn::shellext::STISettings;

namespace {

struct StoredValue {
    DWORD type;
    std::vector<BYTE> data;
};

struct FakeDevice {
    std::wstring internalName;
    std::wstring description;
    std::map<std::wstring, StoredValue> values;
    bool refuseWrites = false;
};

// The service the settings object is given; one per test.
struct FakeService {
    std::vector<FakeDevice> devices;
    bool unavailable = false;
    int writes = 0;
    int liveObjects = 0;
    int listsHandedOut = 0;
};
FakeService* g_service = nullptr;

DWORD Dword(const FakeDevice& d, const wchar_t* name)
{
    auto it = d.values.find(name);
    if (it == d.values.end() || it->second.type != REG_DWORD || it->second.data.size() != 4)
        return 0xFFFFFFFF;
    DWORD v;
    memcpy(&v, it->second.data.data(), 4);
    return v;
}

void PutDword(FakeDevice& d, const wchar_t* name, DWORD v)
{
    d.values[name] = {REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4)};
}

void PutText(FakeDevice& d, const wchar_t* name, const wchar_t* text)
{
    const BYTE* b = reinterpret_cast<const BYTE*>(text);
    d.values[name] = {REG_SZ, std::vector<BYTE>(b, b + (wcslen(text) + 1) * sizeof(wchar_t))};
}

FakeDevice* Find(const wchar_t* internalName)
{
    for (FakeDevice& d : g_service->devices)
        if (d.internalName == internalName)
            return &d;
    return nullptr;
}

class StillImage final : public IStillImage {
public:
    StillImage() { ++g_service->liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            --g_service->liveObjects;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) override
    {
        const size_t n = g_service->devices.size();
        auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(LocalAlloc(LPTR, (n + 1) * sizeof(STI_DEVICE_INFORMATIONW)));
        for (size_t i = 0; i < n; ++i) {
            list[i].dwSize = sizeof(STI_DEVICE_INFORMATIONW);
            wcsncpy(list[i].szDeviceInternalName, g_service->devices[i].internalName.c_str(), STI_MAX_INTERNAL_NAME_LENGTH - 1);
            list[i].pszDeviceDescription = const_cast<LPWSTR>(g_service->devices[i].description.c_str());
        }
        *count = static_cast<DWORD>(n);
        *buffer = list;
        ++g_service->listsHandedOut;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR, LPVOID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR, DWORD, IStiDevice**, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR device, LPWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) override
    {
        FakeDevice* d = Find(device);
        if (d == nullptr)
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        auto it = d->values.find(name);
        if (it == d->values.end())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (it->second.data.size() > *size)
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        *type = it->second.type;
        memcpy(data, it->second.data.data(), it->second.data.size());
        *size = static_cast<DWORD>(it->second.data.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR device, LPWSTR name, DWORD type, LPBYTE data, DWORD size) override
    {
        FakeDevice* d = Find(device);
        if (d == nullptr)
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        if (d->refuseWrites)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        ++g_service->writes;
        d->values[name] = {type, std::vector<BYTE>(data, data + size)};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RefreshDeviceBus(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD, LPCWSTR) override { return S_OK; }

private:
    ULONG references_ = 1;
};

HRESULT CreateFake(HINSTANCE, DWORD version, IStillImage** out)
{
    EXPECT_EQ(version, 2u);
    if (g_service->unavailable)
        return E_NOTIMPL;
    *out = new StillImage();
    return S_OK;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_service = &service_;
        service_.devices.push_back({L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", L"Quarn", {}});
    }
    void TearDown() override
    {
        // Nothing is held once the defaults are written: no service object, no list.
        EXPECT_EQ(service_.liveObjects, 0);
        g_service = nullptr;
    }
    FakeDevice& Device() { return service_.devices[0]; }
    FakeService service_;
};

TEST_F(SettingsTest, MissingValuesGetTheirDefaultsAndTheirCopies)
{
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_EQ(Dword(Device(), L"PrefeedEnable"), 1u);
    EXPECT_EQ(Dword(Device(), L"PrefeedEnableDef"), 1u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDelayInMs"), 1500u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDelayInMsDef"), 1500u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDistance"), 13u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDistanceDef"), 13u);
    EXPECT_EQ(Device().values.size(), 6u);
}

TEST_F(SettingsTest, PresentValuesAreKeptAndCopied)
{
    PutDword(Device(), L"PrefeedEnable", 0);
    PutDword(Device(), L"PrefeedDelayInMs", 2000);
    PutText(Device(), L"PrefeedDistance", L"20");
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_EQ(Dword(Device(), L"PrefeedEnable"), 0u);
    EXPECT_EQ(Dword(Device(), L"PrefeedEnableDef"), 0u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDelayInMs"), 2000u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDelayInMsDef"), 2000u);
    // A text value is read as its number; it stays text, its copy is a DWORD.
    EXPECT_EQ(Device().values[L"PrefeedDistance"].type, DWORD(REG_SZ));
    EXPECT_EQ(Dword(Device(), L"PrefeedDistanceDef"), 20u);
}

TEST_F(SettingsTest, APairWhoseCopyExistsIsLeftAlone)
{
    PutDword(Device(), L"PrefeedEnableDef", 0);
    PutDword(Device(), L"PrefeedDelayInMsDef", 900);
    PutDword(Device(), L"PrefeedDelayInMs", 700);
    PutDword(Device(), L"PrefeedDistanceDef", 5);
    PutDword(Device(), L"PrefeedDistance", 6);
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_EQ(service_.writes, 0);
    EXPECT_EQ(Device().values.count(L"PrefeedEnable"), 0u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDelayInMs"), 700u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDistance"), 6u);
}

TEST_F(SettingsTest, SecondLoadChangesNothing)
{
    {
        STISettings settings(CreateFake);
        EnsureDefaultValues(settings);
    }
    const int writes = service_.writes;
    PutDword(Device(), L"PrefeedDistance", 40);  // the user changed it since
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_EQ(service_.writes, writes);
    EXPECT_EQ(Dword(Device(), L"PrefeedDistance"), 40u);
    EXPECT_EQ(Dword(Device(), L"PrefeedDistanceDef"), 13u);
}

TEST_F(SettingsTest, TheDeviceIsFoundByDescriptionInAnyLetterCaseFirstMatchFirst)
{
    service_.devices[0].description = L"Other";
    service_.devices.push_back({L"second", L"QUARN", {}});
    service_.devices.push_back({L"third", L"Quarn", {}});
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_TRUE(service_.devices[0].values.empty());
    EXPECT_EQ(Dword(service_.devices[1], L"PrefeedEnable"), 1u);
    EXPECT_TRUE(service_.devices[2].values.empty());
}

TEST_F(SettingsTest, WithoutTheDeviceOrTheServiceNothingIsWritten)
{
    service_.devices[0].description = L"Quarn 2";
    {
        STISettings settings(CreateFake);
        EnsureDefaultValues(settings);
        EXPECT_FALSE(settings.IsOpen());
    }
    EXPECT_EQ(service_.writes, 0);
    service_.devices[0].description = L"Quarn";
    service_.unavailable = true;
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_EQ(service_.writes, 0);
}

TEST_F(SettingsTest, RefusedWritesAreSilent)
{
    Device().refuseWrites = true;
    STISettings settings(CreateFake);
    EnsureDefaultValues(settings);
    EXPECT_TRUE(Device().values.empty());
    EXPECT_FALSE(settings.IsOpen());
}

TEST_F(SettingsTest, ValueReadsByType)
{
    PutDword(Device(), L"Dword", 0x7FFFFFFF);
    PutText(Device(), L"Text", L"-42abc");
    PutText(Device(), L"NoDigits", L"abc");
    Device().values[L"Binary"] = {REG_BINARY, {1, 2, 3, 4}};
    Device().values[L"None"] = {REG_NONE, {}};
    STISettings settings(CreateFake);
    int v = 5;
    EXPECT_FALSE(settings.GetValue(L"Dword", &v)) << "closed";
    ASSERT_TRUE(settings.Open(L"quarn"));
    EXPECT_TRUE(settings.GetValue(L"Dword", &v));
    EXPECT_EQ(v, 0x7FFFFFFF);
    EXPECT_TRUE(settings.GetValue(L"Text", &v));
    EXPECT_EQ(v, -42);
    EXPECT_TRUE(settings.GetValue(L"NoDigits", &v));
    EXPECT_EQ(v, 0);
    v = 9;
    EXPECT_TRUE(settings.GetValue(L"Binary", &v));  // another type: read, value unchanged
    EXPECT_EQ(v, 9);
    EXPECT_FALSE(settings.GetValue(L"None", &v));
    EXPECT_FALSE(settings.GetValue(L"Missing", &v));
    EXPECT_TRUE(settings.SetValue(L"Written", -1));
    EXPECT_EQ(Dword(Device(), L"Written"), 0xFFFFFFFFu);
    settings.Close();
    EXPECT_FALSE(settings.SetValue(L"Written", 3));
}

}  // namespace
