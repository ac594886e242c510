// Starting quarn_os_helper (the second process of the named-object tests) and making names
// that no other test run shares.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/helpers/OsHelperCodes.h"

namespace ostest {

// Gives the running program's folder with its last separator: "C:\out\tests.exe" becomes
// "C:\out\". A path without a separator gives an empty string.
inline std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// The process id keeps parallel runs apart and the counter keeps calls within a run apart: the
// third name in process 4120 for "event" is QuarnTest_event_4120_3.
inline std::string UniqueName(const std::string& stem)
{
    static LONG counter = 0;
    return "QuarnTest_" + stem + "_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(InterlockedIncrement(&counter));
}

// A started helper; Finish waits for its exit code (-1 when it cannot be had in time).
class Helper {
public:
    // A null hProcess marks a helper that was not started; Finish and the destructor both test for
    // it.
    Helper() : process_{} {}
    ~Helper()
    {
        if (process_.hProcess != nullptr) {
            // A helper that does not end within 10 seconds is killed, so it cannot go on holding a
            // named object.
            if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool Start(const std::string& arguments)
    {
        // The quotes keep a folder name with spaces in one piece.
        std::string command = "\"" + ProgramFolder() + "quarn_os_helper.exe\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        // The command line is passed as a writable buffer, as CreateProcessA takes it. No handles
        // are inherited, so the processes meet through object names alone.
        return CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_) != FALSE;
    }

    int Finish(DWORD ms = 15000)
    {
        if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION process_;
};

// A failed start and a time-out both give -1.
inline int RunHelper(const std::string& arguments)
{
    Helper helper;
    if (!helper.Start(arguments))
        return -1;
    return helper.Finish();
}

}  // namespace ostest
