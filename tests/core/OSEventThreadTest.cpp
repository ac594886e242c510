// Events, threads and critical sections as the spooler uses them, and the scan log's count.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/log/Log.h"
#include "core/os/OSCriticalSection.h"
#include "core/os/OSEvent.h"
#include "core/os/OSThread.h"
#include "core/os/OSTime.h"
#include "tests/core/OSTestSupport.h"

namespace {

TEST(OSEvent, AutoResetWakesOneWaitManualResetStaysSignalled)
{
    // secondWait is the result of the second Wait(0) after a single Set. The auto-reset event
    // gives -1, because the first wait used up the signal; the manual-reset one still gives 0.
    struct Case {
        bool manualReset;
        int32_t secondWait;
    };
    const Case cases[] = {{false, -1}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manualReset ? "manual" : "auto");
        OSEvent event;
        ASSERT_TRUE(event.Create(nullptr, c.manualReset));
        EXPECT_EQ(event.Wait(0), -1);  // created not signalled
        ASSERT_TRUE(event.Set());
        EXPECT_EQ(event.Wait(0), 0);
        EXPECT_EQ(event.Wait(0), c.secondWait);
        // Reset must succeed in both cases, although the auto-reset event is no longer signalled
        // by now.
        ASSERT_TRUE(event.Reset());
        EXPECT_EQ(event.Wait(0), -1);
    }
}

TEST(OSEvent, ResultsWithoutHandleAndOfASecondCreate)
{
    // The negative results are distinct: -1 is a time-out, -3 means there is no handle, -4 refuses
    // a negative wait.
    OSEvent event;
    EXPECT_EQ(event.Wait(0), -3);
    EXPECT_EQ(event.WaitForever(), -3);
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    ASSERT_TRUE(event.Create(nullptr, false));
    // A second Create fails while the handle is held, even when it asks for the other reset kind.
    // OSMutex differs here: its second Create returns true and keeps the first handle.
    EXPECT_FALSE(event.Create(nullptr, true));
    EXPECT_EQ(event.Wait(-1), -4);  // a negative wait would otherwise be infinite
    event.Close();
    EXPECT_EQ(event.Wait(0), -3);
    event.Close();
    EXPECT_TRUE(event.Create(nullptr, false));  // closed: may be created again
}

TEST(OSEvent, SetFromAnotherThreadEndsAWait)
{
    OSEvent event;
    ASSERT_TRUE(event.Create(nullptr, false));
    // The 20 ms let the main thread reach its wait first. If Set wins the race the test still
    // passes, because an auto-reset event holds its signal until a wait takes it.
    std::thread setter([&] { OSSleep(20); event.Set(); });
    EXPECT_EQ(event.Wait(10000), 0);
    setter.join();
}

TEST(OSEvent, NamedEventIsSharedByName)
{
    const std::string name = ostest::UniqueName("event");
    OSEvent first;
    OSEvent second;
    ASSERT_TRUE(first.Create(name.c_str(), true));
    ASSERT_TRUE(second.Create(name.c_str(), true));
    // Two objects hold separate handles to one kernel event. It is manual-reset, so the wait
    // through second leaves it signalled, and first can time out afterwards only because of the
    // Reset made through second.
    ASSERT_TRUE(first.Set());
    EXPECT_EQ(second.Wait(0), 0);
    ASSERT_TRUE(second.Reset());
    EXPECT_EQ(first.Wait(0), -1);
}

// A thread body that records its argument and thread id and then runs the given work. The fields
// are atomic because the test thread reads them while the body may still be running. The object
// has to outlive the thread, which uses it through a plain pointer.
class RecordingBody : public ThreadCallback {
public:
    explicit RecordingBody(std::function<void()> work = {}) : work_(std::move(work)) {}
    uint32_t Run(int32_t argument) override
    {
        seen = argument;
        threadId = GetCurrentThreadId();  // last of the two: readers poll it
        if (work_)
            work_();
        // The thread's own result stays apart from the wait result: OSThread::Wait gives 0 for a
        // finished thread, not this 7.
        return 7;
    }
    std::atomic<int32_t> seen{-1};
    std::atomic<DWORD> threadId{0};

private:
    std::function<void()> work_;
};

TEST(OSThread, RunsTheBodyWithItsArgumentOnANewThread)
{
    RecordingBody body;
    OSThread thread;
    ASSERT_TRUE(thread.Start(&body, 42));
    EXPECT_EQ(thread.Wait(10000), 0);
    EXPECT_EQ(body.seen.load(), 42);
    EXPECT_NE(body.threadId.load(), GetCurrentThreadId());
    EXPECT_FALSE(thread.Start(&body, 1));  // the handle is still held
    thread.Close();
    // Without a handle there is nothing to wait for, so Wait reports 0, as for a finished thread.
    // OSEvent and OSMutex report -3 in that state.
    EXPECT_EQ(thread.Wait(0), 0);
    EXPECT_TRUE(thread.Start(nullptr, 0));  // no body: exits at once
    EXPECT_EQ(thread.Wait(10000), 0);
}

TEST(OSThread, WaitTimesOutWhileTheBodyRuns)
{
    OSEvent finish;
    ASSERT_TRUE(finish.Create(nullptr, true));
    // The body blocks on finish, so the thread is certain to be running during the checks below.
    // The 10 second limit keeps a failed test from leaving it blocked for good.
    RecordingBody body([&] { finish.Wait(10000); });
    OSThread thread;
    ASSERT_TRUE(thread.Start(&body, 0));
    EXPECT_EQ(thread.Wait(0), -1);
    EXPECT_EQ(thread.Wait(-1), -4);
    finish.Set();
    EXPECT_EQ(thread.Wait(10000), 0);
}

TEST(OSThread, PriorityLevels)
{
    OSThread idle;
    EXPECT_EQ(idle.Wait(0), 0);  // never started
    EXPECT_FALSE(idle.SetPriority(0));

    OSEvent finish;
    ASSERT_TRUE(finish.Create(nullptr, true));
    RecordingBody body([&] { finish.Wait(10000); });
    OSThread thread;
    ASSERT_TRUE(thread.Start(&body, 0));
    // Levels -3 to 3 are accepted; 4, -4 and 100 lie outside and must be refused, not clamped.
    const struct {
        int32_t level;
        bool accepted;
    } cases[] = {{3, true}, {2, true}, {1, true}, {0, true}, {-1, true}, {-2, true}, {-3, true},
                 {4, false}, {-4, false}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(thread.SetPriority(c.level), c.accepted);
    }
    finish.Set();
    EXPECT_EQ(thread.Wait(10000), 0);
}

TEST(OSThread, ObjectMayGoWhileItsThreadRuns)
{
    OSEvent finish;
    ASSERT_TRUE(finish.Create(nullptr, true));
    RecordingBody body([&] { finish.Wait(10000); });
    {
        // The inner scope destroys the OSThread while its body is still blocked on finish. The
        // destructor must neither wait for the thread nor stop it.
        OSThread thread;
        ASSERT_TRUE(thread.Start(&body, 5));
    }
    // Polls for up to 2000 x 5 ms, about 10 seconds. Run stores seen before threadId, so once the
    // id is non-zero the argument can be read as well.
    for (int i = 0; i < 2000 && body.threadId.load() == 0; ++i)
        OSSleep(5);
    EXPECT_EQ(body.seen.load(), 5);
    // The thread runs on without its object; let it finish before body and event go.
    HANDLE running = OpenThread(SYNCHRONIZE, FALSE, body.threadId.load());
    ASSERT_NE(running, nullptr);
    // The handle has to be opened before this Set. Afterwards the thread may end at once, and its
    // id could then be invalid or belong to another thread.
    finish.Set();
    EXPECT_EQ(WaitForSingleObject(running, 10000), WAIT_OBJECT_0);
    CloseHandle(running);
}

TEST(OSCriticalSection, NothingBeforeInitRecursiveAfterExclusiveBetweenThreads)
{
    OSCriticalSection section;
    section.Enter();  // not initialised: does nothing, must not hang or crash
    section.Leave();
    // A repeated Init reports success and must leave the section usable.
    ASSERT_TRUE(section.Init());
    ASSERT_TRUE(section.Init());
    section.Enter();
    section.Enter();
    std::atomic<bool> entered{false};
    // entered becomes true only while the other thread is inside the section, so it stays false as
    // long as this thread owes a Leave.
    std::thread other([&] { section.Enter(); entered = true; section.Leave(); });
    OSSleep(50);
    EXPECT_FALSE(entered.load());
    section.Leave();
    OSSleep(20);
    EXPECT_FALSE(entered.load());  // still one entry owed
    section.Leave();
    // The join comes before Delete, so the section is not deleted while the other thread is still
    // using it.
    other.join();
    EXPECT_TRUE(entered.load());
    section.Delete();
    section.Delete();
    section.Enter();  // deleted: back to doing nothing
    section.Leave();
}

TEST(ScanLog, CountedOpenAndCloseSayTheCount)
{
    // The log and its count are shared by the whole process, so this holds only if earlier tests
    // closed what they opened.
    ASSERT_EQ(GetScanLog(), nullptr);
    CloseScanLog();  // without an open: nothing
    EXPECT_EQ(GetScanLog(), nullptr);
    EXPECT_EQ(GetScanLogOpenCount(), 0);

    ASSERT_TRUE(OpenScanLog(kScanLogDebugger));
    LogBase* log = GetScanLog();
    ASSERT_NE(dynamic_cast<DebugLog*>(log), nullptr);
    EXPECT_EQ(GetScanLogOpenCount(), 1);
    // The second open creates nothing: it raises the count, keeps the same log object and leaves
    // its message in the line buffer, where the test reads it.
    ASSERT_TRUE(OpenScanLog(kScanLogDebugger));
    EXPECT_EQ(LogStream().str(), "Opening another ScanLog. OpenCount = 2");
    EXPECT_EQ(GetScanLog(), log);

    CloseScanLog();
    EXPECT_EQ(LogStream().str(), "ScanLog: OpenCount down to 1");
    EXPECT_EQ(GetScanLog(), log);
    // Only the close that brings the count to 0 removes the log.
    CloseScanLog();
    EXPECT_EQ(GetScanLog(), nullptr);
    EXPECT_EQ(GetScanLogOpenCount(), 0);
}

TEST(ScanLog, UnknownKindOpensNothing)
{
    EXPECT_FALSE(OpenScanLog(12345));
    EXPECT_EQ(GetScanLog(), nullptr);
}

TEST(ScanLog, LineBufferStartsEmptyForEachMessage)
{
    BeginLogLine() << "first " << 12;
    EXPECT_EQ(LogStream().str(), "first 12");
    BeginLogLine() << std::hex << 255;
    // BeginLogLine must clear the format flags as well as the text. If std::hex survived from the
    // line before, this would read "ff".
    BeginLogLine() << 255;  // decimal again
    EXPECT_EQ(LogStream().str(), "255");
    DebugLog().LogError();  // writes the line; nothing to see but it must not throw
}

}  // namespace
