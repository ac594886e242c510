// The driver library as the device's registry data names it: a library that is not there, one
// that lacks an entry point, one that binds but cannot open the scanner. Each leaves nothing
// loaded and the device answering "not ready".
#include "tests/wia/DeviceFixture.h"

namespace {

using namespace wiatest;

using Binding = Minidriver;

using OpenCallsFn = LONG(WINAPI*)();

// ControlDouble's default mode is monitor, in which Initialize binds the library and opens the
// scanner at once, so each unusable library already fails there. In data mode the same libraries
// let Initialize succeed.
TEST_F(Binding, MonitorModeRefusesALibraryItCannotUse)
{
    struct Case {
        const char* library;
        const char* what;
    };
    const Case cases[] = {
        {"no_such_scanner_library.dll", "missing library"},
        {"wia_fake_sil_nofeed.dll", "library without SI_Feed"},
        {"wia_fake_sil_noopen.dll", "library that binds (no SI_Clean) but cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDeviceKey key("WiaBinding");
        InstallDeviceKey(key);
        // Must follow InstallDeviceKey, which writes the real library's name to the same value.
        key.SetText("DeviceData", "DLLName", c.library);
        ControlDouble control;
        IStiUSD* usd = NewDevice();
        ASSERT_NE(usd, nullptr);
        EXPECT_EQ(usd->Initialize(&control, 2, key.Get()), kNotReady);
        // GetModuleHandleA takes no reference of its own, so a null result means the device's last
        // reference is gone.
        EXPECT_EQ(GetModuleHandleA(c.library), nullptr) << "nothing stays loaded";
        BYTE present = 0;
        DWORD returned = 0;
        // The object stays callable after a failed Initialize: the call must return the error.
        EXPECT_EQ(usd->Escape(0x1002, nullptr, 0, &present, 1, &returned), kNotReady);
        EXPECT_EQ(usd->Release(), 0u);
    }
}

TEST_F(Binding, ALibraryWithoutSIClean)
{
    // Held here so its count can be read after the device has let it go.
    HMODULE fake = LoadLibraryA("wia_fake_sil_noopen.dll");
    ASSERT_NE(fake, nullptr);
    auto opens = reinterpret_cast<OpenCallsFn>(reinterpret_cast<void*>(GetProcAddress(fake, "FakeOpenCalls")));
    ASSERT_NE(opens, nullptr);
    // Compared as a difference, so the case does not depend on what the counter held before.
    const LONG before = opens();
    TestDeviceKey key("WiaBindingClean");
    InstallDeviceKey(key);
    key.SetText("DeviceData", "DLLName", "wia_fake_sil_noopen.dll");
    ControlDouble control;
    IStiUSD* usd = NewDevice();
    ASSERT_NE(usd, nullptr);
    EXPECT_EQ(usd->Initialize(&control, 2, key.Get()), kNotReady);
    EXPECT_EQ(opens(), before + 1) << "bound without SI_Clean, then asked to open";
    EXPECT_EQ(usd->Release(), 0u);
    // Only after the last call through opens, which points into this library.
    FreeLibrary(fake);
}

TEST_F(Binding, DataModeStatusAndDiagnosticWithoutAUsableLibrary)
{
    for (const char* library : {"no_such_scanner_library.dll", "wia_fake_sil_nofeed.dll", "wia_fake_sil_noopen.dll"}) {
        SCOPED_TRACE(library);
        TestDeviceKey key("WiaBindingData");
        InstallDeviceKey(key);
        key.SetText("DeviceData", "DLLName", library);
        // Mode 0 replaces the monitor default, so the library is first needed by a later call and
        // Initialize has no failure to report.
        ControlDouble control(L"\\\\.\\usbscan0", 0);
        IStiUSD* usd = NewDevice();
        ASSERT_NE(usd, nullptr);
        EXPECT_EQ(usd->Initialize(&control, 2, key.Get()), S_OK) << "data mode binds nothing at first";
        STI_DEVICE_STATUS status = {};
        status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
        // A preset that shows whether GetStatus writes the field. The mask asks for the events
        // state, yet without a usable library the value must come back unchanged, while the online
        // state is still answered as offline.
        status.dwEventHandlingState = 0x5A;
        EXPECT_EQ(usd->GetStatus(&status), S_OK);
        EXPECT_EQ(status.dwOnlineState, DWORD(STI_ONLINESTATE_OFFLINE));
        EXPECT_EQ(status.dwEventHandlingState, 0x5Au) << "left as it was";
        STI_DIAG diag = {};
        EXPECT_EQ(usd->Diagnostic(&diag), kNotReady);
        // Checked after GetStatus and Diagnostic, so a load that either of them tried must have
        // been undone as well.
        EXPECT_EQ(GetModuleHandleA(library), nullptr);
        EXPECT_EQ(usd->Release(), 0u);
    }
}

}  // namespace
