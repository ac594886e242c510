// Prints, for one 600 dpi colour letter page (8.5 x 11 in) scanned through QUARNLLD.DLL from the
// unpaced simulated scanner:
//   the scanning process's CPU time for the page (user + kernel);
//   the page's wall time through the library (the front end's whole Scan: settings, start, reads,
//   end, eject) against a raw scan read of the same page: the same settings and start through the
//   library with spooling off, then the bench's own loop on its own device-file handle with the
//   fewest requests a buffer takes (three count reads, each with its select, then the data-port
//   select and a header and bulk read per 0xF000 bytes), then the library's end and eject
//   (target: within 1.2 x);
//   a raw bulk read of the same number of bytes from chip RAM, which has neither the per-buffer
//   protocol nor the simulated sensor behind it: a floor, not a like-for-like baseline;
//   the device requests of each (the simulator's transfer log);
//   the process's private memory before the library is loaded, after the scanner is open and at
//   its peak, against the page's size (target: peak below page + 16 MiB);
//   for a 300 dpi colour letter page, the host's CPU time and the device requests per page from the
//   paced simulator (real device time) against the unpaced run of the same page: the cost of
//   waiting for a slow device (no target).
// The library's page comes first, so its peak is not the raw read's; the chip-RAM read runs after
// the library has closed the scanner, on the same device file.
#include <windows.h>
#include <psapi.h>
#include <winioctl.h>
#include <usbscan.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "bench/BenchSupport.h"
#include "core/port/DevicePortUsbscan.h"
#include "sim/control/SimControl.h"
#include "tools/scan/ScanSession.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint32_t kChunk = 0xF000;

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto s = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return s(kernel) + s(user);
}

PROCESS_MEMORY_COUNTERS Memory()
{
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return memory;
}

// The simulator's transfer counts since its last `log reset`.
struct Requests {
    long writes = 0, reads = 0, bulk = 0;
    long Total() const { return writes + reads + bulk; }
};

Requests TakeLog()
{
    std::string reply;
    Requests r;
    if (quarnsim::SimCommand("log", &reply)) {
        r.writes = std::atol(quarnsim::SimField(reply, "register-writes").c_str());
        r.reads = std::atol(quarnsim::SimField(reply, "register-reads").c_str());
        r.bulk = std::atol(quarnsim::SimField(reply, "bulk-reads").c_str());
    }
    quarnsim::SimCommand("log reset");
    return r;
}

std::string Describe(const Requests& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "%ld requests (%ld register writes, %ld register reads, %ld bulk reads)",
                  r.Total(), r.writes, r.reads, r.bulk);
    return text;
}

// The bench's own handle on the scanner's device file, with the port lock the library's
// transfers are serialised by.
class RawDevice {
public:
    bool Open()
    {
        int32_t index = 0;
        const std::vector<DeviceID> table = {{0x4F3D, 0x7C2A, L"Mirovant Corporation", L"Quarn"}};
        if (!usb_.Open(table, &index))
            return false;
        h_ = CreateFileA(usb_.DeviceName().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ov_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return h_ != INVALID_HANDLE_VALUE && ov_.hEvent != nullptr;
    }
    ~RawDevice()
    {
        if (ov_.hEvent)
            CloseHandle(ov_.hEvent);
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }

    bool Lock() { return usb_.Lock(); }
    void Unlock() { usb_.Unlock(); }

    bool Select(uint8_t reg)
    {
        IO_BLOCK block = {0x83, 1, &reg, 0};
        DWORD n = 0;
        return bench::RawTransfer(h_, ov_, IOCTL_WRITE_REGISTERS, &block, sizeof block, nullptr, 0, &n);
    }
    bool ReadSelected(uint8_t* value)
    {
        IO_BLOCK block = {0x84, 1, value, 0};
        DWORD n = 0;
        return bench::RawTransfer(h_, ov_, IOCTL_READ_REGISTERS, &block, sizeof block, value, 1, &n) && n == 1;
    }
    // One announced chunk of at most 0xF000 bytes from the selected data port.
    bool ReadChunk(uint8_t* buffer, uint32_t length)
    {
        uint8_t header[8] = {0, 0, 0x82, 0, 0, 0, 0, 0};
        std::memcpy(header + 4, &length, 4);
        IO_BLOCK block = {0x82, 8, header, 0};
        DWORD n = 0;
        return bench::RawTransfer(h_, ov_, IOCTL_WRITE_REGISTERS, &block, sizeof block, nullptr, 0, &n) &&
               bench::RawTransfer(h_, ov_, 0, nullptr, 0, buffer, length, &n) && n == length;
    }

private:
    DevicePortUsbscan usb_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
    OVERLAPPED ov_{};
};

// Seconds for `total` bytes of chip RAM read in announced 0xF000-byte chunks; negative on failure.
double RawRamRead(uint64_t total)
{
    RawDevice device;
    if (!device.Open() || !device.Lock())
        return -1;
    std::vector<uint8_t> buffer(kChunk);
    bool ok = device.Select(0x45);
    const double start = bench::Seconds();
    uint64_t got = 0;
    while (ok && got < total) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, total - got));
        ok = device.ReadChunk(buffer.data(), want);
        got += want;
    }
    const double elapsed = bench::Seconds() - start;
    device.Unlock();
    return ok ? elapsed : -1;
}

bool SetBool(ScanSession& s, int id, bool on)
{
    SIProperty p = {};
    p.id = int16_t(id);
    p.container = SI_CONTAINER_SINGLE;
    p.type = SI_TYPE_BOOL;
    p.access = SI_ACCESS_READ_WRITE;
    const int32_t value = on ? 1 : 0;
    std::memcpy(&p.slots[0], &value, sizeof value);
    return s.SI_SetProperty(&p) == SI_OK;
}

void SetUp(ScanRequest* request)
{
    request->dpi = 600;
    request->mode = ScanMode::Color;
    request->left = (8.64 - 8.5) / 2;  // the sheet's edges on the centred sensor line
    request->width = 8.5;
    request->length = 11.0;
}

// The request's settings as the front end makes them, with spooling on or off; the page's lines
// and line bytes.
bool Settings(ScanSession& s, const ScanRequest& request, bool spool, int32_t* length, int32_t* stride)
{
    const int dpi = request.dpi;
    *length = int32_t(std::lround(request.length * dpi));
    return s.SetInt(SI_PROP_COLOR_MODE, int32_t(request.mode)) && s.SetInt(SI_PROP_X_RESOLUTION, dpi) &&
           s.SetInt(SI_PROP_Y_RESOLUTION, dpi) && s.SetInt(SI_PROP_X_OFFSET, int32_t(std::lround(request.left * dpi))) &&
           s.SetInt(SI_PROP_Y_OFFSET, int32_t(std::lround(request.top * dpi))) &&
           s.SetInt(SI_PROP_SCAN_WIDTH, int32_t(std::lround(request.width * dpi))) &&
           s.SetInt(SI_PROP_SCAN_LENGTH, *length) && SetBool(s, SI_PROP_SPOOLER_ENABLE, spool) &&
           s.GetInt(SI_PROP_WIDTH_IN_BYTES, stride) && *stride > 0;
}

struct RawScan {
    double wall = 0, read = 0, cpu = 0;
    uint64_t bytes = 0;
    long buffers = 0, empty = 0;
    Requests start, reading, end;
    std::string error;
};

// The request's page through the library's start, end and eject, read in between by the bench's
// own loop. The front end's steps around it are the same: settings, a page buffer, start.
bool ScanRaw(ScanSession& s, const ScanRequest& request, RawScan* out)
{
    RawDevice device;
    if (!device.Open()) {
        out->error = "cannot open the device file";
        return false;
    }
    TakeLog();
    const double cpu0 = CpuSeconds();
    const double wall0 = bench::Seconds();
    int32_t length = 0, stride = 0;
    if (!Settings(s, request, false, &length, &stride)) {
        out->error = "settings: " + s.Error();
        return false;
    }
    const uint64_t total = uint64_t(length) * uint64_t(stride);
    std::vector<uint8_t> page(total);
    if (s.SI_StartScan() != SI_OK) {
        out->error = "SI_StartScan failed";
        s.SI_FeedPaperOut();
        return false;
    }
    out->start = TakeLog();
    const double read0 = bench::Seconds();
    bool ok = true;
    uint64_t got = 0;
    DWORD stalledSince = 0;
    while (ok && got < total) {
        if (!device.Lock()) {
            ok = false;
            break;
        }
        uint8_t count[3] = {};
        for (int i = 0; i < 3 && ok; ++i)
            ok = device.Select(uint8_t(0x42 + i)) && device.ReadSelected(&count[i]);
        const uint64_t buffered = 2 * (uint64_t(count[0] & 0x0F) << 16 | uint64_t(count[1]) << 8 | count[2]);
        const uint64_t want = std::min(buffered, total - got);
        if (ok && want > 0) {
            ok = device.Select(0x45);
            for (uint64_t done = 0; ok && done < want; done += kChunk)
                ok = device.ReadChunk(page.data() + got + done, uint32_t(std::min<uint64_t>(kChunk, want - done)));
            got += want;
            ++out->buffers;
            stalledSince = 0;
        }
        device.Unlock();
        if (ok && want == 0) {
            ++out->empty;
            if (stalledSince == 0)
                stalledSince = GetTickCount();
            else if (GetTickCount() - stalledSince > 20000)
                ok = false;
        }
    }
    out->read = bench::Seconds() - read0;
    out->bytes = got;
    out->reading = TakeLog();
    const int32_t ended = s.SI_EndScan();
    const int32_t ejected = s.SI_FeedPaperOut();
    out->wall = bench::Seconds() - wall0;
    out->cpu = CpuSeconds() - cpu0;
    out->end = TakeLog();
    SetBool(s, SI_PROP_SPOOLER_ENABLE, true);
    if (!ok)
        out->error = "the raw read stopped after " + std::to_string(got) + " of " + std::to_string(total) + " bytes";
    else if (ended != SI_OK || ejected != SI_OK)
        out->error = "SI_EndScan " + std::to_string(ended) + ", SI_FeedPaperOut " + std::to_string(ejected);
    return out->error.empty();
}

// What a loaded module's image costs the process: Wine copies an image into private memory when
// its sections do not start on page boundaries in the file (a 512-byte file alignment), and a
// build with debug information carries its debug sections in the image.
struct ImageCost {
    double mib = 0, debugMib = 0;
    bool copied = false;
};

ImageCost ImageOf(HMODULE module)
{
    ImageCost cost;
    if (module == nullptr)
        return cost;
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    cost.mib = nt->OptionalHeader.SizeOfImage / kMiB;
    cost.copied = nt->OptionalHeader.FileAlignment % 4096 != 0;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        // Debug sections have long names (an offset into the string table, "/4") and may be discarded.
        if ((section->Characteristics & IMAGE_SCN_MEM_DISCARDABLE) && section->Name[0] == '/')
            cost.debugMib += section->Misc.VirtualSize / kMiB;
    return cost;
}

std::string Describe(const char* what, const ImageCost& image)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s image %.1f MiB (%.1f of it debug sections), %s", what, image.mib,
                  image.debugMib, image.copied ? "copied into private memory" : "mapped from its file");
    return text;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One 300 dpi colour letter page through the library, unpaced then paced.
bool PacedAgainstUnpaced(ScanSession& session)
{
    ScanRequest request;
    request.dpi = 300;
    request.mode = ScanMode::Color;
    request.length = 11.0;
    double cpu[2] = {}, wall[2] = {};
    Requests requests[2];
    for (int paced = 0; paced < 2; ++paced) {
        std::string reply;
        if (!quarnsim::SimCommand(paced ? "pace on" : "pace off", &reply) ||
            !quarnsim::SimCommand("insert chart", &reply)) {
            std::printf("scan_bench: %s\n", reply.c_str());
            return false;
        }
        ScanImage image;
        TakeLog();
        const double cpu0 = CpuSeconds(), wall0 = bench::Seconds();
        const bool ok = session.Scan(request, &image);
        cpu[paced] = CpuSeconds() - cpu0;
        wall[paced] = bench::Seconds() - wall0;
        requests[paced] = TakeLog();
        if (!ok) {
            std::printf("scan_bench: %s page: %s\n", paced ? "paced" : "unpaced", session.Error().c_str());
            quarnsim::SimCommand("pace off");
            return false;
        }
    }
    quarnsim::SimCommand("pace off");
    std::printf("300 dpi colour page, paced against unpaced: cpu time %.3f s against %.3f s (ratio %.2f), wall time "
                "%.2f s against %.2f s\n",
                cpu[1], cpu[0], cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0, wall[1], wall[0]);
    std::printf("  paced: %s\n  unpaced: %s (ratio %.2f)\n", Describe(requests[1]).c_str(),
                Describe(requests[0]).c_str(),
                requests[0].Total() > 0 ? double(requests[1].Total()) / double(requests[0].Total()) : 0.0);
    return true;
}

}  // namespace

// scan_bench [ROUNDS]: ROUNDS pairs of a library page and a raw scan read, in turn (default 3).
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const PROCESS_MEMORY_COUNTERS bare = Memory();
    std::string reply;
    if (!quarnsim::SimCommand("reset", &reply) || !quarnsim::SimCommand("insert chart", &reply)) {
        std::printf("scan_bench: the simulated scanner is not running (scripts/sim start): %s\n", reply.c_str());
        return 1;
    }
    ScanSession session;
    const bool loaded = session.Load();
    const PROCESS_MEMORY_COUNTERS withLibrary = Memory();
    if (!loaded || !session.Open()) {
        std::printf("scan_bench: %s\n", session.Error().c_str());
        return 1;
    }
    const PROCESS_MEMORY_COUNTERS opened = Memory();
    ScanRequest request;
    SetUp(&request);

    uint64_t bytes = 0;
    Requests library;
    RawScan raw;
    PROCESS_MEMORY_COUNTERS peak{};
    std::vector<double> walls, cpus, raws, rawCpus, ratios;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0 && !quarnsim::SimCommand("insert chart", &reply)) {
            std::printf("scan_bench: inserting the sheet: %s\n", reply.c_str());
            return 1;
        }
        double wall = 0;
        {
            ScanImage image;
            TakeLog();
            const double cpu0 = CpuSeconds();
            const double wall0 = bench::Seconds();
            const bool ok = session.Scan(request, &image);
            wall = bench::Seconds() - wall0;
            cpus.push_back(CpuSeconds() - cpu0);
            library = TakeLog();
            // The first page's peak: no raw read has run yet.
            if (round == 0)
                peak = Memory();
            if (!ok) {
                std::printf("scan_bench: %s\n", session.Error().c_str());
                quarnsim::SimCommand("reset");
                return 1;
            }
            bytes = uint64_t(image.height) * image.stride;
        }
        raw = RawScan();
        if (!quarnsim::SimCommand("insert chart", &reply) || !ScanRaw(session, request, &raw)) {
            std::printf("scan_bench: raw scan read: %s\n", raw.error.empty() ? reply.c_str() : raw.error.c_str());
            quarnsim::SimCommand("reset");
            return 1;
        }
        walls.push_back(wall);
        raws.push_back(raw.wall);
        rawCpus.push_back(raw.cpu);
        ratios.push_back(wall / raw.wall);
        std::printf("round %d: library %.3f s, raw scan read %.3f s (its reads %.3f s), ratio %.2f\n", round + 1,
                    wall, raw.wall, raw.read, wall / raw.wall);
    }
    const bool pacedOk = PacedAgainstUnpaced(session);
    session.Close();
    const double ram = RawRamRead(bytes);
    quarnsim::SimCommand("reset");

    const double page = bytes / kMiB;
    const double wall = Median(walls);
    std::printf("page: %.1f MiB (%" PRIu64 " bytes), 600 dpi colour letter; medians of %d rounds\n", page, bytes,
                rounds);
    std::printf("cpu time of the scanning process: %.3f s per page through the library, %.3f s with the raw scan "
                "read\n",
                Median(cpus), Median(rawCpus));
    std::printf("wall time: %.3f s per page through the library; raw scan read %.3f s; ratio %.2f (pairs %.2f to "
                "%.2f; target <= 1.20)\n",
                wall, Median(raws), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (ram > 0)
        std::printf("raw chip-RAM read of the same bytes: %.3f s (library %.1f x): no buffer counts, no sensor "
                    "lines made, no start, end or eject\n",
                    ram, wall / ram);
    const long buffers = library.bulk > 0 ? library.bulk : 1;
    std::printf("requests, library page: %s; %.2f per bulk read\n", Describe(library).c_str(),
                double(library.Total()) / double(buffers));
    const long rawBuffers = raw.reading.bulk > 0 ? raw.reading.bulk : 1;
    const Requests all = {raw.start.writes + raw.reading.writes + raw.end.writes,
                          raw.start.reads + raw.reading.reads + raw.end.reads,
                          raw.start.bulk + raw.reading.bulk + raw.end.bulk};
    std::printf("requests, raw scan read: %s; start %ld, reads %ld (%.2f per bulk read, %ld buffers, %ld found "
                "empty), end and eject %ld\n",
                Describe(all).c_str(), raw.start.Total(), raw.reading.Total(),
                double(raw.reading.Total()) / double(rawBuffers), raw.buffers, raw.empty, raw.end.Total());

    const double base = bare.PagefileUsage / kMiB;
    const double withLib = withLibrary.PagefileUsage / kMiB;
    const double open = opened.PagefileUsage / kMiB;
    const double top = peak.PeakPagefileUsage / kMiB;
    std::printf("memory, private: %.1f MiB before the library is loaded (Wine's own), %.1f MiB with the scanner "
                "open, peak %.1f MiB; page + 16 MiB = %.1f MiB (target: peak below)\n",
                base, open, top, page + 16);
    std::printf("memory beyond Wine's own and the page: %.1f MiB (library loaded %.1f, scanner open %.1f, scan "
                "%.1f); peak working set %.1f MiB\n",
                top - base - page, withLib - base, open - withLib, top - open - page, peak.PeakWorkingSetSize / kMiB);
    std::printf("%s; %s\n", Describe("library", ImageOf(GetModuleHandleA("QUARNLLD.DLL"))).c_str(),
                Describe("bench", ImageOf(GetModuleHandleA(nullptr))).c_str());
    return pacedOk ? 0 : 1;
}
