// What the fake driver libraries share: their answers come from environment variables the test
// sets before a call, and every call is written as one line to the file named by QUARN_FAKE_LOG.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fake {

inline std::string Env(const char* name)
{
    char value[256];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return (n == 0 || n >= sizeof(value)) ? std::string() : std::string(value, n);
}

inline int EnvInt(const char* name, int fallback)
{
    const std::string v = Env(name);
    return v.empty() ? fallback : std::atoi(v.c_str());
}

// The n-th entry (from 0) of a comma-separated list; the last entry repeats.
inline int EnvSequence(const char* name, int n, int fallback)
{
    const std::string v = Env(name);
    if (v.empty())
        return fallback;
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const size_t comma = v.find(',', at);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return std::atoi(v.c_str() + at);
}

inline void Log(const std::string& line)
{
    const std::string path = Env("QUARN_FAKE_LOG");
    if (path.empty())
        return;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

inline BOOL Attach(DWORD reason)
{
    // A loader may call the detach of a library whose attach refused; that is no unload.
    static bool attached = false;
    if (reason == DLL_PROCESS_ATTACH) {
        if (EnvInt("QUARN_FAKE_REFUSE_LOAD", 0) != 0)
            return FALSE;
        attached = true;
        Log("load");
    } else if (reason == DLL_PROCESS_DETACH && attached) {
        Log("unload");
    }
    return TRUE;
}

}  // namespace fake
