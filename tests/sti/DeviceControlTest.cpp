// The device control a user-mode driver is initialised with: what it names, and its raw calls
// on the device file (against the simulated scanner where they reach it).
#include <windows.h>
#include <winioctl.h>
#include <usbscan.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "sim/control/SimControl.h"
#include "standins/sti/StiDeviceControl.h"

namespace stitest {
namespace {

using stistandin::StiDeviceControl;

// Owns the one reference that Create hands back and releases it when the test ends. A failed
// Create is only recorded, so the destructor checks for null, while operator-> expects that
// creation worked.
struct Control {
    explicit Control(const wchar_t* port, DWORD mode = STI_DEVICE_CREATE_DATA)
    {
        EXPECT_EQ(StiDeviceControl::Create(port, mode, &control), S_OK);
    }
    ~Control()
    {
        if (control != nullptr)
            control->Release();
    }
    StiDeviceControl* operator->() const { return control; }
    StiDeviceControl* control = nullptr;
};

TEST(DeviceControl, NamesItsPortAndOpenMode)
{
    // The pointer starts at a value that is not null, so the null check below proves that Create
    // clears its output when it refuses the port.
    StiDeviceControl* none = reinterpret_cast<StiDeviceControl*>(1);
    EXPECT_EQ(StiDeviceControl::Create(nullptr, 0, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(StiDeviceControl::Create(L"x", 0, nullptr), E_POINTER);

    Control c(L"\\\\.\\usbscan0", STI_DEVICE_CREATE_DATA | STI_DEVICE_CREATE_FOR_MONITOR);
    wchar_t name[260] = {};
    ASSERT_EQ(c->GetMyDevicePortName(name, 260), S_OK);
    EXPECT_STREQ(name, L"\\\\.\\usbscan0");
    // The name has 12 characters and needs 13 with its terminator, so 5 is too small and the call
    // must fail with an error instead of a cut-off name.
    wchar_t small[5] = {L'?'};
    EXPECT_EQ(c->GetMyDevicePortName(small, 5), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(c->GetMyDevicePortName(nullptr, 260), E_INVALIDARG);
    DWORD mode = 0;
    ASSERT_EQ(c->GetMyDeviceOpenMode(&mode), S_OK);
    EXPECT_EQ(mode, DWORD(STI_DEVICE_CREATE_DATA | STI_DEVICE_CREATE_FOR_MONITOR));

    // Initialize on a control already in use replaces both the port and the mode, and nothing of
    // the first pair may remain.
    ASSERT_EQ(c->Initialize(1, STI_DEVICE_CREATE_STATUS, L"\\\\.\\usbscan1", 0), S_OK);
    ASSERT_EQ(c->GetMyDevicePortName(name, 260), S_OK);
    EXPECT_STREQ(name, L"\\\\.\\usbscan1");
    ASSERT_EQ(c->GetMyDeviceOpenMode(&mode), S_OK);
    EXPECT_EQ(mode, DWORD(STI_DEVICE_CREATE_STATUS));

    IUnknown* unknown = nullptr;
    // A successful query adds a reference, which is given back at once; the one held by c keeps
    // the control alive.
    ASSERT_EQ(c->QueryInterface(IID_IStiDeviceControl, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    EXPECT_EQ(c->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
}

TEST(DeviceControl, KeepsWhatTheDriverLogs)
{
    Control c(L"\\\\.\\usbscan0");
    EXPECT_EQ(c->WriteToErrorLog(STI_TRACE_ERROR, L"lamp failed", 0x80004005), S_OK);
    EXPECT_EQ(c->WriteToErrorLog(STI_TRACE_INFORMATION, nullptr, 0), S_OK);
    const auto lines = c->ErrorLog();
    ASSERT_EQ(lines.size(), 2u);
    // A log line is the message type, the code as eight hex digits and the text, parted by spaces.
    // A null text counts as empty, so the second line ends in its separator.
    EXPECT_EQ(lines[0], L"4 80004005 lamp failed");
    EXPECT_EQ(lines[1], L"1 00000000 ");
}

TEST(DeviceControl, RawCallsOnAMissingDeviceFileFailWithItsError)
{
    // Creating the control succeeds even though the device file does not exist; the error appears
    // only with the first call that needs the file.
    Control c(L"\\\\.\\usbscan99");
    BYTE buffer[8] = {};
    DWORD count = sizeof(buffer);
    EXPECT_EQ(c->RawReadData(buffer, &count, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    DWORD last = 0;
    ASSERT_EQ(c->GetLastError(&last), S_OK);
    // The raw call returned the error wrapped as an HRESULT, 0x80070002, while GetLastError gives
    // the plain Win32 code, 2.
    EXPECT_EQ(last, DWORD(ERROR_FILE_NOT_FOUND));
    // Starting from null shows that the failing call itself writes INVALID_HANDLE_VALUE.
    HANDLE handle = nullptr;
    EXPECT_EQ(c->GetMyDeviceHandle(&handle), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    // Bad arguments must be answered before the device file is tried, or these calls would report
    // the missing file instead. The last one pairs a null input with a size of 8.
    EXPECT_EQ(c->RawReadData(nullptr, &count, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->RawReadCommand(nullptr, &count, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->RawDeviceControl(IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 8, buffer, 8, &count), E_INVALIDARG);
}

TEST(DeviceControl, RawCallsReachTheDevice)
{
    std::string reply;
    ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
        << "the simulated scanner is not running (scripts/sim start): " << reply;
    // Registers keep their contents between tests, so the device is reset before and after. The
    // reset at the end is skipped when an assertion stops the test early, which is why this one is
    // needed too.
    ASSERT_TRUE(quarnsim::SimCommand("reset"));
    Control c(L"\\\\.\\usbscan0");
    DEVICE_DESCRIPTOR descriptor = {};
    DWORD returned = 0;
    ASSERT_EQ(c->RawDeviceControl(IOCTL_GET_DEVICE_DESCRIPTOR, &descriptor, sizeof(descriptor), &descriptor,
                                  sizeof(descriptor), &returned),
              S_OK);
    EXPECT_EQ(returned, sizeof(descriptor));
    EXPECT_EQ(descriptor.usVendorId, 0x4F3D);

    // A register written and read back with register blocks of this process's width.
    BYTE pair[2] = {0x2e, 0x77};
    // The block carries a pointer to the data, so the size passed is that of the block, not of the
    // two bytes. Those are the register, 0x2e, then its new value, 0x77.
    IO_BLOCK write = {0x83, 2, pair, 0};
    ASSERT_EQ(c->RawWriteCommand(&write, sizeof(write), nullptr), S_OK);
    // The read block names no register, so a write of the register number alone has to select it
    // first.
    BYTE select = 0x2e;
    IO_BLOCK choose = {0x83, 1, &select, 0};
    ASSERT_EQ(c->RawWriteCommand(&choose, sizeof(choose), nullptr), S_OK);
    BYTE value = 0;
    IO_BLOCK read = {0x84, 1, &value, 0};
    // The length wanted is in the block; count starts at 0, so the 1 checked below must come from
    // the call.
    DWORD count = 0;
    ASSERT_EQ(c->RawReadCommand(&read, &count, nullptr), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(value, 0x77);

    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(c->GetMyDeviceHandle(&handle), S_OK);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(quarnsim::SimCommand("reset"));
}

}  // namespace
}  // namespace stitest
