// The mutex wrapper as the interface and the ports use it: results of every state, per-thread
// recursive ownership, abandoned owners, and names shared with a second process.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <string>
#include <thread>

#include "core/os/MutexLocker.h"
#include "core/os/OSMutex.h"
#include "core/os/OSSecurity.h"
#include "tests/core/OSTestSupport.h"

namespace {

// Runs body on a thread of its own and waits for it: ownership is per thread.
void OnOtherThread(const std::function<void()>& body)
{
    // The join before returning is what lets callers pass lambdas that capture their locals by
    // reference.
    std::thread thread(body);
    thread.join();
}

// Gives the Lock result as a thread without a hold sees it. A lock that succeeds is released
// again, so the probe leaves the mutex as it found it. The 99 is none of the results tested for,
// so it shows up if Lock was not reached.
int32_t LockFromOtherThread(OSMutex& mutex, int32_t ms)
{
    int32_t result = 99;
    // The Unlock has to run on this same thread. Left held, the mutex would be abandoned when the
    // thread ends.
    OnOtherThread([&] { result = mutex.Lock(ms); if (result == 0) mutex.Unlock(); });
    return result;
}

TEST(OSMutex, ResultsOfEachState)
{
    // prepare brings a fresh mutex into the named state. lock0 is the expected result of Lock(0),
    // and unlockAfter tells whether an Unlock then has a hold to give back.
    struct Case {
        const char* state;
        std::function<void(OSMutex&)> prepare;
        int32_t lock0;
        bool unlockAfter;
    };
    const Case cases[] = {
        {"never created", [](OSMutex&) {}, -3, false},
        {"created", [](OSMutex& m) { ASSERT_TRUE(m.Create(nullptr, false)); }, 0, true},
        {"closed", [](OSMutex& m) { ASSERT_TRUE(m.Create(nullptr, false)); m.Close(); }, -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        OSMutex mutex;
        c.prepare(mutex);
        EXPECT_EQ(mutex.Lock(0), c.lock0);
        EXPECT_EQ(mutex.Unlock(), c.unlockAfter);
    }
}

TEST(OSMutex, NegativeWaitIsRefusedNotInfinite)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    // Passed straight to Windows as a DWORD, -1 would be INFINITE and -5000 would be 4294962296
    // ms, nearly 50 days. Both are refused with -4 before any wait.
    EXPECT_EQ(mutex.Lock(-1), -4);
    EXPECT_EQ(mutex.Lock(-5000), -4);
    EXPECT_FALSE(mutex.Unlock());  // nothing was taken
    OSMutex empty;
    EXPECT_EQ(empty.LockForever(), -3);
}

TEST(OSMutex, CreateTwiceKeepsTheFirstHandle)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    ASSERT_EQ(mutex.Lock(0), 0);
    // The second Create returns true but ignores the new name and scope. If it had replaced the
    // handle, the Unlock below would fail, since this thread does not own the new mutex.
    EXPECT_TRUE(mutex.Create(ostest::UniqueName("second").c_str(), true));
    // Still the object this thread holds: releasing it works once.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
}

TEST(OSMutex, RecursiveForItsOwnerExclusiveForOthers)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    ASSERT_EQ(mutex.Lock(0), 0);
    ASSERT_EQ(mutex.Lock(0), 0);
    // Lock and LockForever add to the same hold count, so three Unlocks are owed and a fourth must
    // fail.
    ASSERT_EQ(mutex.LockForever(), 0);
    EXPECT_EQ(LockFromOtherThread(mutex, 0), -1);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(LockFromOtherThread(mutex, 0), -1);  // one hold still owed
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_EQ(LockFromOtherThread(mutex, 0), 0);
}

TEST(OSMutex, ReleaseByNonOwnerFailsWithoutEffect)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    ASSERT_EQ(mutex.Lock(0), 0);
    // Both flags start as true, the opposite of what is expected, so a false proves that the other
    // thread set it.
    bool released = true;
    bool lockerTook = true;
    OnOtherThread([&] {
        released = mutex.Unlock();
        MutexLocker locker(&mutex);
        // The lock times out after 10 ms because the test thread keeps its hold, so the locker has
        // nothing to release when it is destroyed.
        lockerTook = locker.Lock(10);
        // The locker's release on the way out must not touch the test thread's hold.
    });
    EXPECT_FALSE(released);
    EXPECT_FALSE(lockerTook);
    // Still -1: neither the other thread's Unlock nor the locker's destructor took away this
    // thread's hold.
    EXPECT_EQ(LockFromOtherThread(mutex, 0), -1);
    EXPECT_TRUE(mutex.Unlock());
}

TEST(OSMutex, LockerReleasesWhatItTook)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    {
        // The locker's destructor gives the mutex back at the end of the block; the probe from
        // another thread gets -1 inside the block and 0 after it.
        MutexLocker locker(&mutex);
        ASSERT_TRUE(locker.Lock(0));
        EXPECT_EQ(LockFromOtherThread(mutex, 0), -1);
    }
    EXPECT_EQ(LockFromOtherThread(mutex, 0), 0);
    // A locker without a mutex must report that it took nothing, so callers cannot mistake a
    // missing mutex for a held one.
    MutexLocker none(nullptr);
    EXPECT_FALSE(none.Lock(0));
}

TEST(OSMutex, AbandonedByDeadThreadCountsAsAcquired)
{
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(nullptr, false));
    int32_t taken = 99;
    OnOtherThread([&] { taken = mutex.Lock(0); });  // ends without releasing
    ASSERT_EQ(taken, 0);
    // Windows hands an abandoned mutex to the next waiter with WAIT_ABANDONED. Lock turns that
    // into 0, so a caller cannot tell it from an ordinary acquisition.
    EXPECT_EQ(mutex.Lock(1000), 0);
    EXPECT_TRUE(mutex.Unlock());
}

// The descriptor of named objects: nobody but SYSTEM and Administrators may do more than
// wait and release; the handles are not inherited.
TEST(OSMutex, NamedObjectDescriptorGrantsOnlySharingToUsers)
{
    struct Grant {
        WELL_KNOWN_SID_TYPE who;
        DWORD mutexMask;
        DWORD eventMask;
    };
    // The rows stand in the order the access entries must have, since entry i is compared with row
    // i. For users, SYNCHRONIZE permits waiting, and EVENT_MODIFY_STATE permits setting and
    // resetting an event.
    const Grant expected[] = {
        {WinLocalSystemSid, 0x001F0001, 0x001F0003},
        {WinBuiltinAdministratorsSid, 0x001F0001, 0x001F0003},
        {WinAuthenticatedUserSid, SYNCHRONIZE | MUTEX_MODIFY_STATE, SYNCHRONIZE | EVENT_MODIFY_STATE},
    };
    // Kind 0 checks the mutex descriptor and kind 1 the event descriptor, against the same
    // accounts but different masks.
    for (int kind = 0; kind < 2; ++kind) {
        NamedObjectSecurity& security = kind == 0 ? NamedMutexSecurity() : NamedEventSecurity();
        ASSERT_TRUE(security.IsValid());
        SECURITY_ATTRIBUTES* attributes = security.Attributes();
        ASSERT_NE(attributes, nullptr);
        EXPECT_FALSE(attributes->bInheritHandle);
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
        ASSERT_TRUE(present);
        ASSERT_NE(dacl, nullptr);  // a null DACL would let everyone in
        // An exact count rules out an extra entry that would admit someone else, and it keeps the
        // index into expected within its three rows.
        ASSERT_EQ(dacl->AceCount, 3);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            SCOPED_TRACE(i);
            void* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, &ace));
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // The cast above fits only an allow entry, so the type is checked before Mask and
            // SidStart are used.
            ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof(sid);
            ASSERT_TRUE(CreateWellKnownSid(expected[i].who, nullptr, sid, &size));
            // SidStart is the first part of a SID stored inside the entry itself, so its address
            // serves as the SID pointer.
            EXPECT_TRUE(EqualSid(&allowed->SidStart, sid));
            EXPECT_EQ(allowed->Mask, kind == 0 ? expected[i].mutexMask : expected[i].eventMask);
        }
    }
}

// Named mutexes between two processes, as the WIA service and an application share them.
class NamedMutexAcrossProcesses : public ::testing::TestWithParam<bool> {
protected:
    // Builds the helper's command line. With GetParam true, Args("try", "N", "0") gives "try N 1
    // 0". The flag is the one the tests pass to Create, so both processes mean the same kind of
    // name.
    std::string Args(const std::string& command, const std::string& name, const std::string& rest) const
    {
        return command + " " + name + (GetParam() ? " 1 " : " 0 ") + rest;
    }
};

TEST_P(NamedMutexAcrossProcesses, OtherProcessWaitsForOurHoldAndTakesItAfter)
{
    const std::string name = ostest::UniqueName("Scan");
    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(name.c_str(), GetParam()));
    ASSERT_EQ(mutex.Lock(0), 0);
    // While this process holds the mutex, the helper must exit with kHelperLockFailedBase + 1. The
    // same command gives kHelperOk once the hold is released.
    EXPECT_EQ(ostest::RunHelper(Args("try", name, "0")), kHelperLockFailedBase + 1);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(ostest::RunHelper(Args("try", name, "0")), kHelperOk);
}

TEST_P(NamedMutexAcrossProcesses, WeWaitForOtherProcessHoldAndTakeItAfter)
{
    const std::string name = ostest::UniqueName("Cal");
    const std::string readyName = ostest::UniqueName("ready");
    const std::string releaseName = ostest::UniqueName("release");
    // Both events are manual-reset and exist before the helper starts, so a signal sent before the
    // other side waits is not lost.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    ASSERT_TRUE(ready && release);

    ostest::Helper helper;
    ASSERT_TRUE(helper.Start(Args("hold", name, readyName + " " + releaseName)));
    // Waiting for ready makes sure the helper has its hold before the test tries the lock.
    // Otherwise the Lock(0) below could win the race.
    ASSERT_EQ(WaitForSingleObject(ready, 15000), WAIT_OBJECT_0);

    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(name.c_str(), GetParam()));  // opens the helper's object
    EXPECT_EQ(mutex.Lock(0), -1);
    EXPECT_FALSE(mutex.Unlock());
    SetEvent(release);
    // The helper lets go some time after the release event, so this lock needs a real wait instead
    // of 0.
    EXPECT_EQ(mutex.Lock(10000), 0);
    EXPECT_EQ(helper.Finish(), kHelperOk);
    EXPECT_TRUE(mutex.Unlock());
    CloseHandle(ready);
    CloseHandle(release);
}

TEST_P(NamedMutexAcrossProcesses, ProcessDyingWhileHoldingLeavesItAcquirable)
{
    const std::string name = ostest::UniqueName("Lock");
    const std::string readyName = ostest::UniqueName("ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    OSMutex mutex;
    // This handle is opened before the helper dies and keeps the kernel object alive. Without it
    // the object could vanish with the helper's last handle, and the test would lock a new mutex
    // instead of an abandoned one.
    ASSERT_TRUE(mutex.Create(name.c_str(), GetParam()));

    ostest::Helper helper;
    ASSERT_TRUE(helper.Start(Args("die", name, readyName)));
    ASSERT_EQ(WaitForSingleObject(ready, 15000), WAIT_OBJECT_0);
    // The helper must be gone before the lock is tried. The 0 that follows then comes from a mutex
    // whose owner ended without releasing it.
    EXPECT_EQ(helper.Finish(), kHelperOk);
    EXPECT_EQ(mutex.Lock(5000), 0);
    EXPECT_TRUE(mutex.Unlock());
    CloseHandle(ready);
}

// A mutex whose descriptor grants nothing but wait and release (as ours does to users): it
// opens only when Create asks for no more than that.
TEST_P(NamedMutexAcrossProcesses, OpensAMutexThatGrantsOnlyWaitAndRelease)
{
    const std::string name = ostest::UniqueName("Narrow");
    // The test creates this object with the Windows call directly, so it has to add the Global
    // prefix that stands for Create's true flag.
    const std::string fullName = (GetParam() ? "Global\\" : "") + name;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The P keeps inherited entries out, and WD is Everyone, so this single entry decides what can
    // be opened.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HANDLE narrow = CreateMutexA(&attributes, FALSE, fullName.c_str());
    // The mutex has its own copy of the descriptor once it is created, so the buffer can be freed
    // here, whether or not the creation succeeded.
    LocalFree(descriptor);
    ASSERT_NE(narrow, nullptr);
    // A probe: asking for full access has to fail here. Where it succeeds the descriptor restricts
    // nothing and the test could prove nothing, so it is skipped.
    HANDLE full = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, fullName.c_str());
    if (full != nullptr) {
        CloseHandle(full);
        CloseHandle(narrow);
        GTEST_SKIP() << "this system grants the creator's group full access regardless of the DACL";
    }
    // Access denied, and not a name that was not found, shows that the narrow object exists and is
    // what refused the probe. No other Windows call may come between the open and this check.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    OSMutex mutex;
    ASSERT_TRUE(mutex.Create(name.c_str(), GetParam()));
    EXPECT_EQ(mutex.Lock(0), 0);
    // The helper finds the mutex taken, so Create opened the shared object and did not fall back
    // on a private one.
    EXPECT_EQ(ostest::RunHelper(Args("try", name, "0")), kHelperLockFailedBase + 1);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(ostest::RunHelper(Args("try", name, "0")), kHelperOk);
    CloseHandle(narrow);
}

INSTANTIATE_TEST_SUITE_P(GlobalAndPlain, NamedMutexAcrossProcesses, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Global") : std::string("Plain");
                         });

}  // namespace
