// Pages through Wine's source manager that a person would look at: the chart's fidelity after a
// calibration; a page that fails (no paper, the sheet pulled, a jam, the scanner unplugged) with
// the codes and messages the application is given and the page after it; and an application that
// goes in the middle of a page (killed, or closing the source in state 6 or 7), after which the
// next application scans and no spool file is left. The test application's message boxes are
// answered here as a person would, through their buttons.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sim/control/SimControl.h"
#include "tests/scan/CalibrationFileKeeper.h"
#include "tests/twain_ds/SourceManagerSupport.h"

namespace {

using twaintest::AppRun;
using twaintest::BinFolder;

std::string SimValue(const std::string& name)
{
    std::string reply;
    quarnsim::SimRun("status", &reply);
    return quarnsim::SimField(reply, name);
}

bool SimValueBecomes(const std::string& name, const std::string& value, DWORD ms)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
        if (SimValue(name) == value) return true;
    return SimValue(name) == value;
}

// The spool files in the temporary folder now.
std::set<std::string> SpoolFiles()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::set<std::string> names;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((std::string(temp) + "DTS*.tmp").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(f.cFileName);
    while (FindNextFileA(h, &f));
    FindClose(h);
    return names;
}

// A dialog or message box of the process, shown and waiting for an answer.
struct Shown {
    HWND window = nullptr;
    std::string text;  // its static texts, joined by '|'
};

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM param)
{
    auto* want = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == want->first && IsWindowVisible(hwnd) && std::string(cls) == "#32770") {
        want->second = hwnd;
        return FALSE;
    }
    return TRUE;
}

Shown DialogOf(DWORD pid)
{
    std::pair<DWORD, HWND> want{pid, nullptr};
    EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&want));
    Shown s;
    s.window = want.second;
    if (!s.window) return s;
    for (HWND child = GetWindow(s.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {}, text[512] = {};
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, text, sizeof text);
        if (_stricmp(cls, "Static") == 0 && text[0]) s.text += (s.text.empty() ? "" : "|") + std::string(text);
    }
    return s;
}

// The button pressed as a person would.
void Answer(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class SourceManagerPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(twaintest::ReadyForSourceManager());
        spoolBefore_ = SpoolFiles();
    }
    void TearDown() override { quarnsim::SimCommand("reset"); }

    std::string Bmp(const std::string& name) { return BinFolder() + "\\twainapp-" + name + ".bmp"; }

    // After the case: the scanner idle, no new spool file, and the next application's page whole.
    // An application that was killed could not end its scan: the chip runs on, as a real one
    // does, and the next application's open must take it over.
    void ExpectTheNextApplicationScans(const std::string& name, bool killed = false)
    {
        if (killed)
            EXPECT_EQ(SimValue("scanning"), "1") << "the killed application's scan did not stay running";
        else
            EXPECT_TRUE(SimValueBecomes("scanning", "0", 10000)) << "the scan still runs";
        EXPECT_EQ(SpoolFiles(), spoolBefore_) << "a spool file was left behind";
        quarnsim::SimCommand("fault clear");
        quarnsim::SimCommand("plug");
        quarnsim::SimCommand("pace off");
        quarnsim::SimCommand("remove");
        ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
        std::string output;
        const std::string bmp = Bmp(name + "-next");
        const int code = twaintest::RunApp(name + "-next", "--xfer memory --mode gray --dpi 100 --out \"" + bmp + "\"",
                                           &output);
        EXPECT_EQ(code, 0) << output;
        EXPECT_TRUE(Contains(output, "memory transfer -> XFERDONE")) << output;
        EXPECT_EQ(SimValue("scanning"), "0") << "the next application's scan still runs";
        DeleteFileA(bmp.c_str());
    }

    scantest::CalibrationFileKeeper calibration_;
    std::set<std::string> spoolBefore_;
};

// ---- fidelity ----

class SourceManagerFidelity : public SourceManagerPages, public ::testing::WithParamInterface<const char*> {};

TEST_P(SourceManagerFidelity, CalibratedChartHoldsThirtyDecibels)
{
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    const std::string bmp = Bmp(std::string("fidelity-") + GetParam());
    std::string output;
    const int code = twaintest::RunApp(std::string("fidelity-") + GetParam(),
                                       std::string("--xfer ") + GetParam() +
                                           " --mode color --dpi 300 --expect chart --out \"" + bmp + "\"",
                                       &output);
    ASSERT_EQ(code, 0) << output;
    const size_t at = output.find("fidelity: ");
    ASSERT_NE(at, std::string::npos) << output;
    double psnr = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "fidelity: %lf dB", &psnr), 1) << output.substr(at);
    EXPECT_GE(psnr, 30.0) << output.substr(at);
    DeleteFileA(bmp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Transfers, SourceManagerFidelity, ::testing::Values("native", "file", "memory"));

// ---- a page that fails, and the page after it ----

struct FaultCase {
    const char* name;
    const char* sim;        // done to the simulator mid-page; null: no paper at the first enable
    const char* firstPage;  // what the application is told of the first page
    const char* secondPage; // and of the second one
    size_t pages;           // pages that arrive
    size_t deviceMessages;  // row 7 shown to the person
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr char kDeclined[] = "enable -> FAILURE (condition 5)";
constexpr char kWhole[] = "memory transfer -> XFERDONE";
constexpr char kFailed[] = "memory transfer -> FAILURE";
constexpr char kRow7[] = "The scan was aborted because the scanner is not powered on";

class PageFails : public SourceManagerPages, public ::testing::WithParamInterface<FaultCase> {};

// Two pages with --go-on: the first one spoiled, the second one asked for (the feeder is empty by
// then) and scanned.
TEST_P(PageFails, AnswersTheCodesAndTheNextPageWorks)
{
    const FaultCase& c = GetParam();
    if (c.sim) {
        ASSERT_TRUE(quarnsim::SimCommand("pace on"));  // a page long enough to spoil in the middle
        ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    }
    const std::string bmp = Bmp(std::string("fails-") + c.name);
    AppRun app(std::string("fails-") + c.name,
               "--pages 2 --go-on --xfer memory --mode gray --dpi 100 --out \"" + bmp + "\"");
    ASSERT_TRUE(app.Started()) << app.Output();
    bool acted = c.sim == nullptr;
    int prompts = 0;
    std::vector<std::string> messages;
    const DWORD start = GetTickCount();
    while (app.Running() && GetTickCount() - start < 120000) {
        if (!acted && std::atoi(SimValue("lines").c_str()) > 100) {
            quarnsim::SimCommand(c.sim);
            acted = true;
        }
        Shown shown = DialogOf(app.ProcessId());
        if (!shown.window) {
            Sleep(20);
            continue;
        }
        if (Contains(shown.text, "Please insert the item to be scanned")) {
            // No paper: the first time declined, the second time the sheet is put in and the
            // scanner set right first.
            if (prompts++ == 0 && c.sim == nullptr) {
                Answer(shown.window, IDCANCEL);
            } else {
                quarnsim::SimCommand("fault clear");
                quarnsim::SimCommand("plug");
                quarnsim::SimCommand("pace off");
                quarnsim::SimCommand("insert chart");
                Answer(shown.window, IDOK);
            }
        } else {
            messages.push_back(shown.text);
            // The scanner plugged back before the message is answered, as a person would.
            quarnsim::SimCommand("plug");
            Answer(shown.window, GetDlgItem(shown.window, IDOK) ? IDOK : IDNO);
        }
        // The answer goes before the window is looked at again.
        for (int i = 0; i < 100 && IsWindow(shown.window) && IsWindowVisible(shown.window); ++i) Sleep(20);
    }
    const int code = app.Wait(10000);
    const std::string output = app.Output();
    std::string seen;
    for (const std::string& m : messages) seen += "\n  message: " + m;
    ASSERT_NE(code, -1) << "the application did not end\n" << output << seen;
    EXPECT_TRUE(acted);

    // The first page's answer comes before the second one's.
    const size_t first = output.find(c.firstPage);
    EXPECT_NE(first, std::string::npos) << output << seen;
    EXPECT_NE(output.find(c.secondPage, first == std::string::npos ? 0 : first + 1), std::string::npos)
        << output << seen;
    if (Contains(output, kFailed)) {
        EXPECT_TRUE(Contains(output, "condition 5")) << output;
    }
    size_t files = 0;
    for (size_t at = output.find("\nfile: "); at != std::string::npos; at = output.find("\nfile: ", at + 1)) ++files;
    EXPECT_EQ(files, c.pages) << output;
    ASSERT_EQ(messages.size(), c.deviceMessages) << output << seen;
    for (const std::string& m : messages) EXPECT_TRUE(Contains(m, kRow7)) << seen;
    EXPECT_EQ(prompts, c.sim == nullptr ? 2 : c.pages == 2 ? 1 : 0) << output << seen;
    DeleteFileA(bmp.c_str());
    for (const char* n : {"-1", "-2"}) DeleteFileA((bmp.substr(0, bmp.size() - 4) + n + ".bmp").c_str());
    ExpectTheNextApplicationScans(std::string("fails-") + c.name);
}

// Without end-of-page detection a pulled sheet reads to the frame's end, as a sheet shorter than
// the frame does. A jammed sheet does not leave at the page's end, which spoils the page, and it
// stays in the paper path, so the next start finds the scanner not ready; an unplugged scanner
// plugged back serves the next session, not this one (its device handles went with it).
INSTANTIATE_TEST_SUITE_P(
    Faults, PageFails,
    ::testing::Values(FaultCase{"NoPaper", nullptr, kDeclined, kWhole, 1, 0},
                      FaultCase{"Pulled", "remove", kWhole, kWhole, 2, 0},
                      FaultCase{"Jam", "fault jam", kFailed, kDeclined, 0, 2},
                      FaultCase{"Unplugged", "unplug", kFailed, kDeclined, 0, 2}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---- the application going in the middle of a page ----

struct GoneCase {
    const char* name;
    const char* args;  // the application's, with the page's own
    bool kill;         // killed mid-page instead
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class ApplicationGoes : public SourceManagerPages, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(ApplicationGoes, ScannerServesTheNextApplicationAndNoSpoolFileStays)
{
    const GoneCase& c = GetParam();
    ASSERT_TRUE(quarnsim::SimCommand("pace on"));
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    const std::string bmp = Bmp(std::string("goes-") + c.name);
    AppRun app(std::string("goes-") + c.name,
               std::string(c.args) + " --mode gray --dpi 100 --out \"" + bmp + "\"");
    ASSERT_TRUE(app.Started()) << app.Output();
    if (c.kill) {
        const DWORD start = GetTickCount();
        while (app.Running() && std::atoi(SimValue("lines").c_str()) <= 100 && GetTickCount() - start < 60000) Sleep(10);
        ASSERT_TRUE(app.Running()) << "the page ended before it could be cut short\n" << app.Output();
        app.Kill();
    } else {
        ASSERT_NE(app.Wait(120000), -1) << app.Output();
        const std::string output = app.Output();
        EXPECT_TRUE(Contains(output, "closed the source in state")) << output;
        EXPECT_TRUE(Contains(output, "-> SUCCESS")) << output;
        EXPECT_FALSE(Contains(output, "file: ")) << output;
    }
    DeleteFileA(bmp.c_str());
    ExpectTheNextApplicationScans(std::string("goes-") + c.name, c.kill);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ApplicationGoes,
    ::testing::Values(GoneCase{"ClosedInStateSixWithThePageSpooled", "--xfer native --end-of-page --close-in 6", false},
                      GoneCase{"ClosedInStateSevenSpooled", "--xfer memory --end-of-page --close-in 7", false},
                      GoneCase{"ClosedInStateSeven", "--xfer memory --close-in 7", false}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// A killed application leaves the scanner mid-scan, its buffer full; the next one's open stops
// that scan, and its own page comes whole.
INSTANTIATE_TEST_SUITE_P(
    Killed, ApplicationGoes,
    ::testing::Values(GoneCase{"KilledWhileSpooling", "--xfer native --end-of-page", true},
                      GoneCase{"KilledMidMemoryTransfer", "--xfer memory", true}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

}  // namespace
