// quarnsim.exe as scripts use it: exit codes, and a second process steering the device that
// this one has open.
#include "tests/sim_e2e/SimFixture.h"

namespace sime2e {
namespace {

using ToolTest = SimTest;

// Runs the tool beside the test program; its exit code, or -1 when it did not run or end.
int RunTool(const std::string& args) {
    std::string line = "quarnsim.exe " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

TEST_F(ToolTest, ExitCodesTellDoneFromRefusedFromBadUsage) {
    struct Case {
        const char* args;
        int code;
    } cases[] = {
        {"status", 0},
        {"log reset", 0},
        {"", 2},
        {"frobnicate", 2},
        {"pace sideways", 2},
        {"insert no-such-page.pnm", 2},
        {"unit 1 press", 1},   // unit 1 is not switched on
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, RunTool(c.args)) << "quarnsim " << c.args;
}

TEST_F(ToolTest, APressFromAnotherProcessEndsThisProcesssWait) {
    PendingEventWait wait(Device().Handle());
    ASSERT_TRUE(wait.Issued());
    ASSERT_EQ(0, RunTool("press"));
    ASSERT_TRUE(wait.Signalled(3000));
    uint8_t byte = 0;
    EXPECT_EQ(0u, wait.Result(&byte));
}

}  // namespace
}  // namespace sime2e
