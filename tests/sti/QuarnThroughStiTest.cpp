// QUARNLLD.DLL opening "Quarn" through the Still Image stand-in, against the simulated scanner:
// the prefeed device values of the installed device as properties 50 to 52 and in IO_FeedOn,
// and a page scanned while another process keeps the scanner open as "Quarn__".
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/api/QuarnIO.h"
#include "core/api/QuarnProps.h"
#include "tests/scan/DllFixture.h"
#include "tests/sti/StiTestSupport.h"

namespace stitest {
namespace {

const std::wstring kInstalledData = std::wstring(kClassKey) + L"\\0000\\DeviceData";

// The installed device's prefeed values as they were, put back when the case ends; in between
// a case sets or removes them.
class InstalledPrefeedValues {
public:
    InstalledPrefeedValues()
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstalledData.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        for (const wchar_t* name : {L"PrefeedEnable", L"PrefeedDelayInMs", L"PrefeedDistance"}) {
            Saved s{name, false, 0, {}};
            DWORD size = 0;
            if (RegQueryValueExW(key_, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
                s.bytes.resize(size);
                s.present = RegQueryValueExW(key_, name, nullptr, &s.type, s.bytes.data(), &size) == ERROR_SUCCESS;
            }
            saved_.push_back(s);
        }
    }
    ~InstalledPrefeedValues()
    {
        for (const Saved& s : saved_) {
            if (s.present)
                RegSetValueExW(key_, s.name.c_str(), 0, s.type, s.bytes.data(), DWORD(s.bytes.size()));
            else
                RegDeleteValueW(key_, s.name.c_str());
        }
        RegCloseKey(key_);
    }
    void Set(const wchar_t* name, DWORD value) { SetNumber(key_, name, value); }
    void Remove(const wchar_t* name) { RegDeleteValueW(key_, name); }
    // The value as the registry has it now; -1 when absent.
    int64_t Get(const wchar_t* name)
    {
        DWORD value = 0, size = sizeof(value), type = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
            return -1;
        return value;
    }

private:
    struct Saved {
        std::wstring name;
        bool present;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

class QuarnSti : public scantest::QuarnDll {
protected:
    int32_t Describe(uint16_t id, SIProperty* p)
    {
        std::memset(p, 0, sizeof(*p));
        p->id = int16_t(id);
        return SI_GetProperty(p);
    }
    int32_t SetSingle(uint16_t id, int16_t type, int32_t value)
    {
        SIProperty p = {};
        p.id = int16_t(id);
        p.container = SI_CONTAINER_SINGLE;
        p.type = type;
        std::memcpy(&p.slots[0], &value, sizeof value);
        return SI_SetProperty(&p);
    }
    double Position() { return std::stod(SimStatusField("position")); }

    InstalledPrefeedValues values_;
};

TEST_F(QuarnSti, ThePrefeedPropertiesComeOnlyWithTheStillImagePort)
{
    values_.Set(L"PrefeedEnable", 1);
    values_.Set(L"PrefeedDelayInMs", 800);
    values_.Set(L"PrefeedDistance", 12);
    struct Case {
        const char* name;
        bool present;
    };
    for (const Case c : {Case{"Quarn", true}, Case{"Quarn__", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SI_OpenInterface(c.name), SI_OK);
        EXPECT_EQ(GetInt(SI_PROP_VENDOR_ID), 0x4F3D) << "read from the scanner's identity memory";
        SIProperty p;
        if (c.present) {
            ASSERT_EQ(Describe(SI_PROP_PREFEED_ENABLE, &p), SI_OK);
            EXPECT_EQ(p.type, SI_TYPE_BOOL);
            EXPECT_EQ(sirecord::SlotInt(p, 0), 1);
            EXPECT_EQ(GetInt(SI_PROP_PREFEED_DELAY_IN_MS), 800);
            EXPECT_EQ(GetInt(SI_PROP_PREFEED_DISTANCE), 12);
        } else {
            for (uint16_t id : {SI_PROP_PREFEED_ENABLE, SI_PROP_PREFEED_DELAY_IN_MS, SI_PROP_PREFEED_DISTANCE})
                EXPECT_EQ(Describe(id, &p), SI_ERR_PROPERTY_NOT_SUPPORTED) << id;
        }
        ASSERT_EQ(SI_CloseInterface(), SI_OK);
    }
}

TEST_F(QuarnSti, WithoutThePrefeedSwitchThereAreNoPrefeedProperties)
{
    values_.Remove(L"PrefeedEnable");
    values_.Set(L"PrefeedDistance", 12);
    ASSERT_EQ(SI_OpenInterface("Quarn"), SI_OK);
    SIProperty p;
    for (uint16_t id : {SI_PROP_PREFEED_ENABLE, SI_PROP_PREFEED_DELAY_IN_MS, SI_PROP_PREFEED_DISTANCE})
        EXPECT_EQ(Describe(id, &p), SI_ERR_PROPERTY_NOT_SUPPORTED) << id;
}

// The values live in the registry and are read and written on every access; a value that has
// gone keeps the last one read, and a write the registry refuses is a refused value.
TEST_F(QuarnSti, ThePrefeedPropertiesReadAndWriteTheDevicesValues)
{
    values_.Set(L"PrefeedEnable", 1);
    values_.Set(L"PrefeedDelayInMs", 800);
    values_.Set(L"PrefeedDistance", 12);
    ASSERT_EQ(SI_OpenInterface("Quarn"), SI_OK);

    EXPECT_EQ(SetSingle(SI_PROP_PREFEED_DISTANCE, SI_TYPE_INT, 20), SI_OK);
    EXPECT_EQ(values_.Get(L"PrefeedDistance"), 20);
    EXPECT_EQ(SetSingle(SI_PROP_PREFEED_ENABLE, SI_TYPE_BOOL, 0), SI_OK);
    EXPECT_EQ(values_.Get(L"PrefeedEnable"), 0);
    EXPECT_EQ(SetSingle(SI_PROP_PREFEED_DELAY_IN_MS, SI_TYPE_INT, 100), SI_ERR_INVALID_PROPERTY_VALUE)
        << "below the range";
    EXPECT_EQ(values_.Get(L"PrefeedDelayInMs"), 800);

    values_.Set(L"PrefeedDelayInMs", 1500);
    EXPECT_EQ(GetInt(SI_PROP_PREFEED_DELAY_IN_MS), 1500);
    values_.Remove(L"PrefeedDelayInMs");
    EXPECT_EQ(GetInt(SI_PROP_PREFEED_DELAY_IN_MS), 1500) << "the last value read stays";

    {
        ReadOnlyKey locked(kInstalledData);
        EXPECT_EQ(SetSingle(SI_PROP_PREFEED_DISTANCE, SI_TYPE_INT, 30), SI_ERR_INVALID_PROPERTY_VALUE);
        EXPECT_EQ(SetSingle(SI_PROP_PREFEED_ENABLE, SI_TYPE_BOOL, 1), SI_ERR_INVALID_PROPERTY_VALUE);
    }
    EXPECT_EQ(values_.Get(L"PrefeedDistance"), 20);
    EXPECT_EQ(values_.Get(L"PrefeedEnable"), 0);
    EXPECT_EQ(GetInt(SI_PROP_PREFEED_DISTANCE), 20);
}

// IO_FeedOn feeds the inserted sheet on unless the device's switch is off.
TEST_F(QuarnSti, TheFeedOnFollowsTheDevicesPrefeedSwitch)
{
    struct Case {
        const char* name;
        int64_t enable;  // -1: no value
        bool moves;
    };
    for (const Case c : {Case{"on", 1, true}, Case{"off", 0, false}, Case{"absent", -1, true}}) {
        SCOPED_TRACE(c.name);
        if (c.enable < 0)
            values_.Remove(L"PrefeedEnable");
        else
            values_.Set(L"PrefeedEnable", DWORD(c.enable));
        ASSERT_EQ(IO_OpenInterface("Quarn"), 0);
        Sim("insert chart");
        const double before = Position();
        EXPECT_EQ(IO_FeedOn(), 0);
        EXPECT_NEAR(Position() - before, c.moves ? 0.125 : 0.0, 0.01);
        EXPECT_EQ(IO_FeedPage(), 1);
        EXPECT_EQ(IO_CloseInterface(), 0);
        Sim("reset");
    }
}

// The WIA service keeps the scanner open as "Quarn__" and asks it about paper and status while
// an application scans through "Quarn": the port mutex they share keeps their transfers apart,
// and both finish.
TEST_F(QuarnSti, APageThroughQuarnWhileAnotherProcessHoldsQuarnUsbscan)
{
    ASSERT_EQ(IO_OpenInterface("Quarn"), 0);
    Event ready(L"QuarnStiPollReady");
    Process poller(L"sti_dll_helper.exe", std::wstring(L"poll Quarn__ 4000 ") + ready.Name());
    ASSERT_TRUE(poller.Started());
    ASSERT_TRUE(ready.Wait(20000)) << "exit " << poller.Wait(0);

    Sim("insert chart");
    ScanSettings s;
    std::memset(&s, 0, sizeof s);
    s.mode = IO_MODE_GRAY;
    s.dpi = 100;
    s.gammaCode = 2;
    s.highlight = 255;
    s.bottom = 300;
    s.right = 200;
    s.lineOrder = 1;
    s.endOfPageDetect = 1;
    int32_t width = 0, length = 0;
    ASSERT_EQ(IO_StartScanPage(&s, &width, &length), 1) << "last result " << SI_GetLastError();
    ASSERT_EQ(width, 200);
    ASSERT_EQ(length, 300);
    std::vector<uint8_t> block(200 * 50);
    int32_t rows = 0;
    int16_t end = 0;
    const DWORD start = GetTickCount();
    while (rows < length && end == 0 && GetTickCount() - start < 60000) {
        const int16_t n = IO_GetImageBlock(block.data(), int16_t(std::min<int32_t>(50, length - rows)), &end, 0, 0);
        if (n <= 0)
            break;
        rows += n;
    }
    EXPECT_EQ(rows, 300);
    EXPECT_EQ(IO_EndScanPage(), 0);
    EXPECT_EQ(IO_FeedPage(), 1);
    EXPECT_EQ(poller.Wait(30000), 0) << "questions of the other process that failed";
}

// Another Still Image client holding the device: a call through "Quarn" waits out the lock's
// time-out and reports the scanner busy (the status question answers with the busy status) (an open in that time finds no hardware, as any open
// that cannot read the device); "Quarn__" does not take that lock and goes on.
TEST_F(QuarnSti, AnotherClientsStillImageLockMakesQuarnBusy)
{
    const std::wstring lockInstalled = std::wstring(L"lock ") + kInstalledInternalName + L" 0 ";
    int32_t status = -1;
    {
        Event ready(L"QuarnStiDllLockReady");
        Process holder(L"sti_helper.exe", lockInstalled + ready.Name());
        ASSERT_TRUE(holder.Started());
        ASSERT_TRUE(ready.Wait(20000)) << "exit " << holder.Wait(0);
        ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
        EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
        ASSERT_EQ(SI_CloseInterface(), SI_OK);
        EXPECT_EQ(SI_OpenInterface("Quarn"), SI_ERR_NO_HARDWARE);
    }
    ASSERT_EQ(SI_OpenInterface("Quarn"), SI_OK);
    {
        Event ready(L"QuarnStiDllLockReady2");
        Process holder(L"sti_helper.exe", lockInstalled + ready.Name());
        ASSERT_TRUE(holder.Started());
        ASSERT_TRUE(ready.Wait(20000)) << "exit " << holder.Wait(0);
        DWORD start = GetTickCount();
        int32_t paper = -1;
        EXPECT_EQ(SI_GetPaperStatus(&paper), SI_ERR_BUSY);
        EXPECT_GE(GetTickCount() - start, 2400u);
        start = GetTickCount();
        EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
        EXPECT_EQ(status, 2) << "busy";
        EXPECT_GE(GetTickCount() - start, 2400u);
    }
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK) << "the holder is gone";
    EXPECT_EQ(status, 1) << "ready";
    EXPECT_EQ(SI_CloseInterface(), SI_OK);
}

// A process that ends with "Quarn" open ends on its own, and leaves neither lock behind.
TEST_F(QuarnSti, AProcessEndingWithTheScannerOpenLeavesItUsable)
{
    Process leaver(L"sti_dll_helper.exe", L"leave Quarn");
    ASSERT_TRUE(leaver.Started());
    EXPECT_EQ(leaver.Wait(20000), 0);
    ASSERT_EQ(IO_OpenInterface("Quarn"), 0);
    int32_t status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(IO_CloseInterface(), 0);
}

}  // namespace
}  // namespace stitest
