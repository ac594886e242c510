// The named mutexes between scanning processes: another holder makes the exports wait and
// answer busy, the status probe never blocks, and the paper query only waits.
#include "tests/core/ExportsTestSupport.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/os/OSMutex.h"

namespace {

// Holds one of the interface's named mutexes on a thread of its own, as another process would.
class HeldElsewhere {
public:
    explicit HeldElsewhere(const std::string& name)
    {
        auto locked = std::make_shared<std::promise<int32_t>>();
        std::future<int32_t> result = locked->get_future();
        std::shared_future<void> released = release_.get_future().share();
        thread_ = std::thread([name, locked, released] {
            OSMutex mutex;
            mutex.Create(name.c_str(), true);
            locked->set_value(mutex.Lock(0));
            released.wait();
            mutex.Unlock();
        });
        EXPECT_EQ(result.get(), 0) << name << " could not be taken";
    }
    ~HeldElsewhere()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

// What a 0 ms wait for the named mutex answers on a thread that does not hold it.
int32_t ProbeElsewhere(const std::string& name)
{
    return std::async(std::launch::async, [name] {
               OSMutex mutex;
               mutex.Create(name.c_str(), true);
               const int32_t r = mutex.Lock(0);
               if (r == 0)
                   mutex.Unlock();
               return r;
           })
        .get();
}

double Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(ExportsTest, AnotherScanMutexHolderMakesScanAndFeedBusy)
{
    FakeScanner& fake = Open();
    HeldElsewhere holder(Fakes().Name() + "Scan");
    const int32_t calls = fake.calls;
    const NamedCall waits[] = {
        {"StartScan", [] { return SI_StartScan(); }},
        {"Feed", [] { return SI_Feed(); }},
        {"FeedPaperOut", [] { return SI_FeedPaperOut(); }},
        {"Clean", [] { return SI_Clean(nullptr); }},
        {"Calibrate", [] { return SI_Calibrate(0, nullptr); }},
    };
    for (const NamedCall& c : waits) {
        EXPECT_EQ(c.call(), SI_ERR_BUSY) << c.name;
        EXPECT_EQ(SI_GetLastError(), SI_ERR_BUSY) << c.name;
    }
    EXPECT_EQ(fake.calls, calls);

    // The status probe does not wait and does not ask the scanner.
    int32_t status = -1;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(fake.calls, calls);
}

TEST_F(ExportsTest, ACalibrationHeldElsewhereMakesCalibrateBusyAndLetsGoOfTheScanMutex)
{
    FakeScanner& fake = Open();
    HeldElsewhere holder(Fakes().Name() + "Cal");
    EXPECT_EQ(SI_Calibrate(0, nullptr), SI_ERR_BUSY);
    EXPECT_EQ(fake.calibrator.calls, 0);
    EXPECT_EQ(ProbeElsewhere(Fakes().Name() + "Scan"), 0);

    // The paper query waits for the calibration a bounded time, then answers anyway.
    const auto t0 = std::chrono::steady_clock::now();
    int32_t present = -1;
    EXPECT_EQ(SI_GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 1);
    EXPECT_GE(Elapsed(t0), 0.9);
}

TEST_F(ExportsTest, AScanHoldsTheScanMutexSharedByBothPortNames)
{
    // "__" selects the other port; the mutexes are named without it.
    Open(FakeScript(), "__");
    const std::string scan = Fakes().Name() + "Scan";
    EXPECT_EQ(ProbeElsewhere(scan), 0);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(ProbeElsewhere(scan), -1);
    EXPECT_EQ(SI_EndScan(), SI_OK);
    EXPECT_EQ(ProbeElsewhere(scan), 0);

    // A feed holds it only while it runs; so does a calibration, with the CalMutex.
    EXPECT_EQ(SI_Feed(), SI_OK);
    EXPECT_EQ(ProbeElsewhere(scan), 0);
    Fakes().live->calibrator.during = [&] {
        EXPECT_EQ(ProbeElsewhere(scan), -1);
        EXPECT_EQ(ProbeElsewhere(Fakes().Name() + "Cal"), -1);
    };
    EXPECT_EQ(SI_Calibrate(0, nullptr), SI_OK);
    EXPECT_EQ(ProbeElsewhere(scan), 0);
    EXPECT_EQ(ProbeElsewhere(Fakes().Name() + "Cal"), 0);
}

TEST_F(ExportsTest, ClosingDuringAScanGivesTheScanMutexBack)
{
    Open();
    const std::string scan = Fakes().Name() + "Scan";
    ASSERT_EQ(SI_StartScan(), SI_OK);
    ASSERT_EQ(ProbeElsewhere(scan), -1);
    EXPECT_EQ(SI_CloseInterface(), SI_OK);
    EXPECT_EQ(ProbeElsewhere(scan), 0);
}

TEST_F(ExportsTest, AFailedReadGivesTheScanMutexBack)
{
    FakeScript script;
    script.readThrowsAtLine = 0;
    Open(script);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    uint8_t buffer[64];
    int32_t lines = 0;
    EXPECT_EQ(SI_ReadImageData(buffer, 1, 0, &lines), SI_ERR_COMMUNICATION);
    EXPECT_EQ(ProbeElsewhere(Fakes().Name() + "Scan"), 0);
}

}  // namespace
