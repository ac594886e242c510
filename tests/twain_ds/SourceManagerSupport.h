// What the cases through Wine's source manager share: this build's data source installed where the
// manager looks, the scanner calibrated on the simulator's sheet through the library, and the test
// application run as a process of its own with its output kept.
#pragma once

#include <windows.h>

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

// Calibrates on the simulator's calibration sheet through the library's page functions: an
// uncalibrated scanner makes the data source ask for the calibration sheet before the first scan.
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

// The test application as a process of its own, its output into a file of the case's name. It
// never outlives the object.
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
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, BinFolder().c_str(), &si,
                                  &info_) != 0;
        if (!started_) error_ = "cannot start " + command + ", error " + std::to_string(GetLastError());
        CloseHandle(file);
    }
    ~AppRun()
    {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) Kill();
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    bool Started() const { return started_; }
    DWORD ProcessId() const { return info_.dwProcessId; }
    bool Running() const { return started_ && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it did not end in time.
    int Wait(DWORD ms)
    {
        if (!started_ || WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return int(code);
    }
    void Kill()
    {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 10000);
    }
    // What it printed so far (or why it did not start).
    std::string Output() const
    {
        if (!started_) return error_;
        std::ifstream in(out_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string out_, error_;
    bool started_ = false;
    PROCESS_INFORMATION info_{};
};

// Runs the test application to its end (at most two minutes); its exit code and what it printed.
inline int RunApp(const std::string& name, const std::string& args, std::string* output)
{
    AppRun app(name, args);
    int code = app.Wait(120000);
    if (code < 0 && app.Started()) app.Kill();
    *output = app.Output();
    return app.Started() ? code : -1;
}

}  // namespace twaintest
