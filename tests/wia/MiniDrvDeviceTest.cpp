// The device's own part of IWiaMiniDrv, without the service's item tree: the capabilities it
// publishes from the registered events, its error texts, and the connection notifications.
#include "tests/wia/DeviceFixture.h"

#include <string>

#include "sdk/wia/WiaMiniDrv.h"

namespace {

using namespace wiatest;

// Keeps both interfaces of one device for the length of a test, so that they are released in a
// fixed order even when a check stops the test early.
class MiniDrvDevice : public SimMinidriver {
protected:
    IWiaMiniDrv* Open(ControlDouble& control)
    {
        // Stored before the query, so TearDown releases the device even if the minidriver
        // interface cannot be had.
        usd_ = OpenDevice(control);
        if (usd_ == nullptr)
            return nullptr;
        IWiaMiniDrv* m = nullptr;
        EXPECT_EQ(usd_->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&m)), S_OK);
        return m;
    }
    void TearDown() override
    {
        // The minidriver interface holds its own reference on the same device. It has to go first
        // for the last Release to return 0, which is also the check that no call in the test
        // leaked a reference.
        if (minidrv_ != nullptr)
            minidrv_->Release();
        if (usd_ != nullptr) {
            EXPECT_EQ(usd_->Release(), 0u);
        }
        SimMinidriver::TearDown();
    }
    IStiUSD* usd_ = nullptr;
    IWiaMiniDrv* minidrv_ = nullptr;
};

// All capabilities sit in one array, events before commands: two connection events, two registered
// events and one command make five. Asking for one kind returns a pointer into that array rather
// than a copy, so the caller frees nothing.
TEST_F(MiniDrvDevice, CapabilitiesAreTheConnectionEventsTheRegisteredOnesAndSynchronize)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    minidrv_ = Open(control);
    ASSERT_NE(minidrv_, nullptr);
    LONG count = 0;
    WIA_DEV_CAP_DRV* caps = nullptr;
    LONG error = -1;
    ASSERT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS, &count, &caps, &error),
              S_OK);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(count, 5);
    EXPECT_TRUE(IsEqualGUID(*caps[0].guid, WIA_EVENT_DEVICE_CONNECTED));
    EXPECT_STREQ(caps[0].wszName, L"Device connected");
    EXPECT_STREQ(caps[0].wszDescription, L"Device connected Event");
    EXPECT_STREQ(caps[0].wszIcon, L"sti.dll,-1001");
    EXPECT_EQ(caps[0].ulFlags, ULONG(WIA_NOTIFICATION_EVENT));
    EXPECT_TRUE(IsEqualGUID(*caps[1].guid, WIA_EVENT_DEVICE_DISCONNECTED));
    // The registered events in the registry's order, as notification and action events.
    bool button = false;
    bool paper = false;
    // The two registered events may come in either order. There are just two places, so finding
    // both flags set afterwards means that neither event is missing or listed twice.
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(caps[i].ulFlags, ULONG(WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT));
        if (IsEqualGUID(*caps[i].guid, kScanButtonEvent)) {
            button = true;
            EXPECT_STREQ(caps[i].wszName, L"ScanButton");
            EXPECT_STREQ(caps[i].wszDescription, L"Scan button");
        } else if (IsEqualGUID(*caps[i].guid, kPaperInEvent)) {
            paper = true;
            EXPECT_STREQ(caps[i].wszName, L"PaperIn");
            EXPECT_STREQ(caps[i].wszDescription, L"Paper inserted");
        }
    }
    EXPECT_TRUE(button && paper);
    EXPECT_TRUE(IsEqualGUID(*caps[4].guid, WIA_CMD_SYNCHRONIZE));
    EXPECT_STREQ(caps[4].wszName, L"Synchronize");
    EXPECT_STREQ(caps[4].wszIcon, L"sti.dll,-2000");
    EXPECT_EQ(caps[4].ulFlags, 0u);

    WIA_DEV_CAP_DRV* part = nullptr;
    ASSERT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_EVENTS, &count, &part, &error), S_OK);
    EXPECT_EQ(count, 4);
    // Events begin at the array's start and the command follows the four of them, at index 4.
    EXPECT_EQ(part, caps);
    ASSERT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_COMMANDS, &count, &part, &error), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(part, caps + 4);
    // The value 4 contains neither the command flag nor the event flag, so there is nothing to
    // list.
    EXPECT_EQ(minidrv_->drvGetCapabilities(nullptr, 4, &count, &part, &error), E_INVALIDARG);
    EXPECT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_EVENTS, nullptr, &part, &error), E_INVALIDARG);
}

TEST_F(MiniDrvDevice, WithoutEventsTwoEventsAndOneCommand)
{
    // The subtree goes before the device is opened, so the device cannot pick up the events at
    // whatever point it reads them.
    RegDeleteTreeA(key_.Get(), "Events");
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    minidrv_ = Open(control);
    ASSERT_NE(minidrv_, nullptr);
    LONG count = 0;
    WIA_DEV_CAP_DRV* caps = nullptr;
    // This call also passes a null error pointer, which must not keep it from succeeding.
    ASSERT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_EVENTS, &count, &caps, nullptr), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(minidrv_->drvGetCapabilities(nullptr, WIA_DEVICE_COMMANDS, &count, &caps, nullptr), S_OK);
    EXPECT_EQ(count, 1);
}

// Covers answers that need no item tree. An unknown error code returns E_FAIL and still supplies a
// text, so a caller has something to show; a null place for the text is refused.
TEST_F(MiniDrvDevice, ErrorTextsAndFixedAnswers)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    minidrv_ = Open(control);
    ASSERT_NE(minidrv_, nullptr);
    LPOLESTR text = nullptr;
    LONG error = -1;
    EXPECT_EQ(minidrv_->drvGetDeviceErrorStr(0, 0, &text, &error), S_OK);
    EXPECT_STREQ(text, L"No Error");
    EXPECT_EQ(minidrv_->drvGetDeviceErrorStr(0, 7, &text, &error), E_FAIL);
    EXPECT_STREQ(text, L"Device Error, Unknown Error");
    EXPECT_EQ(minidrv_->drvGetDeviceErrorStr(0, 0, nullptr, &error), E_INVALIDARG);
    EXPECT_EQ(minidrv_->drvDeleteItem(nullptr, 0, &error), STG_E_ACCESSDENIED);
    EXPECT_EQ(minidrv_->drvAnalyzeItem(nullptr, 0, &error), E_NOTIMPL);
    EXPECT_EQ(minidrv_->drvFreeDrvItemContext(0, nullptr, &error), S_OK);
    // A GUID that matches no command and no event. As a command it is refused with E_NOTIMPL, as
    // an event it is accepted and ignored, just like a null event pointer.
    const GUID other = {0x12345678, 0, 0, {0}};
    IWiaDrvItem* item = nullptr;
    EXPECT_EQ(minidrv_->drvDeviceCommand(nullptr, 0, &other, &item, &error), E_NOTIMPL);
    EXPECT_EQ(minidrv_->drvUnInitializeWia(nullptr), S_OK);
    EXPECT_EQ(minidrv_->drvNotifyPnpEvent(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(minidrv_->drvNotifyPnpEvent(&other, nullptr, 0), S_OK);
    EXPECT_EQ(minidrv_->drvLockWiaDevice(nullptr, 0, &error), kNotReady) << "no Still Image device yet";
}

// Follows one handle through its life: notification is enabled when the handle is set, and off
// once the disconnect event arrives, without the caller clearing the handle itself. The connect
// event that follows is answered with S_OK.
TEST_F(MiniDrvDevice, DisconnectDropsTheNotificationHandle)
{
    ControlDouble control;
    minidrv_ = Open(control);
    ASSERT_NE(minidrv_, nullptr);
    HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(usd_->SetNotificationHandle(notify), S_OK);
    STI_DEVICE_STATUS status = {};
    // The mask selects which part of the status is wanted and must be set before GetStatus. It is
    // set once and serves both queries.
    status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
    usd_->GetStatus(&status);
    EXPECT_EQ(status.dwEventHandlingState, DWORD(STI_EVENTHANDLING_ENABLED));
    EXPECT_EQ(minidrv_->drvNotifyPnpEvent(&WIA_EVENT_DEVICE_DISCONNECTED, nullptr, 0), S_OK);
    usd_->GetStatus(&status);
    EXPECT_EQ(status.dwEventHandlingState, 0u);
    EXPECT_EQ(minidrv_->drvNotifyPnpEvent(&WIA_EVENT_DEVICE_CONNECTED, nullptr, 0), S_OK);
    // A resume while the library is open changes nothing but the pause.
    EXPECT_EQ(minidrv_->drvNotifyPnpEvent(&WIA_EVENT_POWER_RESUME, nullptr, 0), S_OK);
    // GetModuleHandleA only looks a module up and adds no reference, so the check does not itself
    // keep the driver library loaded.
    EXPECT_NE(GetModuleHandleA("QUARNLLD.DLL"), nullptr);
    // The test created the event and closes it, after the disconnect has made the device drop it.
    CloseHandle(notify);
}

}  // namespace
