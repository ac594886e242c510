// Prints, against the simulated scanner (unpaced), for a colour letter page (8.5 x 11 in) at 300
// and 600 dpi, with the scanner's end-of-page detection off and on (on links the data source's
// page spool): the wall time of a native, a file and a memory transfer through Wine's source
// manager and the data source Quarn.ds, from MSG_ENABLEDS with the interface off to MSG_ENDXFER,
// against the driver library's own page read of the same frame (SI_StartScan, SI_ReadImageData in
// 64 KiB pieces, SI_EndScan, the eject) with the settings the data source left in it; rounds of
// the four in turn, medians and ratios (target: within 1.15); and the process's peak private
// memory against one page plus 24 MiB. The scanner is calibrated for the run through the data
// source's calibrate capability on the simulator's sheet and the prefix's calibration file put
// back afterwards.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TransferSupport.h"
#include "client/binding/SIFunctions.h"
#include "core/api/QuarnProps.h"
#include "sdk/twain/Twain.h"
#include "sim/control/SimControl.h"

namespace {

constexpr TW_UINT16 kCustomDetectEop = 0xBC01;
constexpr TW_UINT16 kCustomCalibrate = 0xBE01;

DSMENTRYPROC g_dsm = nullptr;
TW_IDENTITY g_app{};
TW_IDENTITY g_source{};
HWND g_window = nullptr;

bool Sim(const std::string& line)
{
    return bench::Sim("twain_transfer_bench", line);
}

TW_UINT16 ToSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    return g_dsm(&g_app, &g_source, dg, dat, msg, data);
}

TW_UINT16 Condition()
{
    TW_STATUS s{};
    ToSource(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
}

TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 type, uint32_t item)
{
    TW_CAPABILITY c{cap, TWON_ONEVALUE, GlobalAlloc(GHND, sizeof(TW_ONEVALUE))};
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(c.hContainer));
    one->ItemType = type;
    one->Item = item;
    GlobalUnlock(c.hContainer);
    const TW_UINT16 rc = ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    GlobalFree(c.hContainer);
    return rc;
}

uint32_t Fix(int whole)
{
    TW_FIX32 f{TW_INT16(whole), 0};
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TW_FIX32 Fix32(double x)
{
    const int32_t n = int32_t(x * 65536.0 + 0.5);
    return TW_FIX32{TW_INT16(n >> 16), TW_UINT16(n & 0xFFFF)};
}

// The most the process held at any moment: Wine reports the current usage in the peak field, so
// a thread of the application's samples it through the transfers.
class PeakSampler {
public:
    PeakSampler() : thread_([this] {
                        while (!stop_) {
                            Sample();
                            Sleep(1);
                        }
                    })
    {
    }
    ~PeakSampler()
    {
        stop_ = true;
        thread_.join();
    }
    void Reset() { peak_ = 0; }
    size_t Peak() const { return peak_; }
    void Sample()
    {
        size_t now = bench::PeakPrivate(), seen = peak_;
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }

private:
    std::atomic<size_t> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The source's request after the enable, handed over as an application does.
TW_UINT16 WaitForSource(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TW_EVENT e{&m, MSG_NULL};
            if (ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &e) == TWRC_DSEVENT && e.TWMessage != MSG_NULL)
                return e.TWMessage;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (timeoutMs > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < timeoutMs);
    return MSG_NULL;
}

// What the source asked for after the transfer (its request to close), taken off the queue.
void Drain()
{
    WaitForSource(0);
}

struct Page {
    long width = 0, height = 0;
    size_t stride = 0;
    size_t Bytes() const { return stride * size_t(height); }
};

// One page in the negotiated mechanism, from the enable to the end of the transfer; the bytes
// the application got (the image's rows, headers left out), 0 on failure.
size_t Transfer(TW_UINT16 mech, const std::string& file, Page* page)
{
    TW_USERINTERFACE ui{FALSE, FALSE, g_window};
    TW_UINT16 rc = ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    if (rc != TWRC_SUCCESS) {
        std::printf("enable: %u (condition %u)\n", rc, Condition());
        return 0;
    }
    size_t got = 0;
    if (WaitForSource(30000) == MSG_XFERREADY) {
        TW_IMAGEINFO info{};
        ToSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        page->width = info.ImageWidth;
        page->height = info.ImageLength;
        page->stride = size_t((info.ImageWidth * 3 + 3) & ~3);
        if (mech == TWSX_NATIVE) {
            TW_HANDLE h = nullptr;
            rc = ToSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
            if (rc == TWRC_XFERDONE && h) {
                const SIZE_T size = GlobalSize(h);
                got = size > sizeof(BITMAPINFOHEADER) ? size - sizeof(BITMAPINFOHEADER) : 0;
                GlobalFree(h);
            }
        } else if (mech == TWSX_FILE) {
            TW_SETUPFILEXFER setup{};
            std::strncpy(setup.FileName, file.c_str(), sizeof setup.FileName - 1);
            setup.Format = TWFF_BMP;
            ToSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
            rc = ToSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
            WIN32_FILE_ATTRIBUTE_DATA a{};
            if (rc == TWRC_XFERDONE && GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &a))
                got = size_t(a.nFileSizeLow) - 54;
            DeleteFileA(file.c_str());
        } else {
            // Blocks of the preferred size into one page, as an application keeps the image.
            TW_SETUPMEMXFER setup{};
            ToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
            std::vector<uint8_t> buffer(setup.Preferred);
            std::vector<uint8_t> image(page->Bytes());
            do {
                TW_IMAGEMEMXFER x{};
                x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                x.Memory.Length = TW_UINT32(buffer.size());
                x.Memory.TheMem = buffer.data();
                rc = ToSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
                if ((rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) || got + x.BytesWritten > image.size())
                    break;
                std::memcpy(image.data() + got, buffer.data(), x.BytesWritten);
                got += x.BytesWritten;
            } while (rc == TWRC_SUCCESS);
            if (rc != TWRC_XFERDONE)
                got = 0;
        }
        if (rc != TWRC_XFERDONE)
            std::printf("transfer: %u (condition %u)\n", rc, Condition());
        TW_PENDINGXFERS pending{};
        ToSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }
    Drain();
    TW_USERINTERFACE off{FALSE, FALSE, g_window};
    ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    return got;
}

// The library's own read of the frame the data source's settings left, into one page; the rows'
// bytes read, 0 on failure.
size_t LibraryPage(const quarn::client::SIFunctions& si, const Page& page)
{
    SIProperty p = {};
    p.id = SI_PROP_WIDTH_IN_BYTES;
    if (si.SI_GetProperty(&p) != SI_OK)
        return 0;
    int32_t bytesPerLine = 0;
    std::memcpy(&bytesPerLine, &p.slots[0], sizeof bytesPerLine);
    if (bytesPerLine <= 0)
        return 0;
    std::vector<uint8_t> image(size_t(bytesPerLine) * size_t(page.height));
    const size_t at = bench::ReadFrame(si, image.data(), image.size(), uint32_t(bytesPerLine));
    return at / size_t(bytesPerLine) * page.stride;
}

std::string BinFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *std::strrchr(path, '\\') = '\0';
    return path;
}

// This build's data source where Wine's source manager looks, with its library beside it.
bool InstallDataSource()
{
    const std::string bin = BinFolder();
    CreateDirectoryA("C:\\windows\\twain_32", nullptr);
    return CopyFileA((bin + "\\QUARNLLD.DLL").c_str(), "C:\\windows\\twain_32\\QUARNLLD.DLL", FALSE) &&
           CopyFileA((bin + "\\Quarn.ds").c_str(), "C:\\windows\\twain_32\\sane.ds", FALSE);
}

bool OpenSource()
{
    HMODULE dsm = LoadLibraryA("twain_32.dll");
    g_dsm = dsm ? reinterpret_cast<DSMENTRYPROC>(GetProcAddress(dsm, "DSM_Entry")) : nullptr;
    if (!g_dsm)
        return false;
    g_window = CreateWindowA("STATIC", "twain_transfer_bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_app.Version.MajorNum = 1;
    g_app.ProtocolMajor = 1;
    g_app.ProtocolMinor = 9;
    g_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(g_app.ProductName, "Twain Transfer Bench");
    if (g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &g_window) != TWRC_SUCCESS)
        return false;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        if (std::strcmp(id.ProductName, "Quarn") == 0) {
            g_source = id;
            return g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_source) == TWRC_SUCCESS;
        }
    }
    return false;
}

}  // namespace

// twain_transfer_bench [--dpi N] [--rounds N]: one resolution instead of 300 and 600, rounds other
// than 3.
int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<int> resolutions{300, 600};
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dpi") == 0)
            resolutions = {std::atoi(argv[i + 1])};
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string reply;
    if (quarnsim::SimRun("status", &reply) == quarnsim::SimStatus::NotRunning) {
        std::printf("twain_transfer_bench: the simulated scanner is not running (scripts/sim start)\n");
        return 0;
    }
    if (!Sim("reset") || !Sim("pace off"))
        return 1;
    const size_t bare = bench::PeakPrivate();
    if (!InstallDataSource() || !OpenSource()) {
        std::printf("twain_transfer_bench: the data source did not open through the source manager\n");
        return 1;
    }
    // The source's own library, bound by its path: the same module, the same open scanner.
    char module[MAX_PATH] = {};
    quarn::client::BoundLibrary library;
    quarn::client::SIFunctions si;
    if (!GetModuleFileNameA(GetModuleHandleA("QUARNLLD.DLL"), module, MAX_PATH) ||
        quarn::client::BindSIFunctions(library, module, si) != quarn::client::BoundLibrary::Result::Bound) {
        std::printf("twain_transfer_bench: the source's driver library is not loaded\n");
        return 1;
    }
    const std::string calibration = bench::DataFolder(si) + "Calibration.dat";
    const std::string aside = calibration + ".twain-bench";
    DeleteFileA(aside.c_str());
    const bool saved = CopyFileA(calibration.c_str(), aside.c_str(), FALSE) != 0;

    int status = 0;
    SetOne(CAP_INDICATORS, TWTY_BOOL, 0);
    Sim("insert calibration");
    if (SetOne(kCustomCalibrate, TWTY_BOOL, 1) != TWRC_SUCCESS)
        std::printf("twain_transfer_bench: calibration failed (condition %u)\n", Condition());
    Sim("remove");

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "twain-bench.bmp";
    PeakSampler sampler;
    Sleep(20);
    std::printf("TWAIN transfers against the library's own page read, unpaced, colour letter page, %d rounds; "
                "private memory of the process at its start %.1f MiB, with the source open %.1f MiB\n",
                rounds, double(bare) / 1048576.0, double(sampler.Peak()) / 1048576.0);
    for (const int dpi : resolutions) {
        for (const bool spool : {false, true}) {
            TW_IMAGELAYOUT layout{};
            layout.Frame = {Fix32(0), Fix32(0), Fix32(8.5), Fix32(11)};
            if (SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB) != TWRC_SUCCESS ||
                SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(dpi)) != TWRC_SUCCESS ||
                SetOne(kCustomDetectEop, TWTY_BOOL, spool ? 1 : 0) != TWRC_SUCCESS ||
                ToSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) != TWRC_SUCCESS) {
                std::printf("%d dpi: the negotiation failed (condition %u)\n", dpi, Condition());
                status = 1;
                continue;
            }
            std::vector<double> ms[4];  // native, file, memory, library
            size_t peaks[4] = {};
            const char* names[3] = {"native", "file", "memory"};
            const TW_UINT16 mechs[3] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
            Page page;
            bool ok = true;
            for (int round = 0; round < rounds && ok; ++round) {
                for (int m = 0; m < 3 && ok; ++m) {
                    ok = SetOne(ICAP_XFERMECH, TWTY_UINT16, mechs[m]) == TWRC_SUCCESS && Sim("insert chart");
                    sampler.Reset();
                    const double start = bench::Seconds();
                    const size_t got = ok ? Transfer(mechs[m], file, &page) : 0;
                    ms[m].push_back((bench::Seconds() - start) * 1000);
                    peaks[m] = std::max(peaks[m], sampler.Peak());
                    if (got < page.Bytes() || page.Bytes() == 0) {
                        std::printf("%s transfer: %zu bytes of %zu\n", names[m], got, page.Bytes());
                        ok = false;
                    }
                }
                if (!ok || !Sim("insert chart"))
                    break;
                // The settings the transfers pushed are still the library's.
                sampler.Reset();
                const double start = bench::Seconds();
                const size_t got = LibraryPage(si, page);
                ms[3].push_back((bench::Seconds() - start) * 1000);
                peaks[3] = std::max(peaks[3], sampler.Peak());
                if (got != page.Bytes()) {
                    std::printf("library read: %zu bytes of %zu\n", got, page.Bytes());
                    ok = false;
                }
            }
            if (!ok) {
                status = 1;
                continue;
            }
            const double lib = bench::Median(ms[3]);
            std::printf("%d dpi, end-of-page detection %s (%ld x %ld, %.1f MiB): library %.0f ms", dpi,
                        spool ? "on, page spooled" : "off", page.width, page.height,
                        double(page.Bytes()) / 1048576.0, lib);
            for (int m = 0; m < 3; ++m)
                std::printf("; %s %.0f ms (%.3f x)", names[m], bench::Median(ms[m]), bench::Median(ms[m]) / lib);
            std::printf("; target 1.15 x\n");
            const size_t target = page.Bytes() + (24u << 20);
            std::printf("%d dpi, end-of-page detection %s: peak private memory (the application's page included; one "
                        "page plus 24 MiB is %.1f MiB)",
                        dpi, spool ? "on" : "off", double(target) / 1048576.0);
            for (int m = 0; m < 4; ++m)
                std::printf("; %s %.1f MiB (%.2f x)", m < 3 ? names[m] : "library read", double(peaks[m]) / 1048576.0,
                            double(peaks[m]) / double(target));
            std::printf("\n");
        }
    }
    SetOne(kCustomDetectEop, TWTY_BOOL, 0);
    library.Free();
    g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_source);
    g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &g_window);
    if (saved)
        MoveFileExA(aside.c_str(), calibration.c_str(), MOVEFILE_REPLACE_EXISTING);
    else
        DeleteFileA(calibration.c_str());
    Sim("reset");
    return status;
}
