// The host's client commands against the simulated scanner, as a person runs them: a page into
// memory bands and into a BMP file with the figures printed, and a refused write shown with the
// service's answer.
#include "tests/wia/DeviceFixture.h"

#include <cstdio>

#include "tests/scan/CalibrationFileKeeper.h"

namespace {

using namespace wiatest;

class WiaClient : public SimMinidriver {
protected:
    // Runs the host with its output and errors on one pipe and returns its exit code. 9999, 9998
    // and 9997 stand for no pipe, no process and no exit code. Text is appended to output, so a
    // caller that reuses the string clears it first.
    static DWORD RunHost(const std::wstring& arguments, std::string* output)
    {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring exe(path);
        // The host is looked for beside the test program: C:\t\tests.exe gives C:\t\wiahost.exe.
        // The + 1 keeps the separator.
        exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"wiahost.exe";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return 9999;
        // The security attributes made both ends inheritable; the child should get the write end
        // alone.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into its command line, so it gets a mutable string and not a
        // literal.
        std::wstring line = L"\"" + exe + L"\" " + arguments;
        const BOOL started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        // The parent's copy has to go before the read loop. While it is open the pipe never
        // reports its end, and ReadFile would wait forever after the child exits.
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            return 9998;
        }
        char buffer[4096];
        DWORD n = 0;
        // Drained before the wait on the process: a child facing a full pipe blocks in its write
        // and would never exit.
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n)
            output->append(buffer, n);
        CloseHandle(readEnd);
        // Two minutes at most. A process still running then reports STILL_ACTIVE (259), which
        // matches no exit code expected here.
        WaitForSingleObject(pi.hProcess, 120000);
        DWORD code = 9997;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return code;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Calibrated for the case; the keeper puts the data folder's file back after it.
    void Calibrate()
    {
        // Cleared first, so the calibration below cannot pass on data left from an earlier run.
        ASSERT_TRUE(keep_.Clear());
        std::string output;
        Sim("insert calibration");
        ASSERT_EQ(RunHost(L"escape calibrate", &output), 0u) << output;
        EXPECT_TRUE(Has(output, "Escape calibrate: 0x00000000")) << output;
        Sim("remove");
    }

    scantest::CalibrationFileKeeper keep_;
};

TEST_F(WiaClient, ScansIntoMemoryBandsAndIntoAFileAndPrintsTheFigures)
{
    Calibrate();
    Sim("insert chart");
    std::string output;
    // The area reads as left, top, width, height in inches: 2 x 1 at 100 dpi gives the 200 x 100
    // pixels below.
    ASSERT_EQ(RunHost(L"scan --format memory --dpi 100 --mode gray --area 0.5,1,2,1 --expect chart", &output), 0u)
        << output;
    EXPECT_TRUE(Has(output, "acquire (memory): 0x00000000")) << output;
    EXPECT_TRUE(Has(output, "scanned: 200 x 100 pixels at 100 dpi")) << output;
    // 40 bytes of header, 256 palette entries of 4 bytes and 100 rows of 200 bytes: 40 + 1024 +
    // 20000 = 21064. A bitmap in memory has no 14-byte file header.
    EXPECT_TRUE(Has(output, "bytes: 21064")) << output;  // header, grey palette, rows
    EXPECT_TRUE(Has(output, "time: ")) << output;
    EXPECT_TRUE(Has(output, "fidelity: ")) << output;
    std::printf("%s", output.substr(output.find("scanned:")).c_str());

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"wia-client.bmp";
    // A file left from an earlier run would otherwise satisfy the size check below.
    DeleteFileW(file.c_str());
    Sim("insert chart");
    output.clear();
    ASSERT_EQ(RunHost(L"scan --format bmp --dpi 150 --mode color --area 0,0,1,1 --out \"" + file + L"\"", &output), 0u)
        << output;
    EXPECT_TRUE(Has(output, "scanned: 150 x 150 pixels at 150 dpi")) << output;
    // 54 is the 14-byte file header plus the 40-byte info header. A row of 150 pixels takes 450
    // bytes, padded to 452 because BMP rows end on a multiple of four.
    EXPECT_TRUE(Has(output, "bytes: " + std::to_string(54 + 452 * 150))) << output;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, DWORD(54 + 452 * 150));
    DeleteFileW(file.c_str());
}

TEST_F(WiaClient, ShowsARefusedWriteWithTheServicesAnswer)
{
    std::string output;
    // The first write is refused and the second accepted: one refusal makes the exit code 1 but
    // does not stop the writes after it.
    EXPECT_EQ(RunHost(L"set 6147=250 4103=2", &output), 1u) << output;
    EXPECT_TRUE(Has(output, "write 6147 := 250 refused: 0x80070057, property 6147")) << output;
    EXPECT_TRUE(Has(output, "write 4103 := 2: 0x00000000")) << output;
    output.clear();
    EXPECT_EQ(RunHost(L"set --item root 3088=5", &output), 1u) << output;
    EXPECT_TRUE(Has(output, "refused: 0x80070057, property 3088")) << output;
}

}  // namespace
