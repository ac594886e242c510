// A helper program a test starts from its own folder, as the other process of a case. It never
// outlives the case: the object ends it if it is still running.
#pragma once

#include <windows.h>

#include <string>

namespace testhelpers {

// The folder of the running test program, with its trailing separator.
inline std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::wstring& arguments)
    {
        std::wstring line = L"\"" + ExeFolder() + program + L"\" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_) != 0;
        if (started_)
            CloseHandle(info_.hThread);
    }
    ~ChildProcess()
    {
        if (started_) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }
    // Exit code, or -1 when it did not end in time.
    int Wait(DWORD ms)
    {
        if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<int>(code);
    }
    void Kill()
    {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION info_{};
};

}  // namespace testhelpers
