// The minidriver's overlapped IOCTL_WAIT_ON_DEVICE_EVENT on the interrupt pipe.
#include "tests/sim_e2e/SimFixture.h"

namespace sime2e {
namespace {

using EventWaitTest = SimTest;

TEST_F(EventWaitTest, WaitCompletesWithTheButtonByteOnAPress) {
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued()) << wait.IssueError();
    // A wait that had completed at once would be signalled here, so this and the count of one
    // below show it is really pending.
    EXPECT_FALSE(wait.Signalled(200)) << "nothing happened yet";
    EXPECT_EQ(1u, Field("status", "pending-waits"));
    Run("press");
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    ASSERT_EQ(0u, wait.Result(&byte));
    // Tests one bit only, so other bits may be set too: 0x03 passes, 0x01 does not.
    EXPECT_TRUE(byte & 0x02) << "button bit, byte 0x" << std::hex << int(byte);
}

// No request is pending at the time of the press, so the event has to be kept until the wait is
// issued; if it were dropped, Signalled would run out its 3000 ms.
TEST_F(EventWaitTest, APressBeforeTheWaitIsDeliveredToIt) {
    Run("press");
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued());
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    EXPECT_EQ(0u, wait.Result(&byte));
}

TEST_F(EventWaitTest, CancelEndsTheWaitAsAborted) {
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued());
    wait.Cancel();
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), wait.Result(&byte));
    EXPECT_EQ(0u, Field("status", "pending-waits"));
}

TEST_F(EventWaitTest, CancelIoControlEndsTheWait) {
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued());
    // This cancel names a pipe, not a request, and the device handle stays open, so Result can
    // still ask for the error.
    ULONG pipe = EVENT_PIPE;
    EXPECT_EQ(0u, Device().Ioctl(IOCTL_CANCEL_IO, &pipe, sizeof pipe, nullptr, 0).error);
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), wait.Result(&byte));
}

TEST_F(EventWaitTest, ClosingTheHandleEndsItsWait) {
    auto wait = std::make_unique<PendingEventWait>(Device().Handle());
    ASSERT_TRUE(wait->Issued());
    // The wait still holds the value of the handle closed here, so Result and Cancel are no longer
    // usable. The status is read from the OVERLAPPED instead, and MarkFinished keeps the
    // destructor from cancelling on a closed handle.
    Device().Close();
    ASSERT_TRUE(wait->Signalled(3000)) << "a wait must not outlive its handle";
    // Failure codes of type NTSTATUS are negative as a LONG, while success and the pending status
    // are not.
    EXPECT_LT(wait->NtStatus(), 0) << "the wait ended without an event";
    wait->MarkFinished();
    EXPECT_EQ(0u, Field("status", "pending-waits"));
}

TEST_F(EventWaitTest, UnplugFailsTheWaitAsDisconnected) {
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued());
    Run("unplug");
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED), wait.Result(&byte));
}

}  // namespace
}  // namespace sime2e
