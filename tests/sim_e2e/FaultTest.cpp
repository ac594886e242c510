// Injected faults reach the client as failed or timed-out requests, never as a hang of the
// client or a crash of the host; unplug and plug behave as on a real bus.
#include "tests/sim_e2e/SimFixture.h"

#include <cstdlib>
#include <vector>

namespace sime2e {
namespace {

using FaultTest = SimTest;

// Well below the client's default of 3500 ms, because requests that are meant to hang use up the
// whole time-out.
constexpr DWORD kShortWait = 500;

TEST_F(FaultTest, RegisterFaultsFailOrTimeOutThenTheDeviceRecovers) {
    struct Case {
        const char* kind;
        DWORD error;
    } cases[] = {
        {"register-fail", ERROR_GEN_FAILURE},
        {"register-timeout", WAIT_TIMEOUT},
    };
    // The two errors arise in different places: ERROR_GEN_FAILURE is the request's own result,
    // while WAIT_TIMEOUT is set by the client after it gives up on a pending request.
    for (const Case& c : cases) {
        // The count of 2 covers exactly the two writes in the loop below, so the SetRegister after
        // them must succeed.
        Run(std::string("fault ") + c.kind + " 2");
        uint8_t pair[2] = {0x2e, 0x33};
        for (int i = 0; i < 2; ++i) {
            Ended e = Device().WriteRegisters(kCtlSelect, 0, pair, 2, kShortWait);
            EXPECT_EQ(c.error, e.error) << c.kind << " call " << i;
        }
        EXPECT_EQ(0u, Field("status", "pending-stuck")) << c.kind << ": timed-out requests are cancelled";
        uint8_t v = 0;
        ASSERT_TRUE(Device().SetRegister(0x2e, 0x44)) << c.kind << ": the third call works again";
        ASSERT_TRUE(Device().GetRegister(0x2e, &v));
        EXPECT_EQ(0x44, v);
    }
}

TEST_F(FaultTest, BulkShortReturnsFewerBytes) {
    Run("fault bulk-short");
    std::vector<uint8_t> data(0x8000);
    // A bulk read takes this order: select the register, announce the length in a buffer header,
    // then read that many bytes.
    ASSERT_TRUE(Device().Select(0x45));
    ASSERT_TRUE(Device().BufferHeader(0, 0x8000));
    Ended e = Device().Read(data.data(), 0x8000);
    ASSERT_EQ(0u, e.error);
    // The shortage shows in the byte count alone, since the read ends with error 0. A caller that
    // checks only the error would miss it.
    EXPECT_LT(e.bytes, 0x8000u);
}

TEST_F(FaultTest, BulkHangPendsUntilCancelled) {
    Run("fault bulk-hang");
    std::vector<uint8_t> data(0x8000);
    ASSERT_TRUE(Device().BufferHeader(0, 0x8000));
    Ended e = Device().Read(data.data(), 0x8000, kShortWait);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), e.error);
    // Read has cancelled the request and waited for its end before returning, so none may be left
    // here.
    EXPECT_EQ(0u, Field("status", "pending-stuck"));
}

TEST_F(FaultTest, AHungReadEndsWhenItsHandleCloses) {
    Run("fault bulk-hang");
    ASSERT_TRUE(Device().BufferHeader(0, 0x1000));
    std::vector<uint8_t> data(0x1000);
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Issued directly, because Device().Read would cancel the request itself at its time-out, and
    // here closing the handle has to end it. The buffer and the OVERLAPPED must stay alive until
    // the event is signalled.
    BOOL done = ReadFile(Device().Handle(), data.data(), 0x1000, nullptr, &o);
    ASSERT_TRUE(!done && GetLastError() == ERROR_IO_PENDING);
    Device().Close();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(o.hEvent, 3000));
    CloseHandle(o.hEvent);
    EXPECT_EQ(0u, Field("status", "pending-stuck"));
}

TEST_F(FaultTest, VanishMidTransferKillsTheHandleUntilPlugged) {
    Run("fault vanish");
    uint8_t pair[2] = {0x2e, 0x01};
    // This write meets the fault in mid-transfer; the one after it shows that the handle stays
    // dead and that the error was not a single failure.
    Ended e = Device().WriteRegisters(kCtlSelect, 0, pair, 2, kShortWait);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED), e.error);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED), Device().WriteRegisters(kCtlSelect, 0, pair, 2).error);
    UsbscanDevice again(0);
    EXPECT_FALSE(again.IsOpen()) << "a vanished device file does not open";
    Run("plug");
    ASSERT_TRUE(again.Open(0));
    EXPECT_TRUE(again.SetRegister(0x2e, 1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED), Device().WriteRegisters(kCtlSelect, 0, pair, 2).error)
        << "a handle from before the unplug stays dead";
}

TEST_F(FaultTest, UnplugFailsEveryRequestAndPlugBringsTheDeviceBack) {
    Run("unplug");
    EXPECT_EQ("0", quarnsim::SimField(Run("status"), "present"));
    DEVICE_DESCRIPTOR d;
    DWORD bytes = 0;
    EXPECT_FALSE(Device().Descriptor(&d, &bytes));
    uint8_t data[64];
    // Any error passes for the read and the write, a time-out included; the exact code is not
    // checked.
    EXPECT_NE(0u, Device().Read(data, sizeof data, kShortWait).error);
    EXPECT_NE(0u, Device().Write(data, sizeof data, kShortWait).error);
    UsbscanDevice fresh(0);
    EXPECT_FALSE(fresh.IsOpen());
    Run("plug");
    ASSERT_TRUE(fresh.Open(0));
    EXPECT_TRUE(fresh.Descriptor(&d, &bytes));
}

// A jammed sheet does not move: the same feed program moves it only when nothing jams.
TEST_F(FaultTest, JammedSheetStaysPutThroughAFeed) {
    ASSERT_FALSE(quarnsim::SimField(Run("status"), "position").empty()) << "the status names no paper position";
    for (bool jam : {false, true}) {
        Run("reset");
        Run("insert white");
        if (jam) Run("fault jam");
        double before = std::strtod(quarnsim::SimField(Run("status"), "position").c_str(), nullptr);
        const uint8_t feed[][2] = {{0x3d, 0x00}, {0x3e, 0x03}, {0x3f, 0x00},   // FEEDL 768 steps
                                   {0x02, 0x10},                               // MTRPWR
                                   {0x01, 0x80},                               // CISSET, no SCAN
                                   {0x0f, 0x01}};                              // MOTORSTART
        for (auto& pair : feed) ASSERT_TRUE(Device().SetRegister(pair[0], pair[1]));
        uint8_t status = 0;
        ASSERT_TRUE(Device().GetRegister(0x41, &status));   // the model runs the feed on the next request
        double after = std::strtod(quarnsim::SimField(Run("status"), "position").c_str(), nullptr);
        if (jam) EXPECT_EQ(before, after) << "jammed";
        else EXPECT_GT(after, before) << "not jammed";
    }
}

TEST_F(FaultTest, UnknownFaultKindIsRefused) {
    std::string reply;
    // Either kind of rejection passes, as long as it is not Done and gives a reason.
    EXPECT_NE(quarnsim::SimStatus::Done, quarnsim::SimRun("fault melt", &reply));
    EXPECT_FALSE(reply.empty());
}

TEST_F(FaultTest, ClearedFaultsDoNotFire) {
    Run("fault register-fail 3");
    Run("fault clear");
    // Three failures were armed and none used, so this first write would fail if the clear had
    // left any.
    EXPECT_TRUE(Device().SetRegister(0x2e, 1));
}

}  // namespace
}  // namespace sime2e
