// Pages through Wine's source manager: the test application drives the installed data source
// against the simulated scanner in each transfer mode, and the image it receives is compared with
// the same sheet read straight from the driver library with the settings the data source sends.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "sim/control/SimControl.h"
#include "tests/scan/CalibrationFileKeeper.h"
#include "tests/twain_ds/SourceManagerSupport.h"

namespace {

using twaintest::BinFolder;
using twaintest::RunApp;

struct Image {
    int width = 0, height = 0, bits = 0, stride = 0;
    std::vector<uint8_t> rows;  // top first
};

bool ReadBmp(const std::string& path, Image& image)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    std::memcpy(&fh, d.data(), sizeof fh);
    std::memcpy(&ih, d.data() + sizeof fh, sizeof ih);
    image.width = ih.biWidth;
    image.height = ih.biHeight;
    image.bits = ih.biBitCount;
    image.stride = ((image.width * image.bits + 31) / 32) * 4;
    if (d.size() < fh.bfOffBits + size_t(image.stride) * image.height) return false;
    image.rows.resize(size_t(image.stride) * image.height);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(&image.rows[size_t(y) * image.stride], &d[fh.bfOffBits + size_t(image.height - 1 - y) * image.stride],
                    image.stride);
    }
    return true;
}

// The sheet read through the library's page functions with the record the data source hands over
// for a gray page at dpi: default tone, gamma 1.8, rows in scan order, the letter frame.
bool ReadDirect(int dpi, Image& image, std::string* why)
{
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    if (!lib) return *why = "no QUARNLLD.DLL", false;
    auto open = reinterpret_cast<int32_t(SIAPI*)(const char*)>(GetProcAddress(lib, "IO_OpenInterface"));
    auto close = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_CloseInterface"));
    auto start = reinterpret_cast<int32_t(SIAPI*)(ScanSettings*, int32_t*, int32_t*)>(GetProcAddress(lib, "IO_StartScanPage"));
    auto block = reinterpret_cast<int16_t(SIAPI*)(uint8_t*, int16_t, int16_t*, int32_t, int32_t)>(
        GetProcAddress(lib, "IO_GetImageBlock"));
    auto end = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_EndScanPage"));
    auto feed = reinterpret_cast<int32_t(SIAPI*)()>(GetProcAddress(lib, "IO_FeedPage"));
    bool ok = false;
    if (open && close && start && block && end && feed && open("Quarn") == 0) {
        ScanSettings s{};
        s.mode = 1;
        s.dpi = int16_t(dpi);
        s.gammaCode = 18 - 8;
        s.highlight = 255;
        s.lineOrder = 1;
        s.bottom = 1100;
        s.right = 850;
        int32_t w = 0, h = 0;
        if (start(&s, &w, &h) == 1) {
            image.width = w;
            image.height = h;
            image.bits = 8;
            image.stride = (w + 3) & ~3;
            image.rows.assign(size_t(image.stride) * h, 0);
            int done = 0;
            while (done < h) {
                int16_t eop = 0;
                int16_t n = block(&image.rows[size_t(done) * image.stride], int16_t(std::min(h - done, 64)), &eop, w, 0);
                if (n <= 0) break;
                done += n;
            }
            ok = done == h;
            end();
            feed();
        }
        close();
    }
    if (!ok) *why = "the direct read failed";
    FreeLibrary(lib);
    return ok;
}

class ThroughSourceManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::string reply;
        ASSERT_EQ(quarnsim::SimRun("reset", &reply), quarnsim::SimStatus::Done)
            << "the simulated scanner is not running (scripts/sim start): " << reply;
        std::string why;
        ASSERT_TRUE(twaintest::InstallDataSource(&why)) << why;
        ASSERT_TRUE(twaintest::CalibrateOnTheSheet(&why)) << why;
    }
    void TearDown() override { quarnsim::SimCommand("reset"); }

    // The machine's own calibration stays as it was; this case calibrates afresh.
    scantest::CalibrationFileKeeper calibration_;
};

TEST_P(ThroughSourceManager, PageMatchesTheScannersLines)
{
    const int dpi = 200;
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    std::string bmp = BinFolder() + "\\twainapp-" + GetParam() + ".bmp";
    DeleteFileA(bmp.c_str());
    std::string output;
    int code = RunApp(GetParam(), std::string("--xfer ") + GetParam() + " --mode gray --dpi " + std::to_string(dpi) + " --out \"" +
                          bmp + "\"",
                      &output);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("source 0 \"Quarn\" by \"Mirovant Corporation\""), std::string::npos) << output;
    EXPECT_NE(output.find("event 0x0101 (transfer ready)"), std::string::npos) << output;
    EXPECT_NE(output.find("end of transfer -> SUCCESS, 0 pending"), std::string::npos) << output;
    Image got;
    ASSERT_TRUE(ReadBmp(bmp, got)) << bmp;

    ASSERT_TRUE(quarnsim::SimCommand("reset"));
    ASSERT_TRUE(quarnsim::SimCommand("insert chart"));
    Image want;
    std::string why;
    ASSERT_TRUE(ReadDirect(dpi, want, &why)) << why;

    ASSERT_EQ(got.bits, 8);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.width, 1700);
    int differing = 0;
    int firstRow = -1;
    for (int y = 0; y < got.height; ++y) {
        if (std::memcmp(&got.rows[size_t(y) * got.stride], &want.rows[size_t(y) * want.stride], size_t(got.width)) != 0) {
            if (firstRow < 0) firstRow = y;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "first differing row " << firstRow;
    DeleteFileA(bmp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Transfers, ThroughSourceManager, ::testing::Values("native", "file", "memory"));

}  // namespace
