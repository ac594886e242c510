// The link classes against fake driver libraries: which implementation a path selects, what a
// library must export, and how the page-level answers become SI_ codes.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shellext/Scanner.h"

using quarn::shellext::IOScanner;
using quarn::shellext::ScannerLink;
using quarn::shellext::SIScanner;

namespace {

// The test program's folder, without a closing backslash; the folder of fakes is looked for below
// it.
std::string BinDir()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\'));
}

// The fake libraries live in a folder of their own so their names do not shadow real ones.
std::string Fake(const char* name) { return BinDir() + "\\shellext-fakes\\" + name; }

// Steers the fake libraries through environment variables, which they share with the test because
// they are loaded into its process, and reads back the calls they logged. SetUp names a log for
// this process and clears the switches it lists.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        log_ = std::string(temp) + "quarn-link-test-" + std::to_string(GetCurrentProcessId()) + ".log";
        // A process id can come round again, and the lines of an old file would be taken for this
        // test's.
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("QUARN_FAKE_LOG", log_.c_str());
        for (const char* v : {"QUARN_FAKE_IO_OPEN", "QUARN_FAKE_IO_PAPER", "QUARN_FAKE_IO_CALIBRATE",
                              "QUARN_FAKE_IO_CLEAN", "QUARN_FAKE_IO_NEEDED", "QUARN_FAKE_OPEN",
                              "QUARN_FAKE_REFUSE_LOAD"})
            SetEnvironmentVariableA(v, nullptr);
    }
    void TearDown() override
    {
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("QUARN_FAKE_LOG", nullptr);
    }
    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string log_;
};

// GetModuleHandleA adds no reference, so asking does not keep a library loaded. It finds modules
// by file name, so the two SI fakes need different names to be told apart.
bool Holds(const char* fileName) { return GetModuleHandleA(fileName) != nullptr; }

TEST_F(LinkTest, ThePathChoosesTheImplementation)
{
    struct Case {
        std::string path;
        bool io;
    } cases[] = {
        {Fake("SBX_P1.dll"), true},
        {Fake("fake_si.dll"), false},
        // A sibling's name inside a folder name is enough.
        {Fake("SBX_C1.dll\\io.dll"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScannerLink link;
        ASSERT_TRUE(link.Load(c.path));
        EXPECT_TRUE(link.IsLoaded());
        const ScannerLink* impl = link.Implementation();
        ASSERT_NE(impl, nullptr);
        // Exactly one of the two casts may succeed, so an implementation of the wrong kind and one
        // of neither kind both fail.
        EXPECT_EQ(dynamic_cast<const IOScanner*>(impl) != nullptr, c.io);
        EXPECT_EQ(dynamic_cast<const SIScanner*>(impl) != nullptr, !c.io);
        link.Unload();
        EXPECT_FALSE(link.IsLoaded());
        EXPECT_EQ(link.Implementation(), nullptr);
    }
}

// A failed Load must undo itself: the library is out of the process again, there is no
// implementation, and operations answer SI_ERR_UNKNOWN as on a link never loaded. The path alone
// picks the implementation, so the third case is tried as an IO_ library and gets no second chance
// as an SI_ one.
TEST_F(LinkTest, ALibraryThatDoesNotBindLeavesNothingLoaded)
{
    struct Case {
        std::string path;
        const char* module;
    } cases[] = {
        {Fake("fake_nofeed.dll"), "fake_nofeed.dll"},  // nineteen of the twenty
        {Fake("missing.dll"), "missing.dll"},
        {Fake("SBX_A1.dll"), "SBX_A1.dll"},  // a sibling's name, but no IO_ exports (an SI_ library)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScannerLink link;
        EXPECT_FALSE(link.Load(c.path));
        EXPECT_FALSE(link.IsLoaded());
        EXPECT_EQ(link.Implementation(), nullptr);
        EXPECT_FALSE(Holds(c.module));
        EXPECT_EQ(link.OpenInterface("Quarn"), SI_ERR_UNKNOWN);
    }
}

TEST_F(LinkTest, UnloadedLinkAnswersUnknownToEveryOperation)
{
    ScannerLink link;
    int32_t v = 0;
    SIProperty p = {};
    EXPECT_EQ(link.GetScannerStatus(&v), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.GetPaperStatus(&v), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.GetProperty(&p), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.Calibrate(0, nullptr), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.Clean(nullptr), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.CloseInterface(), SI_ERR_UNKNOWN);
    EXPECT_EQ(link.Feed(), SI_ERR_UNKNOWN);
}

TEST_F(LinkTest, SecondLoadFreesTheFirstLibrary)
{
    ScannerLink link;
    ASSERT_TRUE(link.Load(Fake("fake_si.dll")));
    ASSERT_TRUE(Holds("fake_si.dll"));
    ASSERT_TRUE(link.Load(Fake("fake_si2.dll")));
    EXPECT_FALSE(Holds("fake_si.dll"));
    EXPECT_TRUE(Holds("fake_si2.dll"));
    // One Unload is enough after two loads, as the second load replaced the first rather than
    // adding to it.
    link.Unload();
    EXPECT_FALSE(Holds("fake_si2.dll"));
}

TEST_F(LinkTest, DestroyingALoadedLinkFreesItsLibrary)
{
    {
        // The link is not unloaded by hand; its destructor at the closing brace has to free the
        // library.
        ScannerLink link;
        ASSERT_TRUE(link.Load(Fake("fake_si.dll")));
    }
    EXPECT_FALSE(Holds("fake_si.dll"));
}

TEST_F(LinkTest, SILibraryAnswersPassStraightThrough)
{
    // The fake answers with the numbers set here, and the link hands them on: 2112 comes out as
    // SI_CALIBRATED_WHITE_ONLY and 256 as SI_ERR_COMMUNICATION.
    SetEnvironmentVariableA("QUARN_FAKE_CALIBRATE", "2112");
    SetEnvironmentVariableA("QUARN_FAKE_CLEAN", "256");
    ScannerLink link;
    ASSERT_TRUE(link.Load(Fake("fake_si.dll")));
    EXPECT_EQ(link.OpenInterface("Quarn"), SI_OK);
    EXPECT_EQ(link.Calibrate(0, nullptr), SI_CALIBRATED_WHITE_ONLY);
    EXPECT_EQ(link.Clean(nullptr), SI_ERR_COMMUNICATION);
    EXPECT_EQ(link.Feed(), SI_OK);
    EXPECT_EQ(link.CloseInterface(), SI_OK);
    // Unloading comes before the log is read, since "unload" is its last line.
    link.Unload();
    // SetUp does not clear these two names, so they are taken back here; later tests in this
    // process would inherit them otherwise.
    SetEnvironmentVariableA("QUARN_FAKE_CALIBRATE", nullptr);
    SetEnvironmentVariableA("QUARN_FAKE_CLEAN", nullptr);
    EXPECT_EQ(Log(), "load\nopen Quarn\ncalibrate 0 no-callback\nclean no-callback\nfeed\nclose\nunload\n");
}

TEST_F(LinkTest, IOLibraryAnswersMapOntoSICodes)
{
    // Each row sets one variable of the fake, makes one call and names the code expected.
    // Calibrate takes 1 and 2 as success and 0 as failure, while for Clean a 2 is already
    // SI_ERR_UNKNOWN. Opening with a null name is refused though the fake would answer 0. The
    // lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* variable;
        const char* value;
        int (*call)(ScannerLink&);
        int expected;
    } cases[] = {
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.OpenInterface("Quarn"); }, SI_OK},
        {"QUARN_FAKE_IO_OPEN", "10", [](ScannerLink& l) { return l.OpenInterface("Quarn"); }, SI_ERR_UNKNOWN_SCANNER},
        {"QUARN_FAKE_IO_OPEN", "11", [](ScannerLink& l) { return l.OpenInterface("Quarn"); }, SI_ERR_INIT_FAILED},
        {"QUARN_FAKE_IO_OPEN", "1", [](ScannerLink& l) { return l.OpenInterface("Quarn"); }, SI_ERR_INIT_FAILED},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.OpenInterface(nullptr); }, SI_ERR_INVALID_PARAMETER},
        {"QUARN_FAKE_IO_CALIBRATE", "1", [](ScannerLink& l) { return l.Calibrate(7, nullptr); }, SI_OK},
        {"QUARN_FAKE_IO_CALIBRATE", "2", [](ScannerLink& l) { return l.Calibrate(7, nullptr); }, SI_OK},
        {"QUARN_FAKE_IO_CALIBRATE", "0", [](ScannerLink& l) { return l.Calibrate(7, nullptr); },
         SI_ERR_CALIBRATION_FAILED},
        {"QUARN_FAKE_IO_CLEAN", "1", [](ScannerLink& l) { return l.Clean(nullptr); }, SI_OK},
        {"QUARN_FAKE_IO_CLEAN", "0", [](ScannerLink& l) { return l.Clean(nullptr); }, SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_CLEAN", "2", [](ScannerLink& l) { return l.Clean(nullptr); }, SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.CloseInterface(); }, SI_OK},
        // Operations an older library has no function for.
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.StartScan(); }, SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { SIProperty p = {}; return l.GetProperty(&p); },
         SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.Feed(); }, SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { return l.FeedPaperOut(); }, SI_ERR_UNKNOWN},
        {"QUARN_FAKE_IO_OPEN", "0", [](ScannerLink& l) { int32_t s; return l.GetScannerStatus(&s); },
         SI_ERR_UNKNOWN},
    };
    // One link serves all the rows. The variables are set after the library is loaded and cleared
    // after each call, so a row's answer does not carry over to the next.
    ScannerLink link;
    ASSERT_TRUE(link.Load(Fake("SBX_P1.dll")));
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        SetEnvironmentVariableA(c.variable, c.value);
        EXPECT_EQ(c.call(link), c.expected);
        SetEnvironmentVariableA(c.variable, nullptr);
    }
}

TEST_F(LinkTest, IOLibraryPaperAndCalibrationQueries)
{
    ScannerLink link;
    ASSERT_TRUE(link.Load(Fake("SBX_P1.dll")));
    ASSERT_EQ(link.OpenInterface("Quarn"), SI_OK);
    // Starts at -1, which is neither answer, so a call that leaves it unwritten fails the check.
    int32_t present = -1;
    // The second of two readings decides.
    SetEnvironmentVariableA("QUARN_FAKE_IO_PAPER", "1,0");
    EXPECT_EQ(link.GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 0);
    ASSERT_EQ(link.OpenInterface("Quarn"), SI_OK);  // restarts the readings
    SetEnvironmentVariableA("QUARN_FAKE_IO_PAPER", "0,1");
    EXPECT_EQ(link.GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(link.GetPaperStatus(nullptr), SI_ERR_INVALID_PARAMETER);
    SetEnvironmentVariableA("QUARN_FAKE_IO_PAPER", nullptr);

    int32_t calibrated = -1;
    // The library says whether a calibration is needed and the link whether the scanner is
    // calibrated, so the answer turns round: 0 gives 1, and 1 gives 0.
    SetEnvironmentVariableA("QUARN_FAKE_IO_NEEDED", "0");
    EXPECT_EQ(link.IsCalibrated(&calibrated), SI_OK);
    EXPECT_EQ(calibrated, 1);
    SetEnvironmentVariableA("QUARN_FAKE_IO_NEEDED", "1");
    EXPECT_EQ(link.IsCalibrated(&calibrated), SI_OK);
    EXPECT_EQ(calibrated, 0);
    EXPECT_EQ(link.IsCalibrated(nullptr), SI_ERR_INVALID_PARAMETER);
    SetEnvironmentVariableA("QUARN_FAKE_IO_NEEDED", nullptr);
}

}  // namespace
