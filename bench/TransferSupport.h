// What the transfer benchmarks share: the simulator's commands, medians, the process's private
// memory and the driver library's own read of a frame.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"

namespace bench {

// One command to the simulated scanner; a failure is said on stderr under the program's name.
inline bool Sim(const char* program, const std::string& line)
{
    std::string r;
    if (!quarnsim::SimCommand(line, &r)) {
        std::fprintf(stderr, "%s: `%s` failed: %s\n", program, line.c_str(), r.c_str());
        return false;
    }
    return true;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The peak field of the process's counters (Wine reports the current usage there).
inline size_t PeakPrivate()
{
    PROCESS_MEMORY_COUNTERS_EX c = {};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return c.PeakPagefileUsage;
}

// The library's data folder with its trailing backslash, empty when it does not say.
inline std::string DataFolder(const quarn::client::SIFunctions& si)
{
    SIProperty p = {};
    p.id = SI_PROP_DATA_DIRECTORY;
    if (si.SI_GetProperty(&p) != SI_OK || p.slots[0] == 0)
        return std::string();
    std::string folder = reinterpret_cast<const char*>(p.slots[0]);
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The library's own read of the frame its settings hold (SI_StartScan, SI_ReadImageData in 64 KiB
// pieces, SI_EndScan, the eject) into size bytes at data; the bytes read, 0 when the scan did not
// start. beforeEnd, if given, runs after the last piece and before the scan ends.
inline size_t ReadFrame(const quarn::client::SIFunctions& si, uint8_t* data, size_t size, uint32_t bytesPerLine,
                        void (*beforeEnd)() = nullptr)
{
    if (si.SI_StartScan() != SI_OK)
        return 0;
    const uint32_t chunk = std::max<uint32_t>(1, 65536 / bytesPerLine);
    size_t at = 0;
    int32_t result = SI_OK;
    while (result == SI_OK && at + bytesPerLine <= size) {
        const uint32_t lines = std::min<uint32_t>(chunk, uint32_t((size - at) / bytesPerLine));
        int32_t got = 0;
        result = si.SI_ReadImageData(data + at, lines, 0, &got);
        if (result == SI_OK || result == SI_END_OF_PAGE)
            at += size_t(got) * bytesPerLine;
    }
    if (beforeEnd)
        beforeEnd();
    si.SI_EndScan();
    si.SI_FeedPaperOut();
    return at;
}

}  // namespace bench
