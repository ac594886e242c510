// How fast the device model makes image data when nobody paces it, against the real scanner at
// its top speed for the same page. Prints figures; passes or fails nothing.
#include "tests/sim_model/Bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace quarnsim;

namespace {

struct Case {
    const char* name;
    int mode;
    uint32_t dpi;
    double topSpeed;  // the driver's scan-rate table, inches per second
};

// The real device: one chip line every LPERIOD units of 15 clock ticks, the line period the
// driver programs for the top scan rate of the mode and resolution.
double RealBytesPerSecond(const Case& c, uint32_t pixels) {
    const bool colour = c.mode == 2;
    const double clock = colour ? 40e6 : 30e6;
    const double unitsPerInch = clock / 15.0 / c.topSpeed;
    const uint32_t period = uint32_t(unitsPerInch / c.dpi / (colour ? 3 : 1)) | 1;
    const double lineSeconds = period * 15.0 / clock;
    return pixels / lineSeconds;
}

// Seconds to scan and read the page once; bytes read through `got`.
double ScanOnce(const Case& c, size_t* gotOut) {
    const double widthInches = 8.5, lengthInches = 11.0;
    const uint32_t pixels = uint32_t(widthInches * c.dpi);
    const uint32_t lines = uint32_t(lengthInches * c.dpi);
    SimScanner s;
    test::Bus bus(s);
    test::LoadDefaults(bus);
    s.InsertBuiltinPage(BuiltinPage::Chart);
    test::ScanSpec spec;
    spec.mode = c.mode;
    spec.dpi = c.dpi;
    spec.pixels = pixels;
    spec.lines = lines;
    spec.speed = c.topSpeed;
    const uint32_t bytesPerLine = test::StartScan(bus, spec);
    const size_t total = size_t(bytesPerLine) * lines;
    auto t0 = std::chrono::steady_clock::now();
    // As the driver reads: buffered-word count, then the data in chunks of at most 0xF000.
    size_t got = 0;
    std::vector<uint8_t> chunk(0xF000);
    while (got < total) {
        size_t waiting = size_t(bus.ValidWords()) * 2;
        if (waiting == 0) break;
        uint8_t port = hw::reg::kRamReadPort;
        s.WriteRegisters(hw::kValueRegister, 0, &port, 1);
        while (waiting > 0) {
            uint32_t n = uint32_t(std::min<size_t>(waiting, chunk.size())), done = 0;
            bus.Header(false, n);
            if (s.BulkRead(chunk.data(), n, &done) != Outcome::Ok || done == 0) break;
            got += done;
            waiting -= done;
        }
    }
    *gotOut = got;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three runs: the figure is the model's, not the machine's other load.
void Run(const Case& c) {
    size_t got = 0;
    double seconds = 1e30;
    for (int i = 0; i < 3; ++i) seconds = std::min(seconds, ScanOnce(c, &got));
    double model = got / seconds;
    double real = RealBytesPerSecond(c, uint32_t(8.5 * c.dpi));
    std::printf("%-28s %7.1f MB in %6.3f s: model %8.1f MB/s, real device %6.2f MB/s, ratio %6.0fx\n", c.name,
                got / 1e6, seconds, model / 1e6, real / 1e6, model / real);
}

}  // namespace

int main() {
    std::printf("Unpaced production of a letter page (8.5 x 11 in, built-in chart), read in 0xF000-byte chunks\n");
    const Case cases[] = {
        {"colour 600 dpi (0.1833 in/s)", 2, 600, 0.1833333},
        {"colour 300 dpi (0.3667 in/s)", 2, 300, 0.3666667},
        {"gray 300 dpi (0.9167 in/s)", 1, 300, 0.9166667},
    };
    for (const Case& c : cases) Run(c);
    return 0;
}
