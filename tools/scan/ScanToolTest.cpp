// The scan program's own parts without a scanner: the image files it writes, the expected levels
// and the fidelity measure on a synthetic scan of the chart.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanImage.h"
#include "tools/scan/ScanOptions.h"

namespace {

// Reads a little-endian value, as BMP headers store them. Each byte is widened before the shift,
// since a byte of 128 or more shifted by 24 would not fit an int. The caller makes sure that at +
// 3 is inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A width x 2 image whose sample bytes count up from 1, so every byte's place shows.
ScanImage Counting(ScanMode mode, int width, int bits = 8)
{
    ScanImage im;
    im.mode = mode;
    im.width = width;
    im.height = 2;
    // Line art is one bit whatever the caller passes.
    im.bitsPerChannel = mode == ScanMode::LineArt ? 1 : bits;
    const int channels = mode == ScanMode::Color ? 3 : 1;
    // Rows are packed without padding, so the padding seen in a BMP comes from the encoder. Line
    // art of width 10 takes (10 + 7) / 8 = 2 bytes, and colour of width 3 takes 9.
    im.stride = mode == ScanMode::LineArt ? size_t(width + 7) / 8 : size_t(width) * channels * (bits / 8);
    im.dpi = 300;
    im.data.resize(im.stride * 2);
    for (size_t i = 0; i < im.data.size(); ++i)
        im.data[i] = uint8_t(i + 1);
    return im;
}

// What the encoder should produce for one image: bits is per pixel, rowBytes includes the padding
// to a multiple of 4, and palette counts entries of four bytes.
struct BmpCase {
    ScanMode mode;
    int width;
    uint16_t bits;
    uint32_t rowBytes;
    uint32_t palette;
};

// Checks the header fields by their byte offsets, then the row order, channel order and padding.
// The cases cover the three modes and a row that needs no padding.
TEST(BmpFile, HeaderPaletteAndBottomUpPaddedRows)
{
    const BmpCase cases[] = {
        {ScanMode::Color, 3, 24, 12, 0},   // 9 bytes padded to 12
        {ScanMode::Gray, 5, 8, 8, 256},    // 5 padded to 8
        {ScanMode::LineArt, 10, 1, 4, 2},  // 2 bytes padded to 4
        {ScanMode::Color, 4, 24, 12, 0},   // already a multiple of 4
    };
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.width);
        const ScanImage im = Counting(c.mode, c.width);
        const std::vector<uint8_t> b = EncodeBmp(im);
        // A 14-byte file header and a 40-byte information header come first, then the palette.
        // That puts the rows at 54 for colour, 1078 for gray and 62 for line art.
        const uint32_t offset = 54 + c.palette * 4;
        // An assertion that stops the test, because the checks below index into b without testing
        // its size.
        ASSERT_EQ(b.size(), offset + 2 * c.rowBytes);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 2), b.size());
        EXPECT_EQ(U32(b, 10), offset);
        EXPECT_EQ(U32(b, 18), uint32_t(c.width));
        EXPECT_EQ(U32(b, 22), 2u) << "a positive height: bottom-up";
        EXPECT_EQ(b[28] | b[29] << 8, c.bits);
        EXPECT_EQ(U32(b, 46), c.palette);
        // 300 dots per inch divided by 0.0254 m is 11811.02, stored as a whole number.
        EXPECT_EQ(U32(b, 38), 11811u) << "300 dpi in pixels per metre";
        // The first stored row is the image's last line.
        const uint8_t* first = &b[offset];
        const uint8_t* lastLine = im.Line(1);
        if (c.mode == ScanMode::Color) {
            // Counting delivers red first, so the encoder has to swap. For width 3 the last line
            // starts 10, 11, 12 and the file's first row starts 12, 11, 10.
            EXPECT_EQ(first[0], lastLine[2]) << "blue first";
            EXPECT_EQ(first[1], lastLine[1]);
            EXPECT_EQ(first[2], lastLine[0]);
        } else {
            EXPECT_EQ(first[0], lastLine[0]);
            // The second stored row is the image's top line.
            EXPECT_EQ(b[offset + c.rowBytes], im.Line(0)[0]);
        }
        // Bytes that carry pixels, rounded up: 3 colour pixels use 9 of 12, so bytes 9 to 11 must
        // be zero.
        const uint32_t used = (uint32_t(c.width) * c.bits + 7) / 8;
        for (uint32_t k = used; k < c.rowBytes; ++k)
            EXPECT_EQ(first[k], 0) << "padding byte " << k;
    }
    // Gray palette is a ramp; line art's index 1 (a set bit) is black.
    const std::vector<uint8_t> gray = EncodeBmp(Counting(ScanMode::Gray, 5));
    // Palette entry 200 is four bytes, with 200 (0xC8) in blue, green and red and zero in the
    // last.
    EXPECT_EQ(U32(gray, 54 + 4 * 200), 0x00C8C8C8u);
    const std::vector<uint8_t> art = EncodeBmp(Counting(ScanMode::LineArt, 10));
    EXPECT_EQ(U32(art, 54), 0x00FFFFFFu);
    EXPECT_EQ(U32(art, 58), 0u);
}

// Covers two conversions the first test leaves out: channels that already arrive in BMP order, and
// 16-bit samples cut to 8.
TEST(BmpFile, ChannelOrderAndWideSamples)
{
    ScanImage im = Counting(ScanMode::Color, 1);
    im.reversedChannels = true;  // bytes already 2, 1, 0
    std::vector<uint8_t> b = EncodeBmp(im);
    // The last line is 4, 5, 6 and must be copied as it stands; a second swap would put 6 first.
    EXPECT_EQ(b[54], im.Line(1)[0]);
    EXPECT_EQ(b[56], im.Line(1)[2]);
    // 16-bit samples: the high (second) byte of each.
    im = Counting(ScanMode::Gray, 2, 16);
    b = EncodeBmp(im);
    EXPECT_EQ(b[54 + 1024], im.Line(1)[1]);
    EXPECT_EQ(b[54 + 1024 + 1], im.Line(1)[3]);
}

// PNM differs from BMP in each point checked here: top line first, no row padding, red first, and
// wide samples kept at full depth with their bytes swapped.
TEST(PnmFile, HeadersAndSamples)
{
    std::vector<uint8_t> p = EncodePnm(Counting(ScanMode::Color, 2));
    const std::string colourHeader = "P6\n# dpi 300\n2 2\n255\n";
    ASSERT_EQ(std::string(p.begin(), p.begin() + colourHeader.size()), colourHeader);
    // Two lines of two pixels at three bytes each.
    EXPECT_EQ(p.size(), colourHeader.size() + 12);
    EXPECT_EQ(p[colourHeader.size()], 1) << "top line first, channels as delivered";

    p = EncodePnm(Counting(ScanMode::Gray, 2, 16));
    const std::string wideHeader = "P5\n# dpi 300\n2 2\n65535\n";
    ASSERT_EQ(std::string(p.begin(), p.begin() + wideHeader.size()), wideHeader);
    // The first sample is delivered as the bytes 1, 2 and must be written as 2, 1.
    EXPECT_EQ(p[wideHeader.size()], 2) << "big-endian: high byte first";
    EXPECT_EQ(p[wideHeader.size() + 1], 1);

    p = EncodePnm(Counting(ScanMode::LineArt, 10));
    const std::string artHeader = "P4\n# dpi 300\n10 2\n";
    ASSERT_EQ(std::string(p.begin(), p.begin() + artHeader.size()), artHeader);
    // Two bytes for each of two lines; rows are filled up to a whole byte and no further.
    EXPECT_EQ(p.size(), artHeader.size() + 4);
}

TEST(ImageFile, FormatFromTheName)
{
    // The extension is compared without regard to case.
    EXPECT_EQ(FormatForPath("a.PNM"), ImageFormat::Pnm);
    // Only the end of the name counts: the ".pgm" here belongs to a folder.
    EXPECT_EQ(FormatForPath("dir.pgm\\a.bmp"), ImageFormat::Bmp);
    EXPECT_EQ(FormatForPath("page"), ImageFormat::Bmp);
    EXPECT_EQ(FormatForPath("x.pbm"), ImageFormat::Pnm);
}

// Gives each test a folder of its own under the temp directory.
class ImageFileWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = std::string(base) + "quarnscan-test-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    // RemoveDirectoryA removes only an empty folder, so page.bmp has to go first.
    void TearDown() override
    {
        DeleteFileA((dir_ + "\\page.bmp").c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string dir_;
};

TEST_F(ImageFileWrite, ReplacesTheFileWholeAndLeavesNoTemporary)
{
    // The inner block closes the old file before the write, since an open handle could keep
    // Windows from replacing it.
    const std::string path = dir_ + "\\page.bmp";
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older, longer file that must not survive in part";
    }
    const ScanImage im = Counting(ScanMode::Gray, 5);
    std::string error;
    ASSERT_TRUE(WriteImageFile(im, path, ImageFormat::Bmp, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, EncodeBmp(im));
    EXPECT_FALSE(Exists(path + ".part"));
}

TEST_F(ImageFileWrite, AFailedWriteLeavesNoFile)
{
    // The folder is never created, so neither the temporary file nor the final one can be opened.
    const std::string path = dir_ + "\\missing-folder\\page.bmp";
    std::string error;
    EXPECT_FALSE(WriteImageFile(Counting(ScanMode::Color, 3), path, ImageFormat::Bmp, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
}

TEST(ExpectedLevels, IdentityAndGammaTables)
{
    ToneSettings identity;
    // An identity tone gives an empty table, and ExpectedLevel takes an empty table as no curve,
    // as the next checks do.
    EXPECT_TRUE(ControllerTable(identity).empty());
    EXPECT_EQ(ExpectedLevel(255, {}, false), 247) << "calibrated white";
    EXPECT_EQ(ExpectedLevel(8, {}, false), 1) << "the calibration sheet's black";
    EXPECT_EQ(ExpectedLevel(0, {}, false), 0);
    // Inverted white is 255 - 247 = 8.
    EXPECT_EQ(ExpectedLevel(255, {}, true), 8);

    ToneSettings usual;
    usual.gamma = 1.8f;
    const std::vector<uint16_t> table = ControllerTable(usual);
    // Stops the test on a wrong size, because the loop below indexes all 256 entries.
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0], 0);
    for (int v = 1; v < 256; ++v)
        ASSERT_GE(table[v], table[v - 1]) << v;
    // The levels must not fall as the sheet gets lighter, through the calibration and the table
    // together.
    int previous = 0;
    for (int c = 0; c < 256; ++c) {
        const int v = ExpectedLevel(c, table, false);
        ASSERT_GE(v, previous) << c;
        previous = v;
    }
    // Gamma 1.8 lifts the middle: a quarter of the way up reads near 118 of 247's curve.
    EXPECT_NEAR(ExpectedLevel(64, table, false), 114, 6);
    EXPECT_GE(ExpectedLevel(255, table, false), 250);
}

// A synthetic 100 dpi scan of the chart whose sheet starts `lines` into the frame (a pixel averages
// the sheet across, a line sees one row of it, here the second of its six), each sample
// through `level`, with `falloff` of the signal lost towards the right end of the line.
ScanImage SyntheticScan(ScanMode mode, int lines, const uint8_t (&level)[256], double falloff)
{
    auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
    ScanImage im;
    im.mode = mode;
    im.dpi = 100;
    im.width = 864;
    im.height = 1100;
    const int channels = mode == ScanMode::Color ? 3 : 1;
    im.stride = size_t(im.width) * channels;
    im.data.resize(im.stride * im.height);
    // One sheet row, three bytes a pixel.
    std::vector<uint8_t> row(size_t(chart->Width()) * 3);
    for (int y = 0; y < im.height; ++y) {
        std::vector<double> sum(size_t(im.width) * 3, 0.0);
        {
            const int sy = (y - lines) * 6 + 1;  // each line sees one row of the sheet
            const bool on = sy >= 0 && sy < chart->Height();
            if (on)
                chart->Row(sy, row.data());
            for (int x = 0; x < im.width; ++x)
                for (int k = 0; k < 6; ++k) {
                    // The sheet's first column falls on scan pixel 7, since 7 * 6 - 42 is 0.
                    // Positions off the sheet count as 230, a light background.
                    const int sx = x * 6 + k - 42;  // the sheet centred on the 8.64 in line
                    for (int c = 0; c < 3; ++c)
                        sum[x * 3 + c] += on && sx >= 0 && sx < chart->Width() ? row[size_t(sx) * 3 + c] : 230;
                }
        }
        for (int x = 0; x < im.width; ++x) {
            // Runs from 1 at the left to almost 1 - falloff at the right; a falloff of 0.15 leaves
            // 0.85 of the signal there.
            const double keep = 1.0 - falloff * x / im.width;
            uint8_t* out = &im.data[size_t(y) * im.stride + size_t(x) * channels];
            if (channels == 3)
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(level[int(sum[x * 3 + c] / 6 + 0.5)] * keep);
            else
                out[0] = uint8_t(level[int((sum[x * 3] + sum[x * 3 + 1] + sum[x * 3 + 2]) / 18 + 0.5)] * keep);
        }
    }
    return im;
}

// Builds scans with a known position and known levels and checks both the place found and the
// figure. A faithful scan must reach 40 dB and a spoiled one must stay at 30 or below, so the two
// ranges do not touch.
TEST(Fidelity, FindsTheSheetAndTellsAFaithfulScanFromAnUnevenOne)
{
    ToneSettings tone;
    tone.gamma = 1.8f;
    const std::vector<uint16_t> table = ControllerTable(tone);
    uint8_t level[256], flat[256];
    for (int c = 0; c < 256; ++c) {
        level[c] = ExpectedLevel(c, table, false);
        flat[c] = uint8_t(c);  // no calibration levels, no tone curve
    }
    auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
    // levels points to one of the two tables above; least and most bound the PSNR.
    struct Case {
        ScanMode mode;
        int lines;
        const uint8_t* levels;
        double falloff;
        double least, most;
        const char* what;
    };
    const Case cases[] = {
        {ScanMode::Color, 37, level, 0.0, 40.0, 99.0, "faithful colour, sheet 37 lines down"},
        {ScanMode::Gray, -20, level, 0.0, 40.0, 99.0, "faithful grey, sheet starting above the frame"},
        {ScanMode::Color, 37, level, 0.15, 0.0, 30.0, "lamp fall-off left in"},
        {ScanMode::Gray, 0, flat, 0.0, 0.0, 30.0, "tone curve not applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SyntheticScan takes a reference to an array of 256, which the pointer in the case cannot
        // bind to, hence the copy.
        uint8_t lv[256];
        std::memcpy(lv, c.levels, sizeof lv);
        const ScanImage scan = SyntheticScan(c.mode, c.lines, lv, c.falloff);
        const FidelityResult f = MeasureFidelity(scan, *chart, tone);
        ASSERT_TRUE(f.valid) << f.note;
        EXPECT_GE(f.psnr, c.least);
        EXPECT_LE(f.psnr, c.most);
        // Only the faithful scans have to give the exact place. The shift is the opposite of the
        // offset: a sheet 37 lines down gives -37, and one starting 20 lines above the frame gives
        // 20.
        if (c.falloff == 0.0 && c.levels == level) {
            EXPECT_EQ(f.shiftY, -c.lines);
            EXPECT_EQ(f.shiftX, 0);
        }
    }
}

// A correctly scanned 300 dpi page file (no "# dpi" comment) whose sheet starts 126 lines down, as
// the paper path's lead-in puts it, with a band of fine lines that must not mislead the search.
TEST(Fidelity, FindsAPageFileSheetAfterTheWholeLeadIn)
{
    // At 300 dpi the page is 6 by 4 inches and the lead-in 0.42 inch.
    const int w = 1800, h = 1200, lead = 126;
    std::string pnm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> page(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& v = page[size_t(y) * w + x];
            if (y >= 150 && y < 450)
                v = uint8_t(40 + (x / 150) * 17);  // grey blocks
            else if (y >= 600 && y < 750)
                v = (y % 2) ? 0 : 255;  // one-pixel lines
            else if (y >= 900 && y < 1050 && (x / 300) % 2)
                v = 60;
        }
    pnm.append(page.begin(), page.end());
    const std::string path = "fidelity-leadin-test.pgm";
    {
        std::ofstream out(path, std::ios::binary);
        out << pnm;
    }
    std::string error;
    auto sheet = LoadSheet(path, &error);
    // Deleted before the assertion, so a failed load leaves no file behind. The sheet is measured
    // afterwards and therefore must not need the file.
    DeleteFileA(path.c_str());
    ASSERT_TRUE(sheet) << error;

    ScanImage scan;
    scan.mode = ScanMode::Gray;
    scan.dpi = 300;
    scan.width = 2592;  // the whole 8.64 in line
    // Leaves 60 lines of background below the sheet.
    scan.height = h + lead + 60;
    scan.stride = size_t(scan.width);
    scan.data.assign(scan.stride * scan.height, 0);
    // (2592 - 1800) / 2 = 396 pixels of background on each side, so the right sideways shift is 0.
    const int left = (scan.width - w) / 2;
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x) {
            const int px = x - left, py = y - lead;
            const int c = px >= 0 && px < w && py >= 0 && py < h ? page[size_t(py) * w + px] : 230;
            scan.data[size_t(y) * scan.stride + x] = ExpectedLevel(c, {}, false);
        }
    const FidelityResult f = MeasureFidelity(scan, *sheet, ToneSettings{});
    ASSERT_TRUE(f.valid) << f.note;
    EXPECT_EQ(f.shiftY, -lead);
    EXPECT_EQ(f.shiftX, 0);
    EXPECT_GE(f.psnr, 40.0);
    EXPECT_GE(f.toneFittedPsnr, 40.0);
    // The line band is 150 of the page's 1200 rows, or 0.125 of it, which clears the bound with
    // room to spare.
    EXPECT_GT(f.leftOut, 0.05) << "the one-pixel lines are finer than a 300 dpi scan holds";
}

TEST(Fidelity, LineArtAndEmptyScansHaveNoFigure)
{
    auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
    ScanImage art = Counting(ScanMode::LineArt, 10);
    EXPECT_FALSE(MeasureFidelity(art, *chart, ToneSettings{}).valid);
    ScanImage empty;
    // With a resolution set, it is the missing pixels that must make the result invalid.
    empty.dpi = 100;
    EXPECT_FALSE(MeasureFidelity(empty, *chart, ToneSettings{}).valid);
}

// Runs whole argument lists through the parser and looks for a part of the message. A 16-bit
// request gets its own explanation, while another bad depth, a missing value or a negative length
// gets the usage text.
TEST(ScanOptions, SixteenBitSamplesAreRefusedWithTheReason)
{
    const struct {
        std::vector<std::string> args;
        bool ok;
        const char* error;  // a part of the message
    } cases[] = {
        {{}, true, ""},
        {{"--bits", "8", "--mode", "gray", "--dpi", "600"}, true, ""},
        {{"--bits", "16"}, false, "16-bit samples are not offered by the library"},
        {{"--mode", "color", "--bits", "16", "--out", "x.pnm"}, false, "16-bit samples are not offered"},
        {{"--bits", "12"}, false, "usage: quarnscan"},
        {{"--bits"}, false, "usage: quarnscan"},
        {{"--area", "0,0,0,-1"}, false, "usage: quarnscan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args.front() + " ...");
        ScanOptions options;
        std::string error;
        EXPECT_EQ(ParseScanOptions(c.args, &options, &error), c.ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    const std::string usage = ScanUsage();
    // The help must not list 16 as a choice, yet must say why it is absent.
    EXPECT_EQ(usage.find("16|"), std::string::npos);
    EXPECT_NE(usage.find("no 16-bit samples"), std::string::npos);

    ScanOptions options;
    std::string error;
    ASSERT_TRUE(ParseScanOptions({"--dpi", "150", "--mode", "lineart", "--area", "1,2,3,4", "--calibrate-only"},
                                 &options, &error));
    EXPECT_EQ(options.request.dpi, 150);
    EXPECT_EQ(options.request.mode, ScanMode::LineArt);
    // Length is the fourth number of the area, after left, top and width.
    EXPECT_DOUBLE_EQ(options.request.length, 4.0);
    EXPECT_TRUE(options.calibrate && options.calibrateOnly);
    // "--calibrate-only" calibrates whatever state the scanner reports, so this flag stays down.
    EXPECT_FALSE(options.ifNeeded);

    ScanOptions ifNeeded;
    ASSERT_TRUE(ParseScanOptions({"--calibrate-if-needed"}, &ifNeeded, &error));
    EXPECT_TRUE(ifNeeded.calibrate && ifNeeded.calibrateOnly && ifNeeded.ifNeeded);
}

// A page file without a resolution of its own is measured at the resolution the simulator gives
// it, so a correctly scanned page measures well.
TEST(Fidelity, APnmPageWithoutItsResolutionIsA300DpiPage)
{
    std::string pnm = "P5\n600 300\n255\n";
    // A uniform gray page: only its size and resolution matter here.
    pnm.append(size_t(600) * 300, char(128));
    const std::string path = "fidelity-page-test.pgm";
    {
        std::ofstream out(path, std::ios::binary);
        out << pnm;
    }
    std::string error;
    auto sheet = LoadSheet(path, &error);
    DeleteFileA(path.c_str());
    ASSERT_TRUE(sheet) << error;
    EXPECT_EQ(sheet->Dpi(), 300.0);
    // 600 pixels at 300 dpi are 2 inches.
    EXPECT_DOUBLE_EQ(sheet->WidthInches(), 2.0);
}

}  // namespace
