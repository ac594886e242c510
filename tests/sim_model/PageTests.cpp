// Page files as a test bench hands them in, and the built-in sheets.
#include "sim/model/Page.h"
#include "sim/model/SimScanner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarnsim {
namespace {

// Builds page files in memory, decodes them and compares the rows with the pixels that went in;
// damaged files must be refused with a reason. The built-in sheets are checked by sampling rows at
// known distances from the top. Bmp makes both the good files and the base that Truncated and
// WithByte spoil. Row returns three bytes per pixel for gray pages too, so one comparison serves
// every format.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Stores the value lowest byte first, as BMP header fields need. The vector must already reach at
// least four bytes past the offset.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP of w x h with rows given top first; 24-bit or 8-bit with a gray palette.
std::vector<uint8_t> Bmp(int w, int h, int bits, bool topDown, uint32_t pixelsPerMetre,
                         const std::vector<uint8_t>& topFirstRgb) {
    // BMP rows are padded to a multiple of four bytes: two 24-bit pixels take 6 bytes and occupy
    // 8.
    int stride = (w * bits / 8 + 3) & ~3;
    // An 8-bit file carries 256 palette entries of four bytes between the 54 header bytes and the
    // pixels, which is why the data offset at byte 10 includes it.
    int palette = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> b(54 + palette + size_t(stride) * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, 54 + palette);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    // A negative height marks a file whose first row is the top one.
    Put32(b, 22, uint32_t(topDown ? -h : h));
    b[26] = 1;
    b[28] = uint8_t(bits);
    Put32(b, 38, pixelsPerMetre);
    Put32(b, 42, pixelsPerMetre);
    // Entry i is the gray level i, so a pixel's palette index equals its brightness.
    for (int i = 0; i < palette / 4; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = uint8_t(i);
    for (int y = 0; y < h; ++y) {
        // The input is always top first. In a bottom-up file of two rows, input row 0 therefore
        // lands in file row 1.
        int fileRow = topDown ? y : h - 1 - y;
        uint8_t* dst = &b[54 + palette + size_t(fileRow) * stride];
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = &topFirstRgb[(size_t(y) * w + x) * 3];
            if (bits == 24) {
                // BMP stores blue, green, red, the reverse of the input order.
                dst[3 * x] = px[2];
                dst[3 * x + 1] = px[1];
                dst[3 * x + 2] = px[0];
            } else {
                // Only the red value is kept, so callers must pass gray input for 8-bit files.
                dst[x] = px[0];
            }
        }
    }
    return b;
}

std::vector<uint8_t> Row(const Page& p, int y) {
    std::vector<uint8_t> r(size_t(p.Width()) * 3);
    p.Row(y, r.data());
    return r;
}

TEST(PageFile, BinaryPnmGrayColourAndSixteenBit) {
    std::string error;
    // The comment line has to be skipped when the header is parsed. Each gray sample then comes
    // back three times, as red, green and blue.
    auto gray = DecodePageFile(Bytes("P5\n# a comment\n3 2\n255\n\x01\x02\x03\x04\x05\x06"), 300, &error);
    ASSERT_TRUE(gray) << error;
    EXPECT_EQ(gray->Width(), 3);
    EXPECT_EQ(gray->Height(), 2);
    EXPECT_EQ(gray->Dpi(), 300);
    EXPECT_EQ(Row(*gray, 1), (std::vector<uint8_t>{4, 4, 4, 5, 5, 5, 6, 6, 6}));

    auto colour = DecodePageFile(Bytes("P6 1 1 255\n\x10\x20\x30"), 300, &error);
    ASSERT_TRUE(colour) << error;
    EXPECT_EQ(Row(*colour, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30}));

    // The "# dpi 150" comment overrides the default of 300 passed in. The two FF bytes form one
    // 16-bit sample at the maximum of 65535, which scales to 255.
    auto deep = DecodePageFile(Bytes(std::string("P5\n# dpi 150\n1 1\n65535\n\xFF\xFF", 25)), 300, &error);
    ASSERT_TRUE(deep) << error;
    EXPECT_EQ(deep->Dpi(), 150);
    EXPECT_EQ(Row(*deep, 0)[0], 255);
}

TEST(PageFile, BmpBottomUpTopDownAndPalette) {
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0,   // top row: red, green
                                0, 0, 255, 9, 9, 9};    // bottom row: blue, gray
    std::string error;
    for (bool topDown : {false, true}) {
        // 7874 pixels per metre times 0.0254 is 199.9996, so the decoder has to round to get 200.
        auto p = DecodePageFile(Bmp(2, 2, 24, topDown, 7874, rgb), 300, &error);  // 200 dpi
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(p->Dpi(), 200);
        EXPECT_EQ(Row(*p, 0), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0})) << topDown;
        EXPECT_EQ(Row(*p, 1), (std::vector<uint8_t>{0, 0, 255, 9, 9, 9})) << topDown;
    }
    // Three 8-bit pixels take 3 bytes and are padded to 4, so this row also covers padding in
    // palette files.
    std::vector<uint8_t> grays = {10, 10, 10, 20, 20, 20, 30, 30, 30};
    auto p = DecodePageFile(Bmp(3, 1, 8, false, 0, grays), 300, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->Dpi(), 300);  // no resolution in the header
    EXPECT_EQ(Row(*p, 0), grays);
}

struct Damaged {
    const char* what;
    std::vector<uint8_t> bytes;
};

class DamagedFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedFile, IsRefusedWithAReason) {
    SimScanner s;
    std::string error;
    EXPECT_FALSE(s.InsertPageFile(GetParam().bytes, &error)) << GetParam().what;
    EXPECT_FALSE(error.empty()) << GetParam().what;
    // A refused file must not leave a partly loaded sheet in the feeder.
    EXPECT_FALSE(s.HasSheet());
}

// Keeping 30 bytes of the good file cuts into its 54-byte header; keeping 60 leaves 6 bytes of
// pixels.
std::vector<uint8_t> Truncated(std::vector<uint8_t> b, size_t keep) {
    b.resize(keep);
    return b;
}

// Changes one header byte. At 28 it is the bit depth, at 30 the compression, at 21 the top byte of
// the width (4 becomes 0x7F000004) and at 13 the top byte of the data offset.
std::vector<uint8_t> WithByte(std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

// Rows of 12 bytes need no padding, so the file is 54 + 48 = 102 bytes long.
const std::vector<uint8_t> kGoodBmp = Bmp(4, 4, 24, false, 0, std::vector<uint8_t>(48, 128));

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    ::testing::Values(Damaged{"empty", {}}, Damaged{"text", Bytes("hello world")},
                      Damaged{"ASCII PNM", Bytes("P2 1 1 255 0")},
                      Damaged{"PNM without size", Bytes("P5\n")},
                      Damaged{"PNM truncated samples", Bytes("P5 4 4 255\n\x01\x02")},
                      Damaged{"PNM zero width", Bytes("P5 0 4 255\n")},
                      Damaged{"PNM huge size", Bytes("P6 99999999 99999999 255\n\x00")},
                      Damaged{"PNM maxval too large", Bytes("P5 1 1 70000\n\x00\x00")},
                      Damaged{"BMP truncated header", Truncated(kGoodBmp, 30)},
                      Damaged{"BMP truncated pixels", Truncated(kGoodBmp, 60)},
                      Damaged{"BMP 16-bit", WithByte(kGoodBmp, 28, 16)},
                      Damaged{"BMP compressed", WithByte(kGoodBmp, 30, 1)},
                      Damaged{"BMP huge width", WithByte(kGoodBmp, 21, 0x7F)},
                      Damaged{"BMP data offset past the end", WithByte(kGoodBmp, 13, 0x40)}));

TEST(BuiltinPage, CalibrationSheetIsWhiteThenBlackThenWhite) {
    auto p = MakeBuiltinPage(BuiltinPage::Calibration);
    EXPECT_GT(p->WidthInches(), 8.64);  // covers the whole sensor line
    // Turns a distance from the top into a row number and returns byte 300 of that row, the red
    // value of pixel 100.
    auto at = [&](double inches) { return Row(*p, int(inches * p->Dpi()))[300]; };
    EXPECT_EQ(at(0.5), 255);
    // Sampling 0.01 inch on each side of 2 and 4 inches pins down both edges of the black band.
    EXPECT_EQ(at(1.99), 255);
    EXPECT_LT(at(2.01), 20);
    EXPECT_LT(at(3.99), 20);
    EXPECT_EQ(at(4.01), 255);
}

TEST(BuiltinPage, ChartHasRampPatchesAndLines) {
    auto p = MakeBuiltinPage(BuiltinPage::Chart);
    std::vector<uint8_t> ramp = Row(*p, int(1.0 * p->Dpi()));
    // Both ends are taken 0.6 inch in from the paper's edges, where the ramp must already be near
    // black and near white.
    int left = int(0.6 * p->Dpi()), right = p->Width() - int(0.6 * p->Dpi());
    EXPECT_LT(ramp[3 * left], 30);
    EXPECT_GT(ramp[3 * right], 225);
    std::vector<uint8_t> patches = Row(*p, int(2.8 * p->Dpi()));
    int red = int(0.7 * p->Dpi());
    EXPECT_EQ(patches[3 * red], 255);
    EXPECT_EQ(patches[3 * red + 1], 0);
    std::vector<uint8_t> lines = Row(*p, int(6.0 * p->Dpi()));
    int changes = 0;
    // Compares the red values of 100 neighbouring pixel pairs. Solid areas would give almost no
    // changes.
    for (int x = left; x < left + 100; ++x) changes += lines[3 * x] != lines[3 * x + 3];
    EXPECT_GT(changes, 40);  // one-pixel lines alternate
}

TEST(BuiltinPage, InsertAndStatus) {
    SimScanner s;
    // The status is one line of key=value items, so each item is searched for on its own and their
    // order doesn't matter.
    EXPECT_NE(s.Status().find("page=none"), std::string::npos);
    s.InsertBuiltinPage(BuiltinPage::Calibration);
    std::string st = s.Status();
    EXPECT_NE(st.find("page=calibration"), std::string::npos) << st;
    EXPECT_NE(st.find("paper=1"), std::string::npos) << st;
    EXPECT_NE(st.find("present=1"), std::string::npos) << st;
    EXPECT_NE(st.find("scanning=0"), std::string::npos) << st;
    EXPECT_NE(st.find("paced=0"), std::string::npos) << st;
}

}  // namespace
}  // namespace quarnsim
