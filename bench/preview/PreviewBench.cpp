// Prints, for the preview scan of a letter page (the whole 8.64 in scanner width, 75 dpi colour)
// from the unpaced simulated scanner:
//   the preview's time from the button to the drawn image, as the main page runs it: scanner
//   ready, the pipeline started with the preview's settings, the page written by ScanToBmpFile
//   into a temporary file, the pipeline stopped, the file moved to the preview's name, then the
//   preview window's reload (LoadPreview, tone table, StretchDIBits) and its paint;
//   the same split into scan-to-file and load-and-draw;
//   against the driver library's own read of the same frame: QUARNLLD.DLL's IO_StartScanPage,
//   IO_GetImageBlock in blocks of the same size, IO_EndScanPage (target: within 1.2 x); and the
//   same read followed by IO_FeedPage, the sheet fed out as the pipeline's end of page does
//   before the preview file is whole.
// Each figure is the median of five pages; the library's reads and the previews alternate.
// Run with the simulator started (scripts/sim start) on a display:
//   cmake/run-with-display build/x86/bin/bench_preview.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/api/QuarnIO.h"
#include "sim/control/SimControl.h"
#include "twain/ds/ImageStream.h"
#include "twain/ds/LibraryScannerLink.h"
#include "twain/ds/ScanPipeline.h"
#include "twain/ds/SessionUi.h"
#include "twain/framework/Window.h"
#include "twain/sheet/PreviewWnd.h"

using namespace quarn::twain;

namespace {

const int kPages = 5;

class BenchPreview : public CPreviewWnd {
public:
    using CPreviewWnd::CPreviewWnd;
    std::string file;

protected:
    std::string PreviewFile() const override { return file; }
};

int Nearest(const std::vector<int32_t>& dpis, int want)
{
    int best = want, distance = 1 << 30;
    for (int32_t d : dpis) {
        if (std::abs(d - want) < distance) {
            distance = std::abs(d - want);
            best = d;
        }
    }
    return best;
}

// The main page's preview settings: colour, about 75 dpi, plain tone, the whole width, the
// current frame's bottom (a letter page here).
ScanSettings PreviewSettings(int dpi)
{
    ScanSettings s = {};
    s.mode = 4;
    s.dpi = int16_t(dpi);
    s.gammaCode = 10;
    s.highlight = 255;
    s.right = 864;
    s.bottom = 1100;
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct IoTable {
    IO_OpenInterface_fn open = nullptr;
    IO_CloseInterface_fn close = nullptr;
    IO_StartScan_fn ready = nullptr;
    IO_StartScanPage_fn start = nullptr;
    IO_GetImageBlock_fn block = nullptr;
    IO_EndScanPage_fn end = nullptr;
    IO_FeedPage_fn feed = nullptr;
    bool Bind(HMODULE m)
    {
        open = reinterpret_cast<IO_OpenInterface_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_OpenInterface")));
        close = reinterpret_cast<IO_CloseInterface_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_CloseInterface")));
        ready = reinterpret_cast<IO_StartScan_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_StartScan")));
        start = reinterpret_cast<IO_StartScanPage_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_StartScanPage")));
        block = reinterpret_cast<IO_GetImageBlock_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_GetImageBlock")));
        end = reinterpret_cast<IO_EndScanPage_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_EndScanPage")));
        feed = reinterpret_cast<IO_FeedPage_fn>(reinterpret_cast<void*>(GetProcAddress(m, "IO_FeedPage")));
        return open && close && ready && start && block && end && feed;
    }
};

// The library's own read of the frame the pipeline asks for; seconds, negative on failure.
double LibraryRead(IoTable& io, const ScanSettings& preview, int linesPerBlock, long* bytes, double* feed)
{
    // As the pipeline hands the settings on: gamma as its code, rows top first.
    ScanSettings s = preview;
    s.gammaCode = int16_t(s.gammaCode - 8);
    s.lineOrder = 1;
    const double t0 = bench::Seconds();
    if (io.ready() == 0) return -1;
    int32_t width = 0, length = 0;
    if (io.start(&s, &width, &length) != 1 || length <= 0) return -1;
    int32_t got = 0;
    // The row bytes are not returned: a colour row is 3 bytes a pixel, padded as the pipeline's.
    const size_t stride = size_t(width) * 3 + 16;
    std::vector<uint8_t> buffer(stride * size_t(linesPerBlock));
    while (got < length) {
        int16_t eop = 0;
        const int16_t n = io.block(buffer.data(), int16_t(std::min(linesPerBlock, length - got)), &eop, 0, 0);
        if (n <= 0) return -1;
        got += n;
    }
    io.end();
    const double t1 = bench::Seconds();
    *bytes = long(got) * width * 3;
    // The sheet out, as the pipeline's end of page does it.
    io.feed();
    *feed = bench::Seconds() - t1;
    return t1 - t0;
}

}  // namespace

int main()
{
    std::string reply;
    if (!quarnsim::SimCommand("reset")) {
        std::fprintf(stderr, "bench_preview: the simulated scanner is not running (scripts/sim start)\n");
        return 1;
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = temp;
    const std::string previewPath = folder + "QUARN-bench.bmp";
    DeleteFileA(previewPath.c_str());

    // The preview on the screen at the main page's size.
    CWindow parent;
    const RECT frame = {0, 0, 260, 360};
    if (!parent.Create(WS_EX_TOOLWINDOW, "bench", WS_POPUP | WS_VISIBLE, frame, nullptr, 0)) {
        std::fprintf(stderr, "bench_preview: no window (run it on a display)\n");
        return 1;
    }
    ScanSettings current = PreviewSettings(300);
    BenchPreview preview(&current);
    preview.file = previewPath;
    preview.CreatePreview(parent, {10, 10, 200, 328});
    preview.UpdateLayout();
    preview.SetMode(1);
    UpdateWindow(preview);

    LibraryScannerLink link(nullptr);
    WindowlessUi ui;
    if (link.Load() != ScannerLink::LoadResult::Loaded) {
        std::fprintf(stderr, "bench_preview: QUARNLLD.DLL does not load\n");
        return 1;
    }
    std::vector<int32_t> dpis;
    link.GetResolutionList(dpis);
    const int dpi = Nearest(dpis, 75);
    const ScanSettings previewSettings = PreviewSettings(dpi);
    // The library's own exports in the same module.
    IoTable io;
    if (!io.Bind(GetModuleHandleA("QUARNLLD.dll"))) {
        std::fprintf(stderr, "bench_preview: the library's IO_ functions are missing\n");
        return 1;
    }
    ScanPipeline pipeline(link, ui);
    const int block = std::max(2, std::min(128 * 1024 / (previewSettings.right * dpi / 100 * 3), dpi / 2));

    std::vector<double> whole, toFile, draw, library, libraryFeed;
    long libraryBytes = 0;
    int width = 0, height = 0;
    for (int page = 0; page < kPages; ++page) {
        // The library's read.
        quarnsim::SimCommand("insert chart");
        if (io.open("Quarn") != 0) {
            std::fprintf(stderr, "bench_preview: IO_OpenInterface failed\n");
            return 1;
        }
        double feed = 0;
        const double lib = LibraryRead(io, previewSettings, block, &libraryBytes, &feed);
        io.close();
        if (lib < 0) {
            std::fprintf(stderr, "bench_preview: the library's read failed\n");
            return 1;
        }
        library.push_back(lib);
        libraryFeed.push_back(lib + feed);

        // The preview, from the button on.
        quarnsim::SimCommand("insert chart");
        if (link.OpenInterface("Quarn") != 0) {
            std::fprintf(stderr, "bench_preview: the link does not open the scanner\n");
            return 1;
        }
        DeleteFileA(previewPath.c_str());
        const double t0 = bench::Seconds();
        std::string tempFile;
        int result = -1;
        if (link.StartScan() != 0 && MakeTempFileName("PRV", folder.c_str(), tempFile) &&
            pipeline.Start(&previewSettings, false, nullptr) == 0) {
            pipeline.BeginPage(0);
            width = pipeline.GetWidth(0);
            height = pipeline.GetHeight(0);
            result = ScanToBmpFile(pipeline, tempFile.c_str());
            pipeline.EndPage();
            pipeline.Stop();
        }
        if (result != 0 || !MoveFileA(tempFile.c_str(), previewPath.c_str())) {
            std::fprintf(stderr, "bench_preview: the preview scan failed (%d)\n", result);
            DeleteFileA(tempFile.c_str());
            return 1;
        }
        const double t1 = bench::Seconds();
        preview.Refresh(CPreviewWnd::kPreviewFile);
        UpdateWindow(preview);
        GdiFlush();
        const double t2 = bench::Seconds();
        link.CloseInterface();
        if (!preview.ImageLoaded()) {
            std::fprintf(stderr, "bench_preview: the preview did not load its file\n");
            return 1;
        }
        whole.push_back(t2 - t0);
        toFile.push_back(t1 - t0);
        draw.push_back(t2 - t1);
    }
    link.Unload();
    DeleteFileA(previewPath.c_str());
    quarnsim::SimCommand("reset");

    const double lib = Median(library), all = Median(whole);
    std::printf("preview page: %d x %d pixels at %d dpi colour (8.64 x 11 in), %d pages each, medians\n", width,
                height, dpi, kPages);
    std::printf("library's own read of the frame (IO_StartScanPage .. IO_EndScanPage): %.1f ms (%ld bytes)\n",
                lib * 1000, libraryBytes);
    std::printf("  the same with the sheet fed out after it (IO_FeedPage):          %.1f ms\n",
                Median(libraryFeed) * 1000);
    std::printf("preview, button to drawn image:                                  %.1f ms\n", all * 1000);
    std::printf("  scan to the preview file (ready, pipeline, ScanToBmpFile, move): %.1f ms\n", Median(toFile) * 1000);
    std::printf("  load and draw (LoadPreview, tone table, StretchDIBits, paint):   %.1f ms\n", Median(draw) * 1000);
    std::printf("preview / library read: %.3f x (target: within 1.2 x)\n", lib > 0 ? all / lib : 0.0);
    const double fed = Median(libraryFeed);
    std::printf("preview / library read with the sheet fed out: %.3f x\n", fed > 0 ? all / fed : 0.0);
    return 0;
}
