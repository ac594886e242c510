// What a monitoring device object makes of the scanner's interrupts: the button and an inserted
// sheet reach the service as the events the "Events" data names, a pause holds them back until
// the resume, an unplug ends the listener, a teardown in the middle of a press leaves nothing
// behind, and an inserted sheet is fed in as the prefeed values say.
#include "tests/wia/DeviceFixture.h"

#include <cstdlib>
#include <thread>

#include "sdk/wia/WiaMiniDrv.h"

namespace {

using namespace wiatest;

class DeviceEvents : public SimMinidriver {
protected:
    void SetUp() override
    {
        SimMinidriver::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        notify_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override
    {
        if (usd_ != nullptr) {
            EXPECT_EQ(usd_->Release(), 0u);
        }
        if (notify_ != nullptr)
            CloseHandle(notify_);
        SimMinidriver::TearDown();
    }
    // A monitoring device whose listener waits on the device, with the notification handle set.
    void Listen()
    {
        usd_ = OpenDevice(control_);
        ASSERT_NE(usd_, nullptr);
        ASSERT_EQ(usd_->SetNotificationHandle(notify_), S_OK);
        ASSERT_TRUE(SimFieldBecomes("pending-waits", "1", 3000)) << "the listener waits";
    }
    // The next notification: signalled within ms, and the event fetched. The simulator queues
    // a press's release right behind it, and an interrupt that raises nothing clears an event
    // not yet fetched; on a loaded machine the release can win, so fetched may be GUID_NULL
    // although the press was signalled.
    struct Notification {
        bool signalled = false;
        GUID fetched = {};
    };
    Notification Next(DWORD ms)
    {
        Notification n;
        if (WaitForSingleObject(notify_, ms) != WAIT_OBJECT_0)
            return n;
        n.signalled = true;
        STINOTIFY data = {};
        const HRESULT r = usd_->GetNotificationData(&data);
        if (r == S_OK) {
            EXPECT_EQ(data.dwSize, 84u);
            n.fetched = data.guidNotificationCode;
        } else {
            EXPECT_EQ(r, kNoMoreItems);
        }
        return n;
    }
    // An event that comes with no release behind it (an inserted sheet).
    GUID NextEvent(DWORD ms)
    {
        const Notification n = Next(ms);
        if (n.signalled) {
            EXPECT_FALSE(IsEqualGUID(n.fetched, GUID())) << "signalled but not fetched";
        }
        return n.fetched;
    }
    // A press reaches the service as the button event: signalled, and fetched as that event
    // (pressed again, up to three times, when its own release cleared it first).
    void PressReachesTheService()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Sim("press");
            const Notification n = Next(3000);
            ASSERT_TRUE(n.signalled) << "no notification for a press";
            if (!IsEqualGUID(n.fetched, GUID())) {
                EXPECT_TRUE(IsEqualGUID(n.fetched, kScanButtonEvent));
                return;
            }
            Sleep(50);
        }
        ADD_FAILURE() << "three presses signalled, none fetched";
    }
    // A press made earlier arrives: signalled, and when fetched, as the button event.
    void EarlierPressArrives(DWORD ms)
    {
        const Notification n = Next(ms);
        EXPECT_TRUE(n.signalled);
        if (!IsEqualGUID(n.fetched, GUID())) {
            EXPECT_TRUE(IsEqualGUID(n.fetched, kScanButtonEvent));
        }
    }
    IWiaMiniDrv* MiniDrv()
    {
        IWiaMiniDrv* m = nullptr;
        EXPECT_EQ(usd_->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&m)), S_OK);
        return m;
    }

    ControlDouble control_;
    IStiUSD* usd_ = nullptr;
    HANDLE notify_ = nullptr;
};

TEST_F(DeviceEvents, ButtonPressReachesTheServiceOnce)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_NO_FATAL_FAILURE(PressReachesTheService());
    STINOTIFY again = {};
    EXPECT_EQ(usd_->GetNotificationData(&again), kNoMoreItems) << "fetched once";
    ASSERT_NO_FATAL_FAILURE(PressReachesTheService()) << "and the next press again";
}

TEST_F(DeviceEvents, PendingEventShowsInTheStatusUntilFetched)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    Sim("insert white");
    ASSERT_EQ(WaitForSingleObject(notify_, 3000), WAIT_OBJECT_0);
    STI_DEVICE_STATUS status = {};
    status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
    EXPECT_EQ(usd_->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwEventHandlingState, DWORD(STI_EVENTHANDLING_PENDING | STI_EVENTHANDLING_ENABLED));
    STINOTIFY n = {};
    EXPECT_EQ(usd_->GetNotificationData(&n), S_OK);
    EXPECT_TRUE(IsEqualGUID(n.guidNotificationCode, kPaperInEvent));
    EXPECT_EQ(usd_->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwEventHandlingState, DWORD(STI_EVENTHANDLING_ENABLED));
}

TEST_F(DeviceEvents, InsertedSheetRaisesPaperIn)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    Sim("insert white");
    EXPECT_TRUE(IsEqualGUID(NextEvent(3000), kPaperInEvent));
}

TEST_F(DeviceEvents, WithoutRegisteredEventsNothingIsRaised)
{
    RegDeleteTreeA(key_.Get(), "Events");
    ASSERT_NO_FATAL_FAILURE(Listen());
    Sim("press");
    Sim("insert white");
    EXPECT_FALSE(Next(600).signalled);
    STINOTIFY n = {};
    EXPECT_EQ(usd_->GetNotificationData(&n), kNoMoreItems);
}

TEST_F(DeviceEvents, PressWhilePausedArrivesAfterTheResume)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    IWiaMiniDrv* minidrv = MiniDrv();
    ASSERT_NE(minidrv, nullptr);
    EXPECT_EQ(minidrv->drvNotifyPnpEvent(&WIA_EVENT_POWER_SUSPEND, nullptr, 0), S_OK);
    EXPECT_TRUE(SimFieldBecomes("pending-waits", "0", 3000)) << "no wait while paused";
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.DLL"), nullptr) << "the library goes with the power";
    Sim("press");
    EXPECT_FALSE(Next(1500).signalled) << "nothing while paused";
    EXPECT_EQ(minidrv->drvNotifyPnpEvent(&WIA_EVENT_POWER_RESUME, nullptr, 0), S_OK);
    EarlierPressArrives(4000);  // the press the device kept
    EXPECT_EQ(usd_->LockDevice(), S_OK) << "the resume gave the device lock back";
    EXPECT_EQ(usd_->UnLockDevice(), S_OK);
    minidrv->Release();
}

TEST_F(DeviceEvents, UnplugWhileWaitingEndsTheListener)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    Sim("unplug");
    EXPECT_TRUE(SimFieldBecomes("pending-waits", "0", 3000));
    Sim("plug");
    Sim("press");
    EXPECT_FALSE(Next(600).signalled) << "the old handle stays dead";
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(usd_->Release(), 0u);
    usd_ = nullptr;
    EXPECT_LT(GetTickCount64() - start, 2000u) << "nothing left to wait for";

    // The next device object hears the press the device kept.
    ControlDouble control;
    usd_ = OpenDevice(control);
    ASSERT_NE(usd_, nullptr);
    ASSERT_EQ(usd_->SetNotificationHandle(notify_), S_OK);
    EarlierPressArrives(3000);
}

TEST_F(DeviceEvents, TeardownWhileTheListenerWaitsIsPrompt)
{
    ASSERT_NO_FATAL_FAILURE(Listen());
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(usd_->Release(), 0u);
    usd_ = nullptr;
    EXPECT_LT(GetTickCount64() - start, 2000u);
    EXPECT_EQ(SimField("pending-waits"), "0") << "its wait was withdrawn, not left on the device";
}

TEST_F(DeviceEvents, PressDuringTeardownLeavesTheScannerUsable)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ControlDouble control;
        IStiUSD* usd = OpenDevice(control);
        ASSERT_NE(usd, nullptr);
        usd->SetNotificationHandle(notify_);
        SimFieldBecomes("pending-waits", "1", 3000);
        std::thread presser([&] {
            Sleep(DWORD(round * 3));
            quarnsim::SimCommand("press");
        });
        EXPECT_EQ(usd->Release(), 0u);
        presser.join();
        EXPECT_EQ(control.References(), 0);
    }
    ResetEvent(notify_);
    ASSERT_NO_FATAL_FAILURE(Listen());
    ASSERT_NO_FATAL_FAILURE(PressReachesTheService()) << "a later device hears the button";
}

// The prefeed with each form of the device values: the sheet's place after the feed.
TEST_F(DeviceEvents, PrefeedFollowsTheDeviceValuesInEachForm)
{
    struct Case {
        const char* what;
        bool text;        // values as REG_SZ rather than REG_DWORD
        bool enable;      // "PrefeedEnable" present (1)
        const char* delay;
        const char* distance;
        double moved;     // inches past where the sheet stopped on insertion
    };
    const Case cases[] = {
        {"no PrefeedEnable: no feed", false, false, "200", "13", 0.0},
        {"numbers", false, true, "200", "13", 0.13},
        {"texts, clamped to 200 ms and 1 hundredth", true, true, "100", "0", 0.01},
        {"delay and distance missing: 1000 ms, 13", false, true, nullptr, nullptr, 0.13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim("reset");
        key_.Delete("DeviceData", "PrefeedEnable");
        key_.Delete("DeviceData", "PrefeedDelayInMs");
        key_.Delete("DeviceData", "PrefeedDistance");
        auto put = [&](const char* name, const char* value) {
            if (value == nullptr)
                return;
            if (c.text)
                key_.SetText("DeviceData", name, value);
            else
                key_.SetNumber("DeviceData", name, DWORD(std::atoi(value)));
        };
        put("PrefeedEnable", c.enable ? "1" : nullptr);
        put("PrefeedDelayInMs", c.delay);
        put("PrefeedDistance", c.distance);
        ASSERT_NO_FATAL_FAILURE(Listen());
        Sim("insert white");
        const double inserted = std::atof(SimField("position").c_str());
        EXPECT_TRUE(IsEqualGUID(NextEvent(3000), kPaperInEvent));
        if (c.moved == 0.0) {
            Sleep(1500);
            EXPECT_DOUBLE_EQ(std::atof(SimField("position").c_str()), inserted) << "not fed";
        } else {
            const ULONGLONG end = GetTickCount64() + 5000;
            double now = inserted;
            while (GetTickCount64() < end && (now = std::atof(SimField("position").c_str())) == inserted)
                Sleep(20);
            Sleep(300);  // the feed's last lines
            now = std::atof(SimField("position").c_str());
            EXPECT_NEAR(now - inserted, c.moved, 0.004);
        }
        EXPECT_EQ(usd_->Release(), 0u);
        usd_ = nullptr;
    }
}

TEST_F(DeviceEvents, PrefeedRunsWithoutARegisteredPaperInEvent)
{
    RegDeleteTreeA(key_.Get(), "Events\\PaperIn");
    key_.SetNumber("DeviceData", "PrefeedEnable", 1);
    key_.SetNumber("DeviceData", "PrefeedDelayInMs", 200);
    key_.SetNumber("DeviceData", "PrefeedDistance", 13);
    ASSERT_NO_FATAL_FAILURE(Listen());
    Sim("insert white");
    const double inserted = std::atof(SimField("position").c_str());
    EXPECT_FALSE(Next(400).signalled) << "no event for the sheet";
    const ULONGLONG end = GetTickCount64() + 5000;
    while (GetTickCount64() < end && std::atof(SimField("position").c_str()) == inserted)
        Sleep(20);
    Sleep(300);
    EXPECT_NEAR(std::atof(SimField("position").c_str()) - inserted, 0.13, 0.004) << "fed all the same";
}

}  // namespace
