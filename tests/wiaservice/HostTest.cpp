// The WIA host against the simulated scanner and QUARNWIA.DLL with the prefix's device
// installation: one device session from load to teardown through the host's own steps, and the
// host program's commands as a person runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "sim/control/SimControl.h"
#include "tools/wiahost/HostSession.h"

namespace {

// Each test starts from a reset simulator, with a temporary file collecting what an in-process
// session prints and another path given to the log. Tests either drive a HostSession on out_ and
// look at Printed, or start the host program with RunHost and look at its captured output.
class HostAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reply;
        ASSERT_NE(quarnsim::SimRun("status", &reply), quarnsim::SimStatus::NotRunning)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        Sim("reset");
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        // The process id keeps two test processes running at once from sharing a log, and the
        // delete removes one left by an earlier process that had the same id.
        logPath_ = std::wstring(dir) + L"wiahost-log" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        DeleteFileW(logPath_.c_str());
        // Set before any session loads the driver. Programs started by RunHost inherit it too,
        // since they get this process's environment.
        SetEnvironmentVariableW(L"QUARN_WIALOG_FILE", logPath_.c_str());
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        // TearDown also runs when SetUp stopped at an assertion, so out_ can still be null.
        if (out_)
            std::fclose(out_);
        SetEnvironmentVariableW(L"QUARN_WIALOG_FILE", nullptr);
        DeleteFileW(logPath_.c_str());
        CoUninitialize();
        Sim("reset");
    }

    void Sim(const std::string& line) {
        std::string reply;
        EXPECT_TRUE(quarnsim::SimCommand(line, &reply)) << line << ": " << reply;
    }
    // What the session printed so far.
    std::string Printed() {
        // The stream is both written and read. C requires a flush or a reposition between the two
        // directions, here and again after the loop, where seeking to the end also makes later
        // output append.
        std::fflush(out_);
        std::string text;
        std::rewind(out_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0)
            text.append(buffer, n);
        std::fseek(out_, 0, SEEK_END);
        return text;
    }
    static std::string ReadFileText(const std::wstring& path) {
        // Sharing for writing lets the log be read while its writer still has it open. A file that
        // cannot be opened gives an empty string, so the check on its text fails and not the
        // helper.
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return "";
        std::string text(GetFileSize(f, nullptr), '\0');
        DWORD read = 0;
        if (!text.empty())
            ReadFile(f, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
        CloseHandle(f);
        return text;
    }
    // Runs the host program beside the test; its exit code and what it printed.
    static DWORD RunHost(const std::wstring& arguments, std::string* output) {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring exe(path);
        // Keeps everything up to and including the last separator, so C:\out\tests.exe leads to
        // C:\out\wiahost.exe.
        exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"wiahost.exe";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        // 9999, 9998 and 9997 stand for no pipe, no process and no exit code, which sets them
        // apart from the 0 and 2 the tests expect of the host itself.
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return 9999;
        // The pipe was created with both ends inheritable; the child should get only the writing
        // end.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION pi = {};
        // The quotes keep a path with spaces as one argument. CreateProcessW may write to the
        // command line, hence the modifiable buffer.
        std::wstring line = L"\"" + exe + L"\" " + arguments;
        if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(readEnd);
            CloseHandle(writeEnd);
            return 9998;
        }
        // The parent's copy of the writing end has to go before the loop. While it is open,
        // ReadFile would not report the end of the pipe after the child exits.
        CloseHandle(writeEnd);
        char buffer[4096];
        DWORD n = 0;
        // Output is drained before the wait below. The other way round, a child that filled the
        // pipe would block on writing and never exit.
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n)
            output->append(buffer, n);
        CloseHandle(readEnd);
        WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 9997;
        // If the wait timed out, this yields STILL_ACTIVE (259), which fails a check for exit code
        // 0.
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return code;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    FILE* out_ = nullptr;
    std::wstring logPath_;
};

TEST_F(HostAgainstSimulator, OneMonitoringSessionFromLoadToTeardown) {
    wiahost::DeviceSetup setup;
    {
        // The inner block ends the host's life before the printed text and the live item count are
        // looked at.
        wiahost::HostSession host(out_);
        ASSERT_EQ(host.Load(setup), S_OK) << Printed();
        ASSERT_EQ(host.Initialize(), S_OK) << Printed();
        EXPECT_EQ(host.PrintCapabilities(), S_OK);
        EXPECT_EQ(host.PrintStatus(), S_OK);
        const HRESULT wia = host.InitializeWia();
        EXPECT_TRUE(wia == S_OK || wia == S_FALSE) << Printed();

        BYTE* root = host.RootContext();
        ASSERT_NE(root, nullptr);
        LONG type = 0;
        EXPECT_EQ(wiasGetItemType(root, &type), S_OK);
        EXPECT_EQ(type, WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice);
        BYTE* feeder = nullptr;
        ASSERT_EQ(WiaSvcGetChildItem(root, 0, &feeder), S_OK);
        EXPECT_EQ(wiasGetItemType(feeder, &type), S_OK);
        EXPECT_EQ(type, WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice);
        BSTR full = nullptr;
        ASSERT_EQ(wiasReadPropStr(feeder, WIA_IPA_FULL_ITEM_NAME, &full, nullptr, TRUE), S_OK);
        EXPECT_STREQ(full, L"0000\\Root\\Feeder");
        SysFreeString(full);
        IWiaDrvItem* item = nullptr;
        ASSERT_EQ(wiasGetDrvItem(feeder, &item), S_OK);
        BYTE* context = nullptr;
        ASSERT_EQ(item->GetDeviceSpecContext(&context), S_OK);
        // Only a positive first LONG is required, so the test does not depend on the exact size of
        // the context.
        EXPECT_GT(*reinterpret_cast<LONG*>(context), 0) << "the feeder's context carries its size";
        EXPECT_EQ(host.PrintWiaCapabilities(), S_OK);
        host.Teardown();
    }
    const std::string printed = Printed();
    EXPECT_TRUE(Has(printed, "IStiUSD::Initialize: 0x00000000")) << printed;
    EXPECT_TRUE(Has(printed, "GetCapabilities: 0x00000000 version 2 generic 0x1")) << printed;
    EXPECT_TRUE(Has(printed, "GetStatus: 0x00000000 online 0x1 (online)")) << printed;
    EXPECT_TRUE(Has(printed, "ScanButton")) << printed << "the registry events are among the capabilities";
    EXPECT_TRUE(Has(printed, "release the device object: 0 references left")) << printed;
    EXPECT_TRUE(Has(printed, "DllCanUnloadNow: 0x00000000")) << printed;
    // The minidriver's log reached the prefix's logging class.
    EXPECT_TRUE(Has(ReadFileText(logPath_), "log 1 0 1 Logging COM object created successfully"))
        << ReadFileText(logPath_);
    // The count takes no session argument and so covers the process; items left by an earlier test
    // would show up here as well.
    EXPECT_EQ(WiaSvcLiveDriverItems(), 0) << "the device's items went with it";
}

TEST_F(HostAgainstSimulator, ADataSessionReportsTheScannerOnlineToo) {
    wiahost::DeviceSetup setup;
    setup.openMode = STI_DEVICE_CREATE_BOTH;
    wiahost::HostSession host(out_);
    ASSERT_EQ(host.Load(setup), S_OK) << Printed();
    ASSERT_EQ(host.Initialize(), S_OK) << Printed();
    EXPECT_EQ(host.PrintStatus(), S_OK);
    host.Teardown();
    EXPECT_TRUE(Has(Printed(), "online 0x1 (online)")) << Printed();
}

TEST_F(HostAgainstSimulator, TheSessionCommandPrintsTheItemsAndEndsCleanly) {
    std::string output;
    EXPECT_EQ(RunHost(L"session", &output), 0u) << output;
    // The flags are the item type bits: 0x4C is folder 0x4, root 0x8 and device 0x40, and the
    // feeder's 0x43 is image 0x1, file 0x2 and device 0x40.
    EXPECT_TRUE(Has(output, "item 0000\\Root flags 0x4C")) << output;
    EXPECT_TRUE(Has(output, "  item 0000\\Root\\Feeder flags 0x43")) << output;
    EXPECT_TRUE(Has(output, "release the device object: 0 references left")) << output;
}

// Each RunHost is a new process, so the sheet is remembered by the simulator and not by the host.
// RunHost appends to its output, hence the clear before each further run; without it an earlier
// line could satisfy a later check.
TEST_F(HostAgainstSimulator, ThePaperEscapeFollowsTheSheet) {
    std::string output;
    EXPECT_EQ(RunHost(L"escape paper", &output), 0u) << output;
    EXPECT_TRUE(Has(output, "Escape paper: 0x00000000, 1 byte(s), paper absent")) << output;
    Sim("insert white");
    output.clear();
    EXPECT_EQ(RunHost(L"escape paper", &output), 0u) << output;
    EXPECT_TRUE(Has(output, "Escape paper: 0x00000000, 1 byte(s), paper present")) << output;
    output.clear();
    EXPECT_EQ(RunHost(L"escape reset-pipe", &output), 0u) << output;
    EXPECT_TRUE(Has(output, "Escape reset-pipe: 0x00000000")) << output;
}

TEST_F(HostAgainstSimulator, APressReachesTheHostAsTheRegisteredEvent) {
    std::string output;
    // The press comes 1.5 seconds into a 4 second listening window, leaving the host time to start
    // before it and time to report after it.
    std::thread press([this] {
        Sleep(1500);
        Sim("press");
    });
    // An EXPECT and not an ASSERT, because returning before the join would destroy a joinable
    // thread and end the process.
    EXPECT_EQ(RunHost(L"events --seconds 4", &output), 0u) << output;
    press.join();
    EXPECT_TRUE(Has(output, "event {A6C5A715-8C6E-11D2-977A-0000F87A926F} ScanButton")) << output;
    EXPECT_TRUE(Has(output, "1 event(s)")) << output;
}

// A plain TEST without the fixture, so it runs with no simulator present.
TEST(HostCommandLine, RefusesWhatItDoesNotKnow) {
    // No device is touched: the arguments are refused first.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"wiahost.exe";
    // The lines cover a missing command, bad or missing values, an unknown escape and an option on
    // the wrong command: --seconds goes with events but is refused after session.
    for (const wchar_t* args : {L"", L"scan --format tiff", L"scan --dpi 0", L"set", L"set 6147=x", L"escape",
                                L"escape eject", L"events --seconds x", L"session --seconds 3"}) {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::wstring line = L"\"" + exe + L"\" " + args;
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, 30000);
        // Starts at 0, so an exit code that could not be read fails the comparison with 2.
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        EXPECT_EQ(code, 2u) << "arguments: " << args;
    }
}

}  // namespace
