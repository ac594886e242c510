// Prints, for one 600 dpi colour letter page (8.5 x 11 in) scanned through QUARNLLD.DLL from the
// unpaced simulated scanner:
//   the scanning process's CPU time for the page (user + kernel);
//   the page's wall time against a raw bulk read of the same number of bytes from the device
//   file, announced in 0xF000-byte chunks as the controller's reads are (target: within 1.2 x);
//   the process's peak private memory against the page's size (target: below page + 16 MiB).
// The raw read runs after the library has closed the scanner, on the same device file.
#include <windows.h>
#include <psapi.h>
#include <winioctl.h>
#include <usbscan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/port/DevicePortUsbscan.h"
#include "sim/control/SimControl.h"
#include "tools/scan/ScanSession.h"

namespace {

double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto s = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return s(kernel) + s(user);
}

bool Transfer(HANDLE h, OVERLAPPED& ov, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD* n)
{
    ResetEvent(ov.hEvent);
    const BOOL done = code ? DeviceIoControl(h, code, in, inLength, out, outLength, n, &ov)
                           : ReadFile(h, out, outLength, n, &ov);
    if (done)
        return true;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &ov, n, TRUE);
}

// Seconds for `total` bytes of chip RAM read in announced 0xF000-byte chunks; negative on failure.
double RawRead(uint64_t total)
{
    DevicePortUsbscan usb;
    int32_t index = 0;
    const std::vector<DeviceID> table = {{0x4F3D, 0x7C2A, L"Mirovant Corporation", L"Quarn"}};
    if (!usb.Open(table, &index))
        return -1;
    HANDLE h = CreateFileA(usb.DeviceName().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    constexpr uint32_t kChunk = 0xF000;
    std::vector<uint8_t> buffer(kChunk);
    uint8_t select = 0x45;
    uint8_t header[8] = {0, 0, 0x82, 0, 0, 0, 0, 0};
    IO_BLOCK selectBlock = {0x83, 1, &select, 0};
    IO_BLOCK headerBlock = {0x82, 8, header, 0};
    usb.Lock();
    DWORD n = 0;
    bool ok = Transfer(h, ov, IOCTL_WRITE_REGISTERS, &selectBlock, sizeof selectBlock, nullptr, 0, &n);
    const double start = Seconds();
    uint64_t got = 0;
    while (ok && got < total) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, total - got));
        std::memcpy(header + 4, &want, 4);
        ok = Transfer(h, ov, IOCTL_WRITE_REGISTERS, &headerBlock, sizeof headerBlock, nullptr, 0, &n) &&
             Transfer(h, ov, 0, nullptr, 0, buffer.data(), want, &n) && n > 0;
        got += n;
    }
    const double elapsed = Seconds() - start;
    usb.Unlock();
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    return got >= total ? elapsed : -1;
}

}  // namespace

int main()
{
    std::string reply;
    if (!quarnsim::SimCommand("reset", &reply) || !quarnsim::SimCommand("insert chart", &reply)) {
        std::printf("scan_bench: the simulated scanner is not running (scripts/sim start): %s\n", reply.c_str());
        return 1;
    }
    ScanSession session;
    if (!session.Load() || !session.Open()) {
        std::printf("scan_bench: %s\n", session.Error().c_str());
        return 1;
    }
    ScanRequest request;
    request.dpi = 600;
    request.mode = ScanMode::Color;
    request.left = (8.64 - 8.5) / 2;  // the sheet's edges on the centred sensor line
    request.width = 8.5;
    request.length = 11.0;
    ScanImage image;
    const double cpu0 = CpuSeconds();
    const double wall0 = Seconds();
    const bool ok = session.Scan(request, &image);
    const double wall = Seconds() - wall0;
    const double cpu = CpuSeconds() - cpu0;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    session.Close();
    if (!ok) {
        std::printf("scan_bench: %s\n", session.Error().c_str());
        quarnsim::SimCommand("reset");
        return 1;
    }
    const uint64_t bytes = uint64_t(image.height) * image.stride;
    const double raw = RawRead(bytes);
    quarnsim::SimCommand("reset");
    const double mib = 1024.0 * 1024.0;
    std::printf("page: %d x %d pixels, 600 dpi colour, %.1f MiB\n", image.width, image.height, bytes / mib);
    std::printf("cpu time of the scanning process: %.3f s per page\n", cpu);
    if (raw > 0)
        std::printf("wall time: %.3f s per page; raw bulk read of the same bytes %.3f s; ratio %.2f (target <= 1.20)\n",
                    wall, raw, wall / raw);
    else
        std::printf("wall time: %.3f s per page; raw bulk read failed\n", wall);
    std::printf("peak memory: private %.1f MiB, working set %.1f MiB; page + 16 MiB = %.1f MiB (target: private below)\n",
                memory.PeakPagefileUsage / mib, memory.PeakWorkingSetSize / mib, bytes / mib + 16);
    return 0;
}
