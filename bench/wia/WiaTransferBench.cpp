// Prints, against the simulated scanner (unpaced), for a colour letter page (8.5 x 11 in) at 300
// and 600 dpi: the wall time of a WIA memory transfer (bands through the service's callback into
// one page buffer, as an application keeps it) and of a WIA file transfer (a BMP file), each
// through QUARNWIA.DLL and the service stand-in as the service runs it, against the driver
// library's own page read of the same frame (SI_StartScan, SI_ReadImageData in 64 KiB pieces,
// SI_EndScan) with the settings the transfer pushed, rounds of the three in turn, medians and
// ratios (target: within 1.1); and the host process's peak private memory against one page plus
// 16 MiB. The scanner is calibrated for the run on the simulator's sheet and the prefix's
// calibration file put back afterwards.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TransferSupport.h"
#include "client/binding/SIFunctions.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"
#include "tools/wiahost/HostSession.h"

namespace {

constexpr int kRounds = 3;

void Sample();

bool Sim(const std::string& line)
{
    return bench::Sim("wia_transfer_bench", line);
}

// The bands into one page, as an application keeps the image.
class PageSink : public WiaSvcTransferSink {
public:
    explicit PageSink(size_t size) : page(size) {}
    std::vector<BYTE> page;
    size_t bytes = 0;
    HRESULT STDMETHODCALLTYPE OnTransfer(LONG message, LONG, LONG, LONG offset, LONG length, const BYTE* data,
                                         LONG) override
    {
        Sample();
        if (message != IT_MSG_DATA)
            return S_OK;
        if (offset < 0 || length < 0 || size_t(offset) + size_t(length) > page.size())
            return E_INVALIDARG;
        std::memcpy(page.data() + offset, data, size_t(length));
        bytes += size_t(length);
        return S_OK;
    }
};

HRESULT Write(BYTE* item, PROPID id, LONG value)
{
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    LONG devErr = 0;
    return WiaSvcWriteProperties(item, 1, &spec, &v, &devErr);
}

// The most the process held at any sample: Wine reports the current usage in the peak field, so
// the transfers sample it at every band.
size_t g_peak = 0;
void Sample()
{
    g_peak = std::max(g_peak, bench::PeakPrivate());
}

// The library's own read of the frame the transfer's settings left; the bytes read, 0 on failure.
size_t LibraryPage(const quarn::client::SIFunctions& si, std::vector<BYTE>& page, uint32_t bytesPerLine)
{
    return bench::ReadFrame(si, page.data(), page.size(), bytesPerLine, Sample);
}

}  // namespace

int main()
{
    std::string reply;
    if (quarnsim::SimRun("status", &reply) == quarnsim::SimStatus::NotRunning) {
        std::printf("wia_transfer_bench: the simulated scanner is not running (scripts/sim start)\n");
        return 0;
    }
    if (!Sim("reset") || !Sim("pace off"))
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FILE* quiet = std::fopen("NUL", "w");
    int status = 0;
    {
        wiahost::HostSession host(quiet != nullptr ? quiet : stderr);
        wiahost::DeviceSetup setup;
        BYTE* feeder = nullptr;
        if (FAILED(host.Load(setup)) || FAILED(host.Initialize()) || host.InitializeWia() != S_OK ||
            WiaSvcGetChildItem(host.RootContext(), 0, &feeder) != S_OK) {
            std::printf("wia_transfer_bench: the minidriver's session did not start\n");
            return 1;
        }
        quarn::client::BoundLibrary library;
        quarn::client::SIFunctions si;
        if (quarn::client::BindSIFunctions(library, "QUARNLLD.DLL", si) != quarn::client::BoundLibrary::Result::Bound)
            return 1;
        const std::string calibration = bench::DataFolder(si) + "Calibration.dat";
        const std::string aside = calibration + ".wia-bench";
        DeleteFileA(aside.c_str());
        const bool saved = CopyFileA(calibration.c_str(), aside.c_str(), FALSE) != 0;
        Sim("insert calibration");
        const HRESULT calibrated = host.Usd()->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr);
        Sim("remove");
        if (FAILED(calibrated))
            std::printf("wia_transfer_bench: calibration failed (0x%08lX)\n", calibrated);

        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::wstring file = std::wstring(temp) + L"wia-bench.bmp";
        std::printf("WIA transfer against the library's own page read, unpaced, colour letter page, %d rounds\n",
                    kRounds);
        for (const LONG dpi : {300L, 600L}) {
            const LONG width = dpi * 85 / 10, length = dpi * 11;
            const size_t stride = size_t((width * 3 + 3) & ~3);
            const size_t pageBytes = stride * size_t(length);
            std::vector<double> memoryMs, fileMs, libraryMs;
            bool ok = true;
            g_peak = 0;
            for (int round = 0; round < kRounds && ok; ++round) {
                // Memory bands into one page.
                ok = SUCCEEDED(Write(feeder, WIA_IPA_TYMED, TYMED_CALLBACK)) &&
                     SUCCEEDED(Write(feeder, WIA_IPA_DATATYPE, WIA_DATA_COLOR)) &&
                     SUCCEEDED(Write(feeder, WIA_IPS_XRES, dpi)) && SUCCEEDED(Write(feeder, WIA_IPS_XPOS, 0)) &&
                     SUCCEEDED(Write(feeder, WIA_IPS_YPOS, 0)) && SUCCEEDED(Write(feeder, WIA_IPS_XEXTENT, width)) &&
                     SUCCEEDED(Write(feeder, WIA_IPS_YEXTENT, length));
                if (!ok)
                    break;
                {
                    PageSink sink(40 + pageBytes);
                    WiaSvcTransfer t = {};
                    t.sink = &sink;
                    Sim("insert chart");
                    const double start = bench::Seconds();
                    const HRESULT hr = WiaSvcAcquire(feeder, &t);
                    memoryMs.push_back((bench::Seconds() - start) * 1000);
                    ok = hr == S_OK && sink.bytes == 40 + pageBytes;
                    if (!ok)
                        std::printf("memory transfer: 0x%08lX, %zu bytes\n", hr, sink.bytes);
                }
                // The library's own read of the same frame, with the settings just pushed.
                {
                    std::vector<BYTE> page(pageBytes);
                    Sim("insert chart");
                    const double start = bench::Seconds();
                    const size_t got = LibraryPage(si, page, uint32_t(width * 3));
                    libraryMs.push_back((bench::Seconds() - start) * 1000);
                    ok = ok && got == size_t(width) * 3 * size_t(length);
                    if (got != size_t(width) * 3 * size_t(length))
                        std::printf("library read: %zu bytes\n", got);
                }
                // A BMP file.
                ok = ok && SUCCEEDED(Write(feeder, WIA_IPA_TYMED, TYMED_FILE));
                if (ok) {
                    PageSink progress(0);  // samples only: a file transfer's progress carries no data
                    WiaSvcTransfer t = {};
                    t.fileName = file.c_str();
                    t.sink = &progress;
                    Sim("insert chart");
                    const double start = bench::Seconds();
                    const HRESULT hr = WiaSvcAcquire(feeder, &t);
                    fileMs.push_back((bench::Seconds() - start) * 1000);
                    ok = hr == S_OK && size_t(t.fileBytes) == 54 + pageBytes;
                    if (!ok)
                        std::printf("file transfer: 0x%08lX, %ld bytes\n", hr, t.fileBytes);
                    DeleteFileW(file.c_str());
                }
            }
            if (!ok) {
                status = 1;
                continue;
            }
            const double lib = bench::Median(libraryMs), mem = bench::Median(memoryMs), fil = bench::Median(fileMs);
            std::printf("%ld dpi (%ld x %ld, %.1f MiB): library %.0f ms; WIA memory %.0f ms (%.3f x); WIA file %.0f ms "
                        "(%.3f x); target 1.1 x\n",
                        dpi, width, length, double(pageBytes) / 1048576.0, lib, mem, mem / lib, fil, fil / lib);
            const size_t target = pageBytes + (16u << 20);
            std::printf("%ld dpi: peak private memory %.1f MiB (the application's page buffer included), one page plus "
                        "16 MiB %.1f MiB (%.2f x)\n",
                        dpi, double(g_peak) / 1048576.0, double(target) / 1048576.0, double(g_peak) / double(target));
        }
        if (saved)
            MoveFileExA(aside.c_str(), calibration.c_str(), MOVEFILE_REPLACE_EXISTING);
        else
            DeleteFileA(calibration.c_str());
        library.Free();
        host.Teardown();
    }
    if (quiet != nullptr)
        std::fclose(quiet);
    Sim("reset");
    CoUninitialize();
    return status;
}
