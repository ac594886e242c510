// Throughput of PlanarToChunky and DuplexSplitter on a 600 dpi colour letter page (5100 x 6600
// pixels, 8 bits per sample) against memcpy of the same bytes in the same run, and the
// cost of one SI_GetProperty / SI_SetProperty call through the pipeline.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/DuplexSplitter.h"
#include "core/pipeline/PlanarToChunky.h"
#include "core/property/Property.h"
#include "tests/core/ScannerFake.h"

namespace {

constexpr int32_t kWidth = 5100;
constexpr int32_t kHeight = 6600;
constexpr uint32_t kBand = 64;  // lines per read, as a front end reads bands
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Hands out lines of a page held in memory, copying them as any source into the reader's buffer.
class PageSource : public ImageSource {
public:
    PageSource(const std::vector<uint8_t>& page, int32_t lineBytes)
        : page_(page),
          width_(SI_PROP_SCAN_WIDTH, SI_ACCESS_READ_ONLY, kWidth),
          bytes_(SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, lineBytes),
          mode_(SI_PROP_COLOR_MODE, SI_ACCESS_READ_ONLY, 2),
          chunky_(SI_PROP_CHUNKY, SI_ACCESS_READ_ONLY, 0),
          duplex_(SI_PROP_DUPLEX_ENABLED, SI_ACCESS_READ_ONLY, 1),
          lineBytes_(lineBytes)
    {
        AddProperty(&width_);
        AddProperty(&bytes_);
        AddProperty(&mode_);
        AddProperty(&chunky_);
        AddProperty(&duplex_);
    }
    ~PageSource() { RemoveProperties(); }

    bool Start() override
    {
        next_ = 0;
        return true;
    }
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead) override
    {
        const int32_t n = std::min<int32_t>(static_cast<int32_t>(lines), kHeight - next_);
        *linesRead = n;
        if (n <= 0)
            return SI_END_OF_PAGE;
        std::memcpy(buffer, page_.data() + static_cast<size_t>(next_) * lineBytes_, static_cast<size_t>(n) * lineBytes_);
        next_ += n;
        return SI_OK;
    }
    void End() override {}

private:
    const std::vector<uint8_t>& page_;
    SingleInt width_, bytes_, mode_, chunky_, duplex_;
    int32_t lineBytes_;
    int32_t next_ = 0;
};

// Reads the whole page through a stage in bands; seconds of the best run.
double ReadPage(ImageSource& stage, std::vector<uint8_t>& out, int32_t lineBytes)
{
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point t0 = Clock::now();
        if (!stage.Start())
            return -1;
        uint8_t* at = out.data();
        int32_t total = 0;
        for (;;) {
            int32_t got = 0;
            const int32_t r = stage.Read(at, kBand, 0, &got);
            if (r != SI_OK)
                break;
            at += static_cast<size_t>(got) * lineBytes;
            total += got;
        }
        stage.End();
        best = std::min(best, Seconds(Clock::now() - t0));
        if (total != kHeight)
            std::printf("  (read %d lines, expected %d)\n", total, kHeight);
    }
    return best;
}

double Memcpy(std::vector<uint8_t>& out, const std::vector<uint8_t>& in)
{
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point t0 = Clock::now();
        std::memcpy(out.data(), in.data(), in.size());
        best = std::min(best, Seconds(Clock::now() - t0));
    }
    return best;
}

void BenchStages()
{
    const int32_t lineBytes = 3 * kWidth;
    const size_t pageBytes = static_cast<size_t>(lineBytes) * kHeight;
    std::vector<uint8_t> page(pageBytes), out(pageBytes);
    for (size_t i = 0; i < pageBytes; ++i)
        page[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    std::fill(out.begin(), out.end(), 1);  // touch every page before timing

    PageSource source(page, lineBytes);
    const double mb = static_cast<double>(pageBytes) / 1e6;
    const double copy = Memcpy(out, page);

    PlanarToChunky p2c;
    p2c.SetSource(&source);
    p2c.Register();
    p2c.Resolve();
    const double chunky = ReadPage(p2c, out, lineBytes);
    p2c.RemoveProperties();

    DuplexSplitter splitter;
    splitter.SetSource(&source);
    splitter.Register();
    splitter.Resolve();  // on: the source offers two-sided scanning
    const double split = ReadPage(splitter, out, lineBytes);

    std::printf("colour page %dx%d, %.1f MB, best of %d, bands of %u lines\n", kWidth, kHeight, mb, kRuns, kBand);
    std::printf("  memcpy            %8.0f MB/s\n", mb / copy);
    std::printf("  PlanarToChunky    %8.0f MB/s   %.2f x memcpy\n", mb / chunky, copy / chunky);
    std::printf("  DuplexSplitter    %8.0f MB/s   %.2f x memcpy\n", mb / split, copy / split);
}

void BenchPropertyCalls()
{
    const std::string name = Fakes().Name();
    if (SI_OpenInterface(name.c_str()) != SI_OK) {
        std::printf("property calls: the test scanner did not open\n");
        return;
    }
    constexpr int kCalls = 1000000;
    SIProperty p;
    std::memset(&p, 0, sizeof(p));

    // A scanner property: the lookup walks every stage down to the scanner.
    p.id = SI_PROP_COLOR_MODE;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i)
        SI_GetProperty(&p);
    const double get = Seconds(Clock::now() - t0);

    // Writing alternately 1 and 2 makes every call a change that notifies.
    p.container = SI_CONTAINER_SINGLE;
    p.type = SI_TYPE_INT;
    t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        const int32_t v = 1 + (i & 1);
        std::memcpy(&p.slots[0], &v, sizeof(v));
        SI_SetProperty(&p);
    }
    const double set = Seconds(Clock::now() - t0);

    // A stage property, found first.
    p.id = SI_PROP_CHUNKY;
    t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i)
        SI_GetProperty(&p);
    const double getStage = Seconds(Clock::now() - t0);
    SI_CloseInterface();

    std::printf("property calls through the pipeline, %d each\n", kCalls);
    std::printf("  SI_GetProperty (scanner's colour mode) %6.1f ns/call\n", get * 1e9 / kCalls);
    std::printf("  SI_GetProperty (stage's packing)       %6.1f ns/call\n", getStage * 1e9 / kCalls);
    std::printf("  SI_SetProperty (colour mode, changes)  %6.1f ns/call\n", set * 1e9 / kCalls);
}

}  // namespace

int main()
{
    BenchStages();
    BenchPropertyCalls();
    return 0;
}
