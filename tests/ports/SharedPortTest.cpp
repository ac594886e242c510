// Two processes on one simulated scanner: the port mutex keeps their transfer groups apart,
// and a process that dies holding it does not take the scanner with it.
#include <windows.h>

#include <string>

#include "engine/gl841/GL841Registers.h"
#include "tests/helpers/ChildProcess.h"
#include "tests/ports/SimPortFixture.h"

namespace portstest {
namespace {

// The ports helper, given its arguments as one narrow string.
class Process : public testhelpers::ChildProcess {
public:
    explicit Process(const std::string& arguments)
        : ChildProcess(L"ports_helper.exe", std::wstring(arguments.begin(), arguments.end()))
    {
    }
};

class Event {
public:
    // Manual reset, so one Set releases both helpers and also one that reaches its wait later.
    explicit Event(const char* name) : name_(name), handle_(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(handle_); }
    bool Wait(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    void Set() { SetEvent(handle_); }
    const char* Name() const { return name_; }

private:
    // Only the pointer is kept, so the name must outlive the object; the cases pass string
    // literals.
    const char* name_;
    HANDLE handle_;
};

using SharedPort = SimPortTest;

TEST_F(SharedPort, TransferGroupsOfTwoProcessesNeverInterleave)
{
    // Each process writes its own mark to one register and reads it back, as one group under
    // the lock, many times over; a group of the other in between would show its mark.
    Event go("QuarnPortsTestGo");
    Process a("groups 400 0x11 " + std::string(go.Name()));
    Process b("groups 400 0x22 " + std::string(go.Name()));
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(b.Started());
    // Set after both starts, so that the two loops overlap instead of running one after the other.
    go.Set();
    EXPECT_EQ(a.Wait(60000), 0) << "reads of process a that saw another mark (1000+: the helper failed)";
    EXPECT_EQ(b.Wait(60000), 0) << "reads of process b that saw another mark (1000+: the helper failed)";
}

TEST_F(SharedPort, HeldByAnotherProcessTheLockFailsAfterASecondAndNothingIsSent)
{
    Event ready("QuarnPortsTestReady");
    Process holder("hold 0 " + std::string(ready.Name()));
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.Wait(10000)) << "the helper did not take the lock";

    GL841Registers chip(OpenPort());
    // Clears what opening the port may have logged, so the count at the end covers only the
    // refused writes.
    Sim("log reset");
    const DWORD start = GetTickCount();
    EXPECT_FALSE(chip.WriteRegister(kScratchRegister, 1));
    const DWORD ms = GetTickCount() - start;
    EXPECT_GE(ms, 900u);
    EXPECT_LT(ms, 3000u);
    chip.SetField(GL841Field::BWHI, 0x82);
    EXPECT_FALSE(chip.FlushDirtyRegisters());
    // A flush that could not take the lock must keep the register marked, or the new value would
    // never reach the device.
    EXPECT_TRUE(chip.IsDirty(0x2e));
    EXPECT_EQ(Log("register-writes"), 0u);
}

TEST_F(SharedPort, AProcessKilledHoldingTheLockLeavesItUsable)
{
    Event ready("QuarnPortsTestReady");
    Process holder("hold 0 " + std::string(ready.Name()));
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.Wait(10000)) << "the helper did not take the lock";
    holder.Kill();

    DevicePortUsbscan& port = OpenPort();
    const DWORD start = GetTickCount();
    EXPECT_TRUE(port.Lock()) << "an abandoned port mutex counts as taken";
    // 900 ms is the least a timed-out lock takes in the case above, so a faster return means no
    // time-out was sat through.
    EXPECT_LT(GetTickCount() - start, 900u);
    EXPECT_TRUE(port.Unlock());
    GL841Registers chip(port);
    EXPECT_TRUE(chip.WriteRegister(kScratchRegister, 0x42));
    EXPECT_EQ(chip.GetField(GL841Field::BWHI, true), 0x42u);
}

TEST_F(SharedPort, ALockHeldBrieflyIsWaitedFor)
{
    Event ready("QuarnPortsTestReady");
    // 300 ms is well inside the second or so that a lock attempt waits, so the write below
    // succeeds late instead of failing.
    Process holder("hold 300 " + std::string(ready.Name()));
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.Wait(10000));
    GL841Registers chip(OpenPort());
    EXPECT_TRUE(chip.WriteRegister(kScratchRegister, 7));
    EXPECT_EQ(holder.Wait(5000), 0);
}

}  // namespace
}  // namespace portstest
