// A device object over the simulated scanner, as the service drives one: Initialize for
// monitoring and for data, status, the calibrate and paper escapes, usbscan codes passed to the
// device, the device lock, and the security of the named objects it makes.
#include "tests/wia/DeviceFixture.h"

#include <aclapi.h>
#include <winioctl.h>
#include <usbscan.h>

#include <string>
#include <thread>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"

namespace {

using namespace wiatest;

using DeviceSession = SimMinidriver;

// Both masks go into one GetStatus, so the online and event answers belong to the same moment. The
// structure is zeroed first, so a failed call records a test failure and returns 0 rather than
// stack contents. Callers that want only the online state leave events null.
DWORD OnlineState(IStiUSD* usd, DWORD* events = nullptr)
{
    STI_DEVICE_STATUS status = {};
    status.dwSize = sizeof status;
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
    EXPECT_EQ(usd->GetStatus(&status), S_OK);
    if (events != nullptr)
        *events = status.dwEventHandlingState;
    return status.dwOnlineState;
}

// The byte is set to 0xEE before the call, so an escape that reports success without writing it
// cannot pass for 0 (no paper) or 1 (paper). The returned count is checked only after S_OK,
// because callers also use this helper where kNotReady is the expected answer.
HRESULT PaperStatus(IStiUSD* usd, BYTE* present)
{
    DWORD returned = 0;
    *present = 0xEE;
    const HRESULT r = usd->Escape(0x1002, nullptr, 0, present, 1, &returned);
    if (r == S_OK) {
        EXPECT_EQ(returned, 1u);
    }
    return r;
}

// A ControlDouble built without arguments gives the monitoring case; passing 0 as its second
// argument, as later cases do, gives the data case. The checks follow the device's life: what it
// holds while open, then what it has given back after the last Release.
TEST_F(DeviceSession, MonitorModeHoldsTheScannerOpenAndListens)
{
    ControlDouble control;
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    EXPECT_GE(control.References(), 1) << "the device keeps its control";
    EXPECT_NE(GetModuleHandleA("QUARNLLD.DLL"), nullptr) << "the library stays loaded";
    EXPECT_TRUE(SimFieldBecomes("pending-waits", "1", 3000)) << "the listener waits on the event channel";

    DWORD events = 0;
    EXPECT_EQ(OnlineState(usd, &events), DWORD(STI_ONLINESTATE_OPERATIONAL));
    EXPECT_EQ(events, 0u) << "no notification handle yet";
    // Only the handle's presence matters here, as nothing in this case waits on the event. It is
    // closed after the device is released, so the device never holds a handle that has already
    // been closed.
    HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(usd->SetNotificationHandle(notify), S_OK);
    OnlineState(usd, &events);
    EXPECT_EQ(events, DWORD(STI_EVENTHANDLING_ENABLED));
    EXPECT_EQ(usd->SetNotificationHandle(INVALID_HANDLE_VALUE), S_OK);
    OnlineState(usd, &events);
    EXPECT_EQ(events, 0u) << "INVALID_HANDLE_VALUE is no handle";

    // The same open device is asked twice, before and after the sheet goes in, and must go from 0
    // to 1 without being initialised again.
    BYTE present = 0;
    EXPECT_EQ(PaperStatus(usd, &present), S_OK);
    EXPECT_EQ(present, 0);
    Sim("insert white");
    EXPECT_EQ(PaperStatus(usd, &present), S_OK);
    EXPECT_EQ(present, 1);

    STI_ERROR_INFO info = {};
    EXPECT_EQ(usd->GetLastErrorInfo(&info), S_OK);
    EXPECT_EQ(info.dwVendorError, 0u);
    EXPECT_STREQ(info.szExtendedErrorText, L"Operation completed successfully.");

    // A result of 0 means this was the last reference, so the device is destroyed inside the call.
    // The three checks below depend on that: with a reference left over, the library, the control
    // and the pending wait could all still be held.
    EXPECT_EQ(usd->Release(), 0u);
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.DLL"), nullptr) << "closed and freed with the device";
    EXPECT_EQ(control.References(), 0) << "the device control is given back";
    EXPECT_EQ(SimField("pending-waits"), "0") << "no wait left pending on the device";
    CloseHandle(notify);
}

// A null module handle before and after each call shows that the library is held only for that
// call's duration. In monitor mode the same query finds it loaded throughout.
TEST_F(DeviceSession, DataModeOpensTheLibraryOnlyForAStatusOrDiagnostic)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.DLL"), nullptr);
    EXPECT_EQ(OnlineState(usd), DWORD(STI_ONLINESTATE_OPERATIONAL));
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.DLL"), nullptr) << "loaded and freed around the status";

    STI_DIAG diag = {};
    diag.dwSize = sizeof diag;
    // The mask starts at 0xFF so that the 0 expected below must have been written by Diagnostic
    // and cannot be left over from the initialiser.
    diag.dwStatusMask = 0xFF;
    EXPECT_EQ(usd->Diagnostic(&diag), S_OK);
    EXPECT_EQ(diag.dwStatusMask, 0u);
    EXPECT_EQ(diag.sErrorInfo.dwVendorError, 1u) << "the port's channels are usable";
    EXPECT_EQ(GetModuleHandleA("QUARNLLD.DLL"), nullptr);

    BYTE present = 0;
    // Unlike GetStatus and Diagnostic, the paper and calibrate escapes are not expected to load
    // the library for themselves; without one already open they answer kNotReady.
    EXPECT_EQ(PaperStatus(usd, &present), kNotReady);
    EXPECT_EQ(usd->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr), kNotReady);
    EXPECT_EQ(usd->DeviceReset(), S_OK) << "without the library the pipe reset's result";
    // A listener would post its wait from its own thread, so reading the field at once could find
    // 0 merely by being early. The pause gives such a wait time to appear.
    Sleep(200);
    EXPECT_EQ(SimField("pending-waits"), "0") << "no listener in data mode";
    EXPECT_EQ(usd->Release(), 0u);
}

// In data mode each status opens the library afresh, so the same device object must follow the
// scanner from unplugged back to plugged in without another Initialize.
TEST_F(DeviceSession, StatusOfAnUnpluggedScannerIsOffline)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    Sim("unplug");
    EXPECT_EQ(OnlineState(usd), DWORD(STI_ONLINESTATE_OFFLINE));
    Sim("plug");
    EXPECT_EQ(OnlineState(usd), DWORD(STI_ONLINESTATE_OPERATIONAL)) << "the library reopens the device";
    EXPECT_EQ(usd->Release(), 0u);
}

// The calibration file the library writes in the prefix's data folder, which every later scan
// loads: moved aside for the case (contents and times kept) and back after; none before means
// none after.
class CalibrationFileKept {
public:
    // Needs QUARNLLD.DLL to be loaded already, since it looks the module up and does not load it.
    // An early return leaves path_ empty, which Known() reports and which makes the destructor do
    // nothing.
    CalibrationFileKept()
    {
        // The data folder as the library the device holds names it.
        auto get = reinterpret_cast<SI_GetProperty_fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("QUARNLLD.DLL"), "SI_GetProperty")));
        SIProperty p = {};
        p.id = SI_PROP_DATA_DIRECTORY;
        if (get == nullptr || get(&p) != SI_OK || p.slots[0] == 0)
            return;
        // The slot carries the address of the library's string as an integer. The text is copied
        // into path_, so the destructor can still use it after the library has been unloaded.
        path_ = reinterpret_cast<const char*>(p.slots[0]);
        if (!path_.empty() && path_.back() != '\\')
            path_ += '\\';
        path_ += "Calibration.dat";
        aside_ = path_ + ".wia-test-aside";
        DeleteFileA(aside_.c_str());
        // The aside name lies in the same folder, so the move is a plain rename, which leaves
        // contents and times alone. Its result is remembered to choose between the destructor's
        // two branches.
        existed_ = MoveFileExA(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    ~CalibrationFileKept()
    {
        if (path_.empty())
            return;
        // Replacing is needed because a successful calibration has by now written a new file under
        // the original name.
        if (existed_)
            MoveFileExA(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
        else
            DeleteFileA(path_.c_str());
    }
    // A copy would run the destructor's restore a second time on the same two paths.
    CalibrationFileKept(const CalibrationFileKept&) = delete;
    CalibrationFileKept& operator=(const CalibrationFileKept&) = delete;
    bool Known() const { return !path_.empty(); }

private:
    std::string path_, aside_;
    bool existed_ = false;
};

// The order matters: the device is opened first because CalibrationFileKept looks up the loaded
// library, and the file is put back at the end of the scope, after Release has closed the device.
// If the folder is not known, the assertion ends the case before any calibration can overwrite the
// file.
TEST_F(DeviceSession, CalibrateEscapeOnTheCalibrationSheet)
{
    ControlDouble control;
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    const CalibrationFileKept kept;
    ASSERT_TRUE(kept.Known()) << "the library names its data folder";
    EXPECT_EQ(usd->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr), E_FAIL) << "no sheet";
    Sim("insert calibration");
    EXPECT_EQ(usd->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(usd->Release(), 0u);
}

TEST_F(DeviceSession, OtherEscapesGoToTheUsbscanDevice)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    DWORD pipes = ALL_PIPE;
    // Starts at a value no reply here has, so the 0 expected after the pipe reset must have been
    // written by Escape.
    DWORD returned = 0xFFFF;
    EXPECT_EQ(usd->Escape(IOCTL_RESET_PIPE, &pipes, sizeof pipes, nullptr, 0, &returned), S_OK);
    EXPECT_EQ(returned, 0u);

    // Twelve bytes are three ULONGs, the size of usbscan's CHANNEL_INFO.
    BYTE channels[12] = {};
    EXPECT_EQ(usd->Escape(IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, channels, sizeof channels, &returned), S_OK);
    EXPECT_EQ(returned, 12u) << "the device's answer comes back";

    // The usbscan pipe types run from 0 to ALL_PIPE, which is 3, so 9 names no pipe. Escape
    // returns the Win32 error wrapped as an HRESULT, while the device's GetLastError gives the
    // bare Win32 code.
    DWORD badPipe = 9;
    EXPECT_EQ(usd->Escape(IOCTL_CANCEL_IO, &badPipe, sizeof badPipe, nullptr, 0, &returned),
              HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER))
        << "the device's refusal comes back";
    DWORD last = 0;
    EXPECT_EQ(usd->GetLastError(&last), S_OK);
    EXPECT_EQ(last, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(usd->Escape(0x80002FFC, nullptr, 0, nullptr, 0, &returned), HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(usd->Release(), 0u);
}

// Two different failures: a port that cannot be opened shows up in the calls that need it, whereas
// a control that cannot name its port makes Initialize itself fail.
TEST_F(DeviceSession, PortThatDoesNotOpenAnswersNotReady)
{
    ControlDouble control(L"\\\\.\\usbscan7", 0);
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    DWORD pipes = ALL_PIPE;
    DWORD returned = 0;
    BYTE buffer[4];
    DWORD count = sizeof buffer;
    EXPECT_EQ(usd->Escape(IOCTL_RESET_PIPE, &pipes, sizeof pipes, nullptr, 0, &returned), kNotReady);
    EXPECT_EQ(usd->RawReadData(buffer, &count, nullptr), kNotReady);
    DWORD last = 0;
    usd->GetLastError(&last);
    EXPECT_NE(last, 0u) << "the open's failure is kept";
    EXPECT_EQ(usd->Release(), 0u);

    ControlDouble failing;
    failing.FailPortName(E_ACCESSDENIED);
    HRESULT result = S_OK;
    // The object comes back even though Initialize failed, so the case still owns a reference and
    // has to release it.
    usd = OpenDevice(failing, &result);
    ASSERT_NE(usd, nullptr);
    EXPECT_EQ(result, E_ACCESSDENIED) << "the control's failure is Initialize's";
    EXPECT_EQ(usd->Release(), 0u);
}

// The contender runs on its own thread because a Win32 mutex belongs to a thread, and its owner
// would be let in again at once instead of waiting.
TEST_F(DeviceSession, DeviceLockTimesOutForAnotherHolder)
{
    ControlDouble control(L"\\\\.\\usbscan0", 0);
    IStiUSD* first = OpenDevice(control);
    ControlDouble control2(L"\\\\.\\usbscan0", 0);
    IStiUSD* second = OpenDevice(control2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->LockDevice(), S_OK);
    HRESULT waited = S_OK;
    DWORD last = 0;
    const ULONGLONG start = GetTickCount64();
    std::thread other([&] {
        waited = second->LockDevice();
        second->GetLastError(&last);
    });
    // Joining before the checks makes the other thread's writes to waited and last visible here
    // without further locking.
    other.join();
    EXPECT_EQ(waited, kLockTimeout);
    EXPECT_EQ(last, DWORD(kLockTimeout));
    // The 100 ms below the nominal wait allow for the coarse steps in which GetTickCount64
    // advances.
    EXPECT_GE(GetTickCount64() - start, 2900u) << "after its 3000 ms wait";
    EXPECT_EQ(first->UnLockDevice(), S_OK);
    // Lock and unlock happen on the same thread, since only the owning thread can release a mutex
    // and one that ended while holding it would leave it abandoned.
    std::thread again([&] {
        waited = second->LockDevice();
        second->UnLockDevice();
    });
    again.join();
    EXPECT_EQ(waited, S_OK);
    EXPECT_EQ(first->UnLockDevice(), E_FAIL) << "not held any more";
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
}

// The named objects are shared with other users' processes: a DACL that grants sharing only,
// never the null DACL that would let anyone take them over.
TEST_F(DeviceSession, NamedObjectsCarryTheSharedDescriptor)
{
    ControlDouble control;
    IStiUSD* usd = OpenDevice(control);
    ASSERT_NE(usd, nullptr);
    for (const char* name : {"TARVIKSTIU_MUTEX", "Quarn"}) {
        SCOPED_TRACE(name);
        // READ_CONTROL is the right GetSecurityInfo needs to read the DACL. The device must still
        // be open here, as a named object disappears with its last handle.
        HANDLE mutex = OpenMutexA(READ_CONTROL | SYNCHRONIZE, FALSE, name);
        ASSERT_NE(mutex, nullptr) << ::GetLastError();
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // On success dacl points into the memory of descriptor, so only descriptor is freed, and
        // not before the last entry has been looked at.
        ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
                  DWORD(ERROR_SUCCESS));
        ASSERT_NE(dacl, nullptr) << "a null DACL";
        EXPECT_EQ(dacl->AceCount, 3);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, &ace));
            BYTE everyone[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof everyone;
            ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
            // An access entry stores its SID inline, starting at SidStart, so the address of that
            // field serves as the SID to compare.
            EXPECT_FALSE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, everyone));
        }
        LocalFree(descriptor);
        CloseHandle(mutex);
    }
    EXPECT_EQ(usd->Release(), 0u);
}

}  // namespace
