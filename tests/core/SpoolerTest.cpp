// The spooler over the test scanner: pages read in any order from memory and from a temporary
// file, short pages, device failures, close while its worker is inside a read, sizes beyond 32
// bits, lines wider than a chunk, and no temporary file left on any path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/Spooler.h"
#include "core/port/DeviceIOException.h"
#include "tests/core/ExportsTestSupport.h"
#include "tests/core/ScannerFake.h"
#include "tests/core/SpoolerTestSupport.h"

namespace {

// Temporary files go to a folder of this test's own, so that what is left there is ours alone.
class TempFolder {
public:
    // The folder name carries the process id, so two test programs running at once neither share a
    // folder nor clean up each other's files.
    TempFolder()
    {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        folder_ = std::string(base) + "spooltest" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        // The old values are taken before the overrides below; the other way round, the destructor
        // would put this folder's own path back.
        Keep("TMP", saved_[0]);
        Keep("TEMP", saved_[1]);
        // GetTempPath looks at TMP before TEMP. Both are redirected, so the answer does not depend
        // on which one the machine had set.
        SetEnvironmentVariableA("TMP", folder_.c_str());
        SetEnvironmentVariableA("TEMP", folder_.c_str());
    }
    // RemoveDirectoryA takes only an empty folder, so the files go first.
    ~TempFolder()
    {
        for (const std::string& f : Files())
            DeleteFileA((folder_ + f).c_str());
        RemoveDirectoryA(folder_.c_str());
        // An empty saved value means there was nothing to keep, and nullptr then removes the
        // variable instead of leaving it set to an empty text.
        SetEnvironmentVariableA("TMP", saved_[0].empty() ? nullptr : saved_[0].c_str());
        SetEnvironmentVariableA("TEMP", saved_[1].empty() ? nullptr : saved_[1].c_str());
    }
    // Gives bare names without the folder, and an empty list when the search cannot be opened.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((folder_ + "*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            // Windows lists "." and ".." even in an empty folder; if they counted, no test could
            // find the folder empty.
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
                names.push_back(found.cFileName);
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return names;
    }
    const std::string& Folder() const { return folder_; }

private:
    static void Keep(const char* name, std::string& into)
    {
        char value[MAX_PATH] = {};
        if (GetEnvironmentVariableA(name, value, MAX_PATH) > 0)
            into = value;
    }
    std::string folder_;
    std::string saved_[2];
};

// The script comes in by value, so the caller's copy keeps its own flag. Spooled and OpenSpooling
// both pass their script through here, which spares the tests from setting it.
FakeScript WithStageProperties(FakeScript script)
{
    script.stageProperties = true;
    return script;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A spooler straight over an opened test scanner, as the pipeline links it.
struct Spooled {
    // The scanner is opened and given its line size before the spooler is linked to it. The store
    // kind is set between Register and Resolve, through the property found on the registered
    // stage, so it is in place when a test calls Start. The default width gives lines of five
    // bytes.
    explicit Spooled(FakeScript script = FakeScript(), int32_t store = SI_SPOOL_TO_FILE, int32_t width = 5)
        : scanner(WithStageProperties(script))
    {
        DevicePort* none = nullptr;
        EXPECT_TRUE(scanner.Open(none));
        scanner.SetGeometry(width, 1);
        spooler.SetSource(&scanner);
        EXPECT_TRUE(spooler.Register());
        spooler.FindOwnProperty(SI_PROP_SPOOL_TO_MEMORY)->SetInt(store);
        spooler.Resolve();
    }
    // Close comes first because a worker may still be reading from the scanner, which is a member
    // here and must outlive that read.
    ~Spooled()
    {
        spooler.Close();
        spooler.RemoveProperties();
    }
    // Goes through ReadLines, so a read that finds the worker behind and returns SI_OK with no
    // lines is tried again.
    int32_t Read(uint8_t* buffer, uint32_t lines, int32_t* got)
    {
        return ReadLines([&](uint8_t* b, uint32_t n, int32_t* c) { return spooler.Read(b, n, 0, c); }, buffer, lines,
                         scanner.LineBytes(), got);
    }
    // The next lines must be exactly page lines first..first+count-1.
    void ExpectLines(int32_t first, int32_t count)
    {
        const size_t bytes = static_cast<size_t>(scanner.LineBytes());
        std::vector<uint8_t> out(bytes * static_cast<size_t>(count));
        int32_t got = 0;
        ASSERT_EQ(Read(out.data(), static_cast<uint32_t>(count), &got), SI_OK);
        ASSERT_EQ(got, count);
        // Comparing line by line lets the message name the first wrong line. A failed ASSERT
        // leaves only this helper; the calling test goes on with its next statement.
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(0, std::memcmp(out.data() + bytes * static_cast<size_t>(i), scanner.PageLine(first + i).data(), bytes))
                << "line " << first + i;
    }
    // Asks for one line past what the test has read. A surplus line shows up twice: got is 1, and
    // the result is SI_OK instead of the expected end or failure.
    int32_t Finish()
    {
        std::vector<uint8_t> out(static_cast<size_t>(scanner.LineBytes()));
        int32_t got = 0;
        const int32_t result = Read(out.data(), 1, &got);
        EXPECT_EQ(got, 0);
        return result;
    }
    // Declared first, so it is built before the spooler can ask for a temporary path and destroyed
    // after the scanner and spooler are gone.
    TempFolder temp;
    FakeScanner scanner;
    Spooler spooler;
};

// The parameter is the store kind, so each TEST_P below runs once over a file and once over
// memory.
class SpoolerStores : public ::testing::TestWithParam<int32_t> {};

TEST_P(SpoolerStores, LinesOneAtATimeAndWithJumpsComeFromTheirPositions)
{
    FakeScript script;
    script.pageLines = 7;
    script.maxLinesPerRead = 3;
    Spooled s(script, GetParam());
    ASSERT_TRUE(s.spooler.Start());
    // One comparison covers both kinds: memory must have no path, a file must have one.
    EXPECT_EQ(s.spooler.GetTempPath().empty(), GetParam() == SI_SPOOL_TO_MEMORY);
    for (int32_t y = 0; y < 7; ++y)
        s.ExpectLines(y, 1);
    EXPECT_EQ(s.Finish(), SI_END_OF_PAGE);
    // The end of page must not stick: after it was reported, moving the position back makes stored
    // lines readable again. Two lines from 3 leave the position at 5, so the jumps to 0 and 6 go
    // once backwards and once forwards.
    s.spooler.SetLine(3);
    s.ExpectLines(3, 2);
    s.spooler.SetLine(0);
    s.ExpectLines(0, 1);
    s.spooler.SetLine(6);
    std::vector<uint8_t> out(static_cast<size_t>(s.scanner.LineBytes()) * 5);
    int32_t got = 0;
    // Read directly, because ReadLines would go round again for the four missing lines and return
    // SI_END_OF_PAGE. No retry is needed, since the whole page has been stored by now.
    EXPECT_EQ(s.spooler.Read(out.data(), 5, 0, &got), SI_OK);
    EXPECT_EQ(got, 1) << "only the last line is left";
    EXPECT_EQ(s.Finish(), SI_END_OF_PAGE);
    // The path is copied before End, so that the file can be looked for afterwards.
    const std::string file = s.spooler.GetTempPath();
    s.spooler.End();
    EXPECT_EQ(s.scanner.ends, 1);
    if (!file.empty()) {
        EXPECT_FALSE(Exists(file));
    }
    EXPECT_TRUE(s.temp.Files().empty());
}

TEST_P(SpoolerStores, APageThatEndsEarlyGivesExactlyTheLinesSpooledThen20)
{
    FakeScript script;
    script.pageLines = 6;  // the device's page
    Spooled s(script, GetParam());
    s.scanner.scanLength.SetInt(10);  // the page asked for
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 6);
    EXPECT_EQ(s.Finish(), SI_END_OF_PAGE);
    s.spooler.End();
    EXPECT_TRUE(s.temp.Files().empty());
}

TEST_P(SpoolerStores, ADeviceFailureMidPageDeliversTheLinesBeforeItThenTheFailure)
{
    FakeScript script;
    script.pageLines = 10;
    script.maxLinesPerRead = 2;
    script.readThrowsAtLine = 5;
    Spooled s(script, GetParam());
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 5);
    std::vector<uint8_t> out(static_cast<size_t>(s.scanner.LineBytes()));
    int32_t got = 0;
    // The exception raised while the worker reads must come out of Read on the reader's side. A
    // try block is used because the code inside the exception is checked too.
    try {
        ReadLines([&](uint8_t* b, uint32_t n, int32_t* c) { return s.spooler.Read(b, n, 0, c); }, out.data(), 1,
                  s.scanner.LineBytes(), &got);
        ADD_FAILURE() << "no failure after the spooled lines";
    } catch (const DeviceIOException& e) {
        EXPECT_EQ(e.GetCode(), SI_ERR_COMMUNICATION);
    }
    // ReadLines adds to got after a read returns, so a throw on its first call leaves the 0 it
    // started with.
    EXPECT_EQ(got, 0);
    // The scan ends with the failure: its file goes at once.
    EXPECT_TRUE(s.temp.Files().empty());
    s.spooler.End();
}

TEST_P(SpoolerStores, AFailureResultFromTheDeviceIsNotTakenForTheEndOfThePage)
{
    FakeScript script;
    script.pageLines = 8;
    script.readResultAtLine = 3;
    script.readResult = SI_ERR_BUSY;
    Spooled s(script, GetParam());
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 3);
    EXPECT_EQ(s.Finish(), SI_ERR_BUSY);
    s.spooler.End();
    EXPECT_TRUE(s.temp.Files().empty());
}

TEST_P(SpoolerStores, ALineWiderThanAChunkStillMovesALineAtATime)
{
    FakeScript script;
    script.pageLines = 3;
    Spooled s(script, GetParam(), 200000);
    ASSERT_TRUE(s.spooler.Start());
    // A chunk too small for one line must still count as one line. With zero the worker would ask
    // for nothing and the page would never arrive.
    EXPECT_EQ(s.spooler.GetChunkLines(), 1u);
    s.ExpectLines(0, 3);
    EXPECT_EQ(s.Finish(), SI_END_OF_PAGE);
    s.spooler.End();
}

TEST_P(SpoolerStores, CloseWhileTheWorkerIsInsideAReadWaitsForIt)
{
    FakeScript script;
    script.pageLines = 1000;
    script.maxLinesPerRead = 1;
    // A thousand reads of 100 ms would take about 100 seconds, so the page cannot finish by itself
    // while the test runs.
    script.readDelayMs = 100;
    Spooled s(script, GetParam());
    ASSERT_TRUE(s.spooler.Start());
    const std::string file = s.spooler.GetTempPath();
    // A read before anything is stored: nothing yet, no failure.
    uint8_t line[5];
    // Starts at -1, so the 0 expected below must have been written by Read.
    int32_t got = -1;
    EXPECT_EQ(s.spooler.Read(line, 1, 0, &got), SI_OK);
    EXPECT_EQ(got, 0);
    const DWORD start = GetTickCount();
    // Close must meet a read in progress, so the test first waits up to five seconds for one. The
    // unsigned difference stays right when the tick count wraps.
    while (s.scanner.readsInside.load() == 0 && GetTickCount() - start < 5000)
        Sleep(1);
    ASSERT_EQ(s.scanner.readsInside.load(), 1);
    s.spooler.Close();
    EXPECT_EQ(s.scanner.readsInside.load(), 0) << "Close returned while the worker was still reading";
    const int32_t calls = s.scanner.readCalls.load();
    // 250 ms is two and a half read delays, enough for a worker that was still alive to start
    // another call and raise the count.
    Sleep(250);
    EXPECT_EQ(s.scanner.readCalls.load(), calls) << "the worker went on reading after Close";
    EXPECT_FALSE(s.spooler.IsReady());
    if (!file.empty()) {
        EXPECT_FALSE(Exists(file));
    }
    EXPECT_TRUE(s.temp.Files().empty());
    // The stage opens again, with a worker of its own.
    ASSERT_TRUE(s.spooler.Register());
    // No worker runs between Close and the next Start, so the script can be changed without a
    // race.
    s.scanner.script.readDelayMs = 0;
    s.scanner.scanLength.SetInt(2);
    s.spooler.Resolve();
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 2);
    s.spooler.End();
}

TEST_P(SpoolerStores, EndWhileSpoolingStopsTheWorkerAndDropsTheStore)
{
    FakeScript script;
    script.pageLines = 1000;
    script.maxLinesPerRead = 1;
    script.readDelayMs = 5;
    Spooled s(script, GetParam());
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 2);
    s.spooler.End();
    EXPECT_EQ(s.scanner.readsInside.load(), 0);
    // Fewer calls than the page has lines shows that End cut the work short and did not wait for
    // the remaining lines.
    EXPECT_LT(s.scanner.readCalls.load(), 1000);
    EXPECT_TRUE(s.temp.Files().empty());
    // The next page starts from its first line.
    s.scanner.scanLength.SetInt(3);
    s.scanner.script.readDelayMs = 0;
    ASSERT_TRUE(s.spooler.Start());
    s.ExpectLines(0, 3);
    EXPECT_EQ(s.Finish(), SI_END_OF_PAGE);
    s.spooler.End();
}

// Covers both ways an upstream start can fail, a false result and an exception. No End is called
// in between, so a failed Start has to drop its store by itself and leave the spooler able to
// start again.
TEST_P(SpoolerStores, AFailedUpstreamStartLeavesNoStore)
{
    FakeScript script;
    script.startResult = false;
    Spooled s(script, GetParam());
    EXPECT_FALSE(s.spooler.Start());
    EXPECT_TRUE(s.temp.Files().empty());
    s.scanner.script.startResult = true;
    s.scanner.script.startThrowsComm = true;
    EXPECT_THROW(s.spooler.Start(), DeviceIOException);
    EXPECT_TRUE(s.temp.Files().empty());
}

INSTANTIATE_TEST_SUITE_P(Store, SpoolerStores, ::testing::Values(SI_SPOOL_TO_FILE, SI_SPOOL_TO_MEMORY),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names; they replace the plain index in the test's name.
                             return std::string(info.param == SI_SPOOL_TO_MEMORY ? "memory" : "file");
                         });

TEST(Spooler, AMemoryStoreBeyondWhatCanBeHadFailsTheStartInsteadOfWrapping)
{
    struct Case {
        int32_t lines;
        int32_t lineBytes;
    };
    // A million lines (an unlimited page) of 150 MB: 1.5e14 bytes, more than any address space;
    // in 32 bits the product would wrap to 2.5 GB. On a 32-bit process already 4295 bytes a line
    // (4.3 GB, 32704 bytes when wrapped) cannot be had.
    std::vector<Case> cases = {{1000000, 150000000}};
    // With 64-bit addresses 4.3 GB may well be granted and the start would succeed, so this case
    // holds only for a 32-bit process.
    if (sizeof(void*) == 4)
        cases.push_back({1000000, 4295});
    for (const Case& c : cases) {
        Spooled s(FakeScript(), SI_SPOOL_TO_MEMORY, c.lineBytes);
        s.scanner.scanLength.SetInt(c.lines);
        EXPECT_FALSE(s.spooler.Start()) << c.lineBytes;
        // The store has to be had before the upstream starts; otherwise a failed allocation would
        // leave the device scanning with nowhere to put its lines.
        EXPECT_EQ(s.scanner.starts, 0) << "the scanner started without a store";
    }
}

// The free-space rule of property 22, with the query answered by the table.
struct FreeCase {
    const char* what;
    // The value applied to the switch: 1 turns spooling on, 0 turns it off.
    int32_t value;
    bool queryOk;
    // Free bytes come as two 32-bit halves. High 1 with low 0 means 4,294,967,296 bytes, which a
    // look at the low half alone would take for a full disk.
    uint32_t high;
    uint32_t low;
    bool accepted;
};

// The query has no argument through which a case could be passed, so the current row reaches it
// through this global. It must be set before Apply.
FreeCase gFree;

bool TableQuery(const char*, uint32_t* high, uint32_t* low)
{
    *high = gFree.high;
    *low = gFree.low;
    return gFree.queryOk;
}

TEST(SpoolerEnable, TooLittleRoomOnTheDataVolumeRefusesSpooling)
{
    // Page: 1000 lines of 5000 bytes = 5,000,000 bytes, margin a fifth: 6,000,000 needed.
    const FreeCase cases[] = {
        {"enough", 1, true, 0, 6000000, true},
        {"one byte short", 1, true, 0, 5999999, false},
        {"nothing free", 1, true, 0, 0, false},
        {"4 GiB or more", 1, true, 1, 0, true},
        {"query failed", 1, false, 0, 0, true},
        {"switching off", 0, true, 0, 0, true},
    };
    // The query is set on the class and not on one spooler, so it serves each spooler made in the
    // loop and in the block below.
    SpoolerEnableProperty::SetFreeSpaceQuery(&TableQuery);
    for (const FreeCase& c : cases) {
        Spooled s(FakeScript(), SI_SPOOL_TO_FILE, 5000);
        s.scanner.scanLength.SetInt(1000);
        gFree = c;
        Property* enable = s.spooler.FindOwnProperty(SI_PROP_SPOOLER_ENABLE);
        // The switch starts at the opposite value, so a refusal can be seen. One byte short: it
        // starts at 0, 1 is refused, and it must still read 0.
        enable->SetInt(1 - c.value);
        SIProperty record = IntRecord(SI_PROP_SPOOLER_ENABLE, c.value);
        record.type = SI_TYPE_BOOL;
        // A failed query is not a refusal, and switching off needs no room. Both rows report zero
        // free bytes and are accepted, while "nothing free" with a working query is not.
        EXPECT_EQ(enable->Apply(&record), c.accepted) << c.what;
        EXPECT_EQ(enable->GetInt(), c.accepted ? c.value : 1 - c.value) << c.what;
    }
    // The margin is at most 10 MiB: 1000 lines of 100,000 bytes need 100,000,000 + 10,485,760.
    {
        Spooled s(FakeScript(), SI_SPOOL_TO_FILE, 100000);
        s.scanner.scanLength.SetInt(1000);
        Property* enable = s.spooler.FindOwnProperty(SI_PROP_SPOOLER_ENABLE);
        SIProperty on = IntRecord(SI_PROP_SPOOLER_ENABLE, 1);
        on.type = SI_TYPE_BOOL;
        // A fifth of this page would be 20,000,000 bytes, so without the cap 120,000,000 would be
        // needed and this amount would be refused.
        gFree = {"cap", 1, true, 0, 110485760, true};
        enable->SetInt(0);
        EXPECT_TRUE(enable->Apply(&on));
        gFree.low = 110485759;
        // The accepted Apply above left the switch on, so it is turned off again before the
        // refusal is tried.
        enable->SetInt(0);
        EXPECT_FALSE(enable->Apply(&on));
    }
    // Removes the table query, which would otherwise go on answering for spoolers made by later
    // tests in this process.
    SpoolerEnableProperty::SetFreeSpaceQuery(nullptr);
}

// Through the exports, with the spooler in its place in the pipeline.
class SpoolerExports : public ExportsTest {
protected:
    // The interface is opened before the two properties are set through the exports. Tests then
    // set the geometry on the returned scanner before SI_StartScan.
    FakeScanner& OpenSpooling(const FakeScript& script, int32_t spool, int32_t store)
    {
        FakeScanner& fake = Open(WithStageProperties(script));
        SIProperty on = IntRecord(SI_PROP_SPOOLER_ENABLE, spool);
        on.type = SI_TYPE_BOOL;
        EXPECT_EQ(SI_SetProperty(&on), SI_OK);
        SIProperty kind = IntRecord(SI_PROP_SPOOL_TO_MEMORY, store);
        EXPECT_EQ(SI_SetProperty(&kind), SI_OK);
        return fake;
    }
    int32_t ReadAll(uint8_t* out, uint32_t lines, int32_t lineBytes, int32_t* got)
    {
        // The lambda captures nothing, as the exported call takes no handle to an interface.
        return ReadLines([](uint8_t* b, uint32_t n, int32_t* c) { return SI_ReadImageData(b, n, 0, c); }, out, lines,
                         lineBytes, got);
    }
    TempFolder temp;
};

TEST_F(SpoolerExports, AWholePageSpooledOrNotInEitherStore)
{
    // With spool 0 the store setting must make no difference, so all four combinations expect the
    // same lines, the same end and no file left.
    for (int32_t spool = 0; spool <= 1; ++spool)
        for (int32_t store = 0; store <= 1; ++store) {
            FakeScript script;
            script.pageLines = 9;
            script.maxLinesPerRead = 2;
            FakeScanner& fake = OpenSpooling(script, spool, store);
            fake.SetGeometry(6, 1);
            ASSERT_EQ(SI_StartScan(), SI_OK);
            std::vector<uint8_t> out(6 * 9);
            int32_t got = 0;
            ASSERT_EQ(ReadAll(out.data(), 9, 6, &got), SI_OK);
            for (int32_t y = 0; y < 9; ++y)
                ASSERT_EQ(0, std::memcmp(out.data() + 6 * y, fake.PageLine(y).data(), 6)) << spool << store << y;
            EXPECT_EQ(ReadAll(out.data(), 1, 6, &got), SI_END_OF_PAGE);
            EXPECT_EQ(SI_EndScan(), SI_OK);
            EXPECT_EQ(fake.ends, 1);
            EXPECT_TRUE(temp.Files().empty());
            // Closed in each round, so that the next OpenSpooling begins with a new interface and
            // a new script.
            EXPECT_EQ(SI_CloseInterface(), SI_OK);
        }
}

// Whatever the device failed with inside the worker, the reader gets the failed transfer (256).
TEST_F(SpoolerExports, ADeviceFailureEndsTheScanAfterTheLinesBeforeIt)
{
    struct Case {
        const char* what;
        int32_t code;
    };
    const Case cases[] = {
        {"transfer failed", SI_ERR_COMMUNICATION},
        {"device busy", SI_ERR_BUSY},
        {"bad parameter", SI_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        FakeScript script;
        script.pageLines = 20;
        script.maxLinesPerRead = 3;
        script.readThrowsAtLine = 7;
        script.readThrowCode = c.code;
        FakeScanner& fake = OpenSpooling(script, 1, SI_SPOOL_TO_FILE);
        fake.SetGeometry(4, 1);
        ASSERT_EQ(SI_StartScan(), SI_OK) << c.what;
        std::vector<uint8_t> out(4 * 20);
        int32_t got = 0;
        ASSERT_EQ(ReadAll(out.data(), 7, 4, &got), SI_OK) << c.what;
        EXPECT_EQ(0, std::memcmp(out.data() + 4 * 6, fake.PageLine(6).data(), 4)) << c.what;
        // The three causes must look alike from outside: a busy device or a bad parameter inside
        // the worker also reads as a failed transfer.
        EXPECT_EQ(ReadAll(out.data(), 1, 4, &got), SI_ERR_COMMUNICATION) << c.what;
        // SI_EndScan was not called, so this code shows that the failure itself ended the scan.
        EXPECT_EQ(SI_ReadImageData(out.data(), 1, 0, &got), SI_ERR_NO_SCAN) << c.what << ": the scan ended";
        EXPECT_TRUE(temp.Files().empty()) << c.what;
        SI_CloseInterface();
    }
}

TEST_F(SpoolerExports, AStoreThatCannotBeHadFailsTheStartWith2048)
{
    FakeScanner& fake = OpenSpooling(FakeScript(), 1, SI_SPOOL_TO_MEMORY);
    // 150,000,000 bytes by 1,000,000 lines is 1.5e14 bytes, more than a process can be given.
    fake.SetGeometry(150000000, 1);
    fake.scanLength.SetInt(1000000);
    EXPECT_EQ(SI_StartScan(), SI_ERR_UNKNOWN);
    int32_t status = -1;
    ASSERT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_NE(status, 2) << "no scan runs";
    // The same page goes to a file, which grows as it fills.
    fake.SetGeometry(6, 1);
    fake.scanLength.SetInt(4);
    SIProperty kind = IntRecord(SI_PROP_SPOOL_TO_MEMORY, SI_SPOOL_TO_FILE);
    ASSERT_EQ(SI_SetProperty(&kind), SI_OK);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    // One file must exist while the scan runs. The close below then has to remove it without a
    // SI_EndScan before it.
    EXPECT_EQ(temp.Files().size(), 1u);
    EXPECT_EQ(SI_CloseInterface(), SI_OK) << "closed in mid-scan";
    EXPECT_TRUE(temp.Files().empty());
}

}  // namespace
