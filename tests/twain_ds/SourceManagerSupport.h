// What the cases through Wine's source manager share: the data source installed where the
// manager looks, the test application run as a child process, BMP pages read back, the same
// sheet read straight through the library's page functions, and a calibration on the simulator's
// calibration sheet first.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "sim/control/SimControl.h"

namespace twaintest {

inline std::string BinFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *std::strrchr(path, '\\') = '\0';
    return path;
}

// The data source where Wine's source manager looks: this build's, with its library beside it.
inline bool InstallDataSource(std::string* why)
{
    std::string bin = BinFolder();
    CreateDirectoryA("C:\\windows\\twain_32", nullptr);
    if (!CopyFileA((bin + "\\QUARNLLD.DLL").c_str(), "C:\\windows\\twain_32\\QUARNLLD.DLL", FALSE) ||
        !CopyFileA((bin + "\\Quarn.ds").c_str(), "C:\\windows\\twain_32\\sane.ds", FALSE)) {
        *why = "cannot install the data source, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

// The test application as a child process whose output goes to a file; Finish waits for it.
class AppRun {
public:
    AppRun(const std::string& name, const std::string& args) : out_(BinFolder() + "\\twainapp-" + name + ".txt")
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE file = CreateFileA(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error_ = "cannot create " + out_ + ", error " + std::to_string(GetLastError());
            return;
        }
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = file;
        std::string command = "\"" + BinFolder() + "\\twainapp.exe\" " + args;
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, BinFolder().c_str(), &si, &pi_))
            error_ = "cannot start " + command + ", error " + std::to_string(GetLastError());
        CloseHandle(file);
    }
    ~AppRun()
    {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    bool Started() const { return pi_.hProcess != nullptr; }
    DWORD ProcessId() const { return pi_.dwProcessId; }
    bool Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it did not end in time (it keeps running).
    int Wait(DWORD ms)
    {
        if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return int(code);
    }
    void Kill()
    {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 10000);
    }
    // What it printed so far (or why it did not start).
    std::string Output() const
    {
        if (!error_.empty()) return error_;
        std::ifstream in(out_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The exit code (-1 when it did not start) and what it printed; a run past the time-out is ended.
    int Finish(std::string* output, DWORD timeoutMs = 120000)
    {
        DWORD code = DWORD(-1);
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
            GetExitCodeProcess(pi_.hProcess, &code);
        }
        std::ifstream in(out_, std::ios::binary);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!error_.empty()) *output = error_;
        return int(code);
    }

private:
    std::string out_;
    std::string error_;
    PROCESS_INFORMATION pi_{};
};

inline int RunApp(const std::string& name, const std::string& args, std::string* output)
{
    AppRun run(name, args);
    return run.Finish(output);
}

struct Image {
    int width = 0, height = 0, bits = 0, stride = 0;
    std::vector<uint8_t> rows;  // top first
};

inline bool ReadBmp(const std::string& path, Image& image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    std::memcpy(&fh, d.data(), sizeof fh);
    std::memcpy(&ih, d.data() + sizeof fh, sizeof ih);
    image.width = ih.biWidth;
    image.height = ih.biHeight;
    image.bits = ih.biBitCount;
    image.stride = ((image.width * image.bits + 31) / 32) * 4;
    if (d.size() < fh.bfOffBits + size_t(image.stride) * image.height) return false;
    image.rows.resize(size_t(image.stride) * image.height);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(&image.rows[size_t(y) * image.stride], &d[fh.bfOffBits + size_t(image.height - 1 - y) * image.stride],
                    image.stride);
    }
    return true;
}

// The sheet read through the library's page functions with the record the data source hands over
// for a gray page at dpi with default tone (gamma 1.8), rows in scan order, and the frame given
// (1/100 inch: top, left, bottom, right); prefed: the sheet fed in as the dialog's paper watch
// feeds one inserted while it is open.
inline bool ReadDirect(int dpi, const int frame[4], Image& image, std::string* why, bool prefed = false)
{
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    if (!lib) return *why = "no QUARNLLD.DLL", false;
    auto open = reinterpret_cast<int32_t(SIAPI*)(const char*)>(GetProcAddress(lib, "IO_OpenInterface"));
    auto close = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_CloseInterface"));
    auto start = reinterpret_cast<int32_t(SIAPI*)(ScanSettings*, int32_t*, int32_t*)>(GetProcAddress(lib, "IO_StartScanPage"));
    auto block = reinterpret_cast<int16_t(SIAPI*)(uint8_t*, int16_t, int16_t*, int32_t, int32_t)>(
        GetProcAddress(lib, "IO_GetImageBlock"));
    auto end = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_EndScanPage"));
    auto feed = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_FeedPage"));
    auto feedOn = reinterpret_cast<int8_t(SIAPI*)()>(GetProcAddress(lib, "IO_FeedOn"));
    bool ok = false;
    if (open && close && start && block && end && feed && feedOn && open("Quarn") == 0) {
        if (prefed) feedOn();
        ScanSettings s{};
        s.mode = 1;
        s.dpi = int16_t(dpi);
        s.gammaCode = 18 - 8;
        s.highlight = 255;
        s.lineOrder = 1;
        s.top = int16_t(frame[0]);
        s.left = int16_t(frame[1]);
        s.bottom = int16_t(frame[2]);
        s.right = int16_t(frame[3]);
        int32_t w = 0, h = 0;
        if (start(&s, &w, &h) == 1) {
            image.width = w;
            image.height = h;
            image.bits = 8;
            image.stride = (w + 3) & ~3;
            image.rows.assign(size_t(image.stride) * h, 0);
            int done = 0;
            while (done < h) {
                int16_t eop = 0;
                int16_t n = block(&image.rows[size_t(done) * image.stride], int16_t(std::min(h - done, 64)), &eop, w, 0);
                if (n <= 0) break;
                done += n;
            }
            ok = done == h;
            end();
            feed();
        }
        close();
    }
    if (!ok) *why = "the direct read failed";
    FreeLibrary(lib);
    return ok;
}

// Calibrates on the simulator's calibration sheet through the library's page functions, so that
// the data source's check before a scan does not ask for it.
inline bool CalibrateOnTheSheet(std::string* why)
{
    if (!quarnsim::SimCommand("reset") || !quarnsim::SimCommand("insert calibration"))
        return *why = "the simulator refused the calibration sheet", false;
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    if (!lib) return *why = "no QUARNLLD.DLL", false;
    auto open = reinterpret_cast<int32_t(SIAPI*)(const char*)>(GetProcAddress(lib, "IO_OpenInterface"));
    auto close = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_CloseInterface"));
    auto calibrate = reinterpret_cast<int32_t(SIAPI*)(int32_t)>(GetProcAddress(lib, "IO_CalibrateScanner"));
    auto needed = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_IsCalibrationNeeded"));
    bool ok = false;
    if (open && close && calibrate && needed && open("Quarn") == 0) {
        const int32_t result = calibrate(0);
        ok = result == 1 && !needed();
        if (!ok) *why = "the calibration answered " + std::to_string(result);
        close();
    } else {
        *why = "cannot open the scanner through the library";
    }
    FreeLibrary(lib);
    return ok && quarnsim::SimCommand("reset");
}

// What every case through the source manager starts from: the simulated scanner running and
// reset, this build's data source installed, the scanner calibrated.
inline ::testing::AssertionResult ReadyForSourceManager()
{
    std::string reply;
    if (quarnsim::SimRun("reset", &reply) != quarnsim::SimStatus::Done)
        return ::testing::AssertionFailure() << "the simulated scanner is not running (scripts/sim start): " << reply;
    std::string why;
    if (!InstallDataSource(&why) || !CalibrateOnTheSheet(&why))
        return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
}

// The chart put in afresh and read through the library's page functions (ReadDirect), to hold an
// application's page against.
inline ::testing::AssertionResult ReadTheChartDirect(int dpi, const int frame[4], Image& image, bool prefed = false)
{
    if (!quarnsim::SimCommand("reset") || !quarnsim::SimCommand("insert chart"))
        return ::testing::AssertionFailure() << "the simulator refused the chart";
    std::string why;
    if (!ReadDirect(dpi, frame, image, &why, prefed))
        return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
}

}  // namespace twaintest
