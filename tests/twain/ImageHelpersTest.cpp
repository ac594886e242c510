// Row helpers, BMP headers, thumbnail scalers, palettes and the BMP loader, as tables of small images.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "twain/framework/File.h"
#include "twain/image/Dib.h"
#include "twain/image/ImageHelpers.h"

namespace {

// The row is rounded up to whole bytes and then to a multiple of four: 850 pixels at 1 bit are 107
// bytes, stored as 108, and at 24 bits 2550, stored as 2552. Depths of 16 and 32 bits give 0, so
// callers can use 0 as the sign of an unsupported depth.
TEST(RowHelpers, StrideIsRoundedToFourBytesForKnownDepthsOnly) {
    struct Case {
        int bits, width, stride;
    } cases[] = {{1, 850, 108}, {8, 850, 852}, {24, 850, 2552}, {4, 3, 4}, {16, 100, 0},
                 {32, 100, 0},  {1, 1, 4},     {24, 1, 4},      {8, 0, 0}, {24, 4, 12}};
    for (const Case& c : cases) EXPECT_EQ(DibStride(c.bits, c.width), c.stride) << c.bits << " x " << c.width;
}

// Each row is filled with its own number, so after the flip row r must hold rows - 1 - r. With 3
// rows the middle one stays where it is; with 4, row 0 holds 3.
TEST(RowHelpers, FlipRowsReversesOddAndEvenCounts) {
    for (int rows : {1, 2, 3, 4, 7}) {
        std::vector<uint8_t> image(size_t(rows) * 4);
        for (int r = 0; r < rows; ++r) memset(&image[size_t(r) * 4], r, 4);
        FlipRows(image.data(), rows, 4);
        for (int r = 0; r < rows; ++r) EXPECT_EQ(image[size_t(r) * 4 + 3], rows - 1 - r) << rows;
    }
}

TEST(RowHelpers, SwapRedBlueTouchesPixelsButNeverThePadding) {
    // Widths 4 and 8 fill their rows exactly, while the others leave padding: 3 pixels take 9
    // bytes of a 12-byte row.
    for (int width : {1, 3, 4, 5, 8, 9}) {
        const int rows = 3, stride = DibStride(24, width);
        std::vector<uint8_t> image(size_t(rows) * stride, 0xEE);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &image[size_t(y) * stride + 3 * x];
                p[0] = 1, p[1] = 2, p[2] = 3;
            }
        SwapRedBlue(image.data(), rows, width, stride);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &image[size_t(y) * stride + 3 * x];
                ASSERT_EQ(p[0], 3) << width;
                ASSERT_EQ(p[1], 2) << width;
                ASSERT_EQ(p[2], 1) << width;
            }
            // The padding still has its fill value. A loop that ran over the stride instead of the
            // width would change nothing visible in 0xEE bytes only if it swapped whole equal
            // groups, so the pixel checks above are needed too.
            for (int i = 3 * width; i < stride; ++i) ASSERT_EQ(image[size_t(y) * stride + i], 0xEE) << width;
        }
    }
}

// headerSize is the offset of the pixels, with palette and, if present, file header: 14 + 40 + 256
// * 4 = 1078 for 8 bits. The value total also includes the pixel rows.
struct HeaderCase {
    int bits, dpi, width, height;
    bool fileHeader;
    size_t headerSize;
    uint32_t total, pelsPerMetre, colours;
};

TEST(BmpHeader, SizesPaletteAndResolutionFollowTheDepth) {
    const HeaderCase cases[] = {
        {8, 100, 850, 1100, true, 1078, 938278, 3937, 256},
        {24, 300, 850, 1100, true, 54, 54 + 1100 * 2552, 11811, 0},
        {1, 200, 850, 10, false, 48, 48 + 10 * 108, 7874, 2},
        {8, 75, 4, 2, false, 1064, 1064 + 8, 2952, 256},
    };
    for (const HeaderCase& c : cases) {
        CMemFile file;
        ASSERT_EQ(WriteBmpHeader(file, c.bits, c.dpi, c.width, c.height, c.fileHeader), 1);
        // The writer is called without pixels, yet the file already has the length of the complete
        // bitmap. For 8 bits that is 1078 + 1100 * 852 = 938278, so the caller fills in rows and
        // does not append them.
        ASSERT_EQ(file.Length(), c.total) << c.bits;
        const uint8_t* p = file.Data();
        if (c.fileHeader) {
            BITMAPFILEHEADER fh;
            // Copied out rather than cast, because the 14-byte file header leaves the info header
            // behind it off a four-byte boundary.
            memcpy(&fh, p, sizeof fh);
            // The letters "BM" read as a little-endian word.
            EXPECT_EQ(fh.bfType, 0x4D42);
            EXPECT_EQ(fh.bfSize, c.total);
            EXPECT_EQ(fh.bfOffBits, c.headerSize);
            p += sizeof fh;
        }
        BITMAPINFOHEADER ih;
        memcpy(&ih, p, sizeof ih);
        EXPECT_EQ(ih.biSize, 40u);
        EXPECT_EQ(ih.biWidth, c.width);
        EXPECT_EQ(ih.biHeight, c.height);
        EXPECT_EQ(ih.biBitCount, c.bits);
        EXPECT_EQ(ih.biSizeImage, uint32_t(c.height * DibStride(c.bits, c.width)));
        // Dots per inch become pixels per metre as dpi * 10000 / 254, cut to an integer: 75 gives
        // 2952 and not 2953.
        EXPECT_EQ(uint32_t(ih.biXPelsPerMeter), c.pelsPerMetre);
        EXPECT_EQ(uint32_t(ih.biYPelsPerMeter), c.pelsPerMetre);
        EXPECT_EQ(ih.biClrUsed, c.colours);
        // Formed for each case, but for 24 bits there are no entries behind it, so it is read only
        // under the colour counts below.
        const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(p + sizeof ih);
        if (c.colours == 2) {
            EXPECT_EQ(palette[0].rgbRed, 0);
            EXPECT_EQ(palette[1].rgbRed, 255);
            EXPECT_EQ(palette[1].rgbBlue, 255);
        }
        if (c.colours == 256) {
            EXPECT_EQ(palette[128].rgbGreen, 128);
            EXPECT_EQ(palette[255].rgbReserved, 0);
        }
    }
}

// A file that refuses every write: the header writer reports a file error, not memory.
class RefusingFile : public CFileBase {
public:
    // Seeking and reading succeed, so it is the refused write or length change that the header
    // writer has to notice.
    bool Seek(uint64_t) override { return true; }
    bool Read(void*, size_t, size_t* got) override { return *got = 0, true; }
    bool Write(const void*, size_t) override { return false; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Length() const override { return 0; }
};

TEST(BmpHeader, FileTroubleAnswersZero) {
    RefusingFile file;
    // 0 stands for trouble with the file, against the 1 for success in the test above.
    EXPECT_EQ(WriteBmpHeader(file, 24, 300, 10, 10, true), 0);
}

TEST(Scalers, BoxAveragesOfTheDocumentedRows) {
    const uint8_t gray[] = {0, 0, 255, 255, 30, 90, 0, 0};  // stride 8
    uint8_t out[12] = {};
    // Destination width and height come first, then source width and height. Six gray pixels
    // become three, each the mean of two: 0, 255 and (30 + 90) / 2 = 60. The output has three
    // equal bytes per pixel, so the pixels start at 0, 3 and 6.
    ScaleRowsFrom8(3, 1, out, 6, 1, gray);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[6], 60);
    EXPECT_EQ(out[7], 60);
    EXPECT_EQ(out[8], 60);

    const uint8_t bits[] = {0xF0, 0, 0, 0};
    uint8_t two[8] = {};
    // Eight one-bit pixels shrink to two. The highest bit is the leftmost pixel and a set bit
    // counts as white, so the four ones of 0xF0 average to 255 and the four zeros to 0.
    ScaleRowsFrom1(2, 1, two, 8, 1, bits);
    EXPECT_EQ(two[0], 255);
    EXPECT_EQ(two[3], 0);

    // Scanner order red, green, blue in; BMP order blue, green, red out.
    const uint8_t colour[] = {10, 20, 30, 30, 40, 50, 0, 0};
    uint8_t one[4] = {};
    // Both source pixels fall into one box: red (10 + 30) / 2 = 20, green 30 and blue 40, written
    // in reverse order.
    ScaleRowsTo24(1, 1, one, 2, 1, colour);
    EXPECT_EQ(one[0], 40);
    EXPECT_EQ(one[1], 30);
    EXPECT_EQ(one[2], 20);
}

TEST(Scalers, RowsAndColumnsWithRemaindersCoverTheSource) {
    // 5 x 5 gray source with value = 10 x row + column, into 2 x 2.
    const int stride = DibStride(8, 5);
    std::vector<uint8_t> src(size_t(stride) * 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) src[size_t(y) * stride + x] = uint8_t(10 * y + x);
    std::vector<uint8_t> dst(size_t(DibStride(24, 2)) * 2, 0xAA);
    // The means are integer divisions with the fraction dropped: 22 / 4 gives 5, 30 / 4 gives 7,
    // and the wider box in the second row gives 156 / 6 = 26.
    ScaleRowsFrom8(2, 2, dst.data(), 5, 5, src.data());
    // qx = qy = 2, rx = ry = 1: boxes of 2 x 2 starting at 0 and 2.
    EXPECT_EQ(dst[0], (0 + 1 + 10 + 11) / 4);
    EXPECT_EQ(dst[3], (2 + 3 + 12 + 13) / 4);
    // The column carry runs on from row to row: the second row's first box is three columns wide.
    EXPECT_EQ(dst[DibStride(24, 2)], (20 + 21 + 22 + 30 + 31 + 32) / 6);
}

// Each scaler must return without writing when a target size is zero or negative or exceeds the
// source. The scalers only reduce, so a caller with a smaller image has to handle it separately.
TEST(Scalers, NothingHappensForEmptyOrEnlargingSizes) {
    uint8_t src[16] = {255, 255, 255, 255};
    struct Case {
        int dw, dh, sw, sh;
    } cases[] = {{0, 1, 4, 1}, {1, 0, 4, 1}, {5, 1, 4, 1}, {1, 2, 4, 1}, {-1, 1, 4, 1}};
    for (const Case& c : cases) {
        uint8_t dst[64];
        // Filled again for each case, so that a write is reported with the case that caused it.
        memset(dst, 0x11, sizeof dst);
        ScaleRowsFrom8(c.dw, c.dh, dst, c.sw, c.sh, src);
        ScaleRowsFrom1(c.dw, c.dh, dst, c.sw, c.sh, src);
        ScaleRowsTo24(c.dw, c.dh, dst, c.sw, c.sh, src);
        for (uint8_t b : dst) ASSERT_EQ(b, 0x11);
    }
}

TEST(Palettes, GrayRampAndDisplayCube) {
    PALETTEENTRY gray[256], display[256];
    GrayPaletteEntries(gray);
    // Entries 0 to 35 are a gray ramp, of which the tested values fit 3 + 7 * i, from 3 to 248.
    // The 6 x 6 x 6 colour cube follows, with entry 36 + r + 6 * g + 36 * b and levels 51 apart.
    // Entry 42 is thus one step of green, and 36 + 5 + 30 + 180 = 251 is white.
    DisplayPaletteEntries(display);
    EXPECT_EQ(gray[77].peRed, 77);
    EXPECT_EQ(gray[77].peBlue, 77);
    EXPECT_EQ(display[0].peRed, 3);
    EXPECT_EQ(display[1].peGreen, 10);
    EXPECT_EQ(display[35].peBlue, 248);
    EXPECT_EQ(display[36].peRed, 0);  // the cube's black
    EXPECT_EQ(display[37].peRed, 51);  // red varies fastest
    EXPECT_EQ(display[37].peGreen, 0);
    EXPECT_EQ(display[42].peGreen, 51);
    EXPECT_EQ(display[36 + 36].peBlue, 51);
    EXPECT_EQ(display[251].peRed, 255);  // the cube's white
    EXPECT_EQ(display[251].peBlue, 255);
    for (int i = 252; i < 256; ++i) EXPECT_EQ(display[i].peGreen, 255);
    HPALETTE a = MakeGrayPalette(), b = MakeDisplayPalette();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // The palettes are GDI objects that belong to the caller.
    DeleteObject(a);
    DeleteObject(b);
}

// ---- the BMP loader ----------------------------------------------------------------------------

class DibFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps two test programs running at once from overwriting each other's
        // file.
        path_ = std::string(folder) + "quarn_dib_test_" + std::to_string(GetCurrentProcessId()) + ".bmp";
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }
    // Replaces the file of an earlier call, so one test can go through several images under the
    // same path. A failed ASSERT in here leaves only this helper; the test itself goes on.
    void Write(const std::vector<uint8_t>& bytes) {
        CDiskFile f;
        ASSERT_TRUE(f.Open(path_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
    }
    // A BMP with an info header: depth, size, compression, colours and pixel bytes as given.
    static std::vector<uint8_t> Bmp(int bits, int width, int height, DWORD compression, int colours, int dpi,
                                    size_t pixelBytes, uint16_t type = 0x4D42) {
        // Zero-filled, so the fields and palette bytes not set below are 0. The size follows from
        // pixelBytes and not from width and height, which lets a test make a file that is shorter
        // or longer than its header claims.
        std::vector<uint8_t> d(14 + 40 + 4 * size_t(colours) + pixelBytes, 0);
        BITMAPFILEHEADER fh = {type, DWORD(d.size()), 0, 0, DWORD(14 + 40 + 4 * colours)};
        BITMAPINFOHEADER ih = {40, width, height, 1, WORD(bits), compression, 0,
                               LONG(dpi * 10000 / 254), LONG(dpi * 10000 / 254), DWORD(colours), 0};
        memcpy(d.data(), &fh, sizeof fh);
        memcpy(d.data() + 14, &ih, sizeof ih);
        // Sets blue, green and red of entry i to i, so 256 colours give a complete gray ramp.
        for (int i = 0; i < colours; ++i) memset(&d[54 + 4 * size_t(i)], i, 3);
        // Pixel byte i holds i + 1, so that data read from the file differs from untouched zeros;
        // after 255 the values wrap round.
        for (size_t i = 0; i < pixelBytes; ++i) d[54 + 4 * size_t(colours) + i] = uint8_t(i + 1);
        return d;
    }
    std::string path_;
};

TEST_F(DibFiles, StatusTellsWhatIsWrongWithTheFile) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {"8-bit gray", Bmp(8, 4, 2, BI_RGB, 256, 100, 8), kDibLoaded},
        {"24-bit", Bmp(24, 4, 2, BI_RGB, 0, 100, 24), kDibLoaded},
        {"second type word", Bmp(24, 4, 2, BI_RGB, 0, 100, 24, 0x4843), kDibLoaded},
        {"run-length encoded", Bmp(8, 4, 2, BI_RLE8, 256, 100, 8), kDibCompressed},
        {"16-bit", Bmp(16, 4, 2, BI_RGB, 0, 100, 16), kDibUnsupportedDepth},
        {"32-bit", Bmp(32, 4, 2, BI_RGB, 0, 100, 32), kDibUnsupportedDepth},
        {"not a bitmap", std::vector<uint8_t>(100, 'x'), kDibNotBitmap},
        {"shorter than a file header", std::vector<uint8_t>{'B', 'M', 1}, kDibNotBitmap},
    };
    for (auto& c : cases) {
        Write(c.bytes);
        CDib dib;
        // Load answers only yes or no, and true must go together with kDibLoaded; Status gives the
        // reason.
        EXPECT_EQ(dib.Load(path_.c_str()), c.status == kDibLoaded) << c.what;
        EXPECT_EQ(dib.Status(), c.status) << c.what;
    }
    CDib missing;
    EXPECT_FALSE(missing.Load("C:\\no\\such\\folder\\x.bmp"));
    EXPECT_EQ(missing.Status(), kDibCannotOpen);
}

TEST_F(DibFiles, BitsOffsetBeyondTheHeaderBlockIsRefused) {
    std::vector<uint8_t> bytes = Bmp(8, 4, 2, BI_RGB, 256, 100, 8);
    // The usual offset is 14 + 1064 = 1078, with 1064 for info header and palette; this one leaves
    // a gap of 4 bytes.
    DWORD offset = 14 + 1064 + 4;
    memcpy(&bytes[10], &offset, 4);
    // The file grows with the offset, so all pixel bytes exist and the refusal can only come from
    // the gap.
    bytes.resize(offset + 8, 0);
    Write(bytes);
    CDib dib;
    EXPECT_FALSE(dib.Load(path_.c_str()));
    EXPECT_EQ(dib.Status(), kDibNotBitmap);
}

// The old core header has 12 bytes, 16-bit sizes and colours of three bytes. The loader must
// present it as a 40-byte info header with four-byte colours, so that the rest of the program
// deals with one form.
TEST_F(DibFiles, CoreHeaderWidensItsColourTableAndHasNoResolution) {
    std::vector<uint8_t> d(14 + 12 + 16 * 3 + 4, 0);
    BITMAPFILEHEADER fh = {0x4D42, DWORD(d.size()), 0, 0, DWORD(14 + 12 + 48)};
    BITMAPCOREHEADER core = {12, 8, 1, 1, 4};
    memcpy(d.data(), &fh, sizeof fh);
    memcpy(d.data() + 14, &core, sizeof core);
    for (int i = 0; i < 16; ++i) {
        // The table starts at 14 + 12 = 26 and steps by 3. Different bases for the three channels
        // reveal a swapped channel or a step of 4.
        d[26 + 3 * i] = uint8_t(i);           // blue
        d[26 + 3 * i + 1] = uint8_t(i + 100);  // green
        d[26 + 3 * i + 2] = uint8_t(i + 200);  // red
    }
    Write(d);
    CDib dib;
    ASSERT_TRUE(dib.Load(path_.c_str()));
    EXPECT_TRUE(dib.HadCoreHeader());
    EXPECT_EQ(dib.InfoHeader()->biSize, 40u);
    EXPECT_EQ(dib.InfoHeader()->biWidth, 8);
    EXPECT_EQ(dib.InfoHeader()->biBitCount, 4);
    // 0 means that the resolution is unknown, so a caller must not divide by it.
    EXPECT_EQ(dib.GetDpi(), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dib.ColourTable()[i].rgbBlue, i);
        EXPECT_EQ(dib.ColourTable()[i].rgbGreen, i + 100);
        EXPECT_EQ(dib.ColourTable()[i].rgbRed, i + 200);
        EXPECT_EQ(dib.ColourTable()[i].rgbReserved, 0);
    }
    const LOGPALETTE* palette = dib.CreatePalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->palNumEntries, 16);
    // Entry 3 has red 200 + 3. A PALETTEENTRY starts with red while the file's colours start with
    // blue, so a plain copy of the bytes would give 3 here.
    EXPECT_EQ(palette->palPalEntry[3].peRed, 203);
}

TEST_F(DibFiles, ResolutionWrittenByTheHeaderWriterReadsBackWhole) {
    // The writer stores dpi x 10000 / 254 truncated; 75 dpi must not come back as 74.
    for (int dpi : {75, 100, 150, 200, 300, 600}) {
        CDiskFile f;
        ASSERT_TRUE(f.Open(path_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
        ASSERT_EQ(WriteBmpHeader(f, 24, dpi, 4, 2, true), 1);
        // The file was opened without sharing, so the loader could not open it while this handle
        // exists.
        f.Close();
        CDib dib;
        ASSERT_TRUE(dib.Load(path_.c_str())) << dpi;
        // 75 dpi is stored as 2952, and 2952 * 254 / 10000 is 74.98, so the way back has to round
        // and not truncate.
        EXPECT_EQ(dib.GetDpi(), dpi);
    }
}

TEST_F(DibFiles, GrayOnlyForAFullGrayPalette) {
    Write(Bmp(8, 4, 2, BI_RGB, 256, 100, 8));
    CDib gray;
    ASSERT_TRUE(gray.Load(path_.c_str()));
    EXPECT_TRUE(gray.IsGray());
    std::vector<uint8_t> tinted = Bmp(8, 4, 2, BI_RGB, 256, 100, 8);
    // Entry 9 starts at 54 + 36 and its red is the third byte. One channel of one entry is enough
    // to make the palette count as coloured.
    tinted[54 + 4 * 9 + 2] = 1;  // entry 9's red
    Write(tinted);
    CDib colour;
    ASSERT_TRUE(colour.Load(path_.c_str()));
    EXPECT_FALSE(colour.IsGray());
    Write(Bmp(24, 4, 2, BI_RGB, 0, 100, 24));
    CDib rgb;
    ASSERT_TRUE(rgb.Load(path_.c_str()));
    // A 24-bit image has no palette, so it is not gray whatever its pixels are.
    EXPECT_FALSE(rgb.IsGray());
}

TEST_F(DibFiles, PixelsAreReadIntoTheSectionButNeverPastTheFileOrTheSection) {
    HDC dc = GetDC(nullptr);
    // Whole file: 24-bit 4 x 2, stride 12.
    Write(Bmp(24, 4, 2, BI_RGB, 0, 100, 24));
    CDib whole;
    ASSERT_TRUE(whole.Load(path_.c_str()));
    // Comes before Bits, since the pixels are read into the section that this call creates.
    ASSERT_NE(whole.GetBitmap(dc), nullptr);
    const uint8_t* bits = static_cast<const uint8_t*>(whole.Bits());
    EXPECT_EQ(bits[0], 1);
    // Two rows of 12 bytes are 24 bytes, so the last one shows that the whole section was filled.
    EXPECT_EQ(bits[23], 24);
    // A short file: the header claims 4 x 100 lines, the file holds 9 bytes of pixels.
    Write(Bmp(24, 4, 100, BI_RGB, 0, 100, 9));
    CDib shortFile;
    ASSERT_TRUE(shortFile.Load(path_.c_str()));
    ASSERT_NE(shortFile.GetBitmap(dc), nullptr);
    bits = static_cast<const uint8_t*>(shortFile.Bits());
    // Of the 9 bytes only two groups of four are taken. Byte 7 holds 8, and byte 8 stays 0
    // although the file has a 9 for it.
    EXPECT_EQ(bits[7], 8);  // whole groups of four bytes only
    EXPECT_EQ(bits[8], 0);
    // Trailing data beyond the section's size stays in the file.
    Write(Bmp(8, 4, 1, BI_RGB, 256, 100, 4000));
    CDib longFile;
    ASSERT_TRUE(longFile.Load(path_.c_str()));
    ASSERT_NE(longFile.GetBitmap(dc), nullptr);
    // Width 4 and height 1 at 8 bits make a section of 4 bytes, so this is its last byte and the
    // other 3996 in the file must not be copied.
    EXPECT_EQ(static_cast<const uint8_t*>(longFile.Bits())[3], 4);
    ReleaseDC(nullptr, dc);
}

TEST_F(DibFiles, ColourCountBeyondTheTableIsNotTakenFromTheFile) {
    // biClrUsed far beyond 256: the section must not read a colour table past the header block.
    std::vector<uint8_t> bytes = Bmp(8, 4, 2, BI_RGB, 256, 100, 8);
    DWORD huge = 0x00100000;
    // biClrUsed lies 32 bytes into the info header, which follows the 14-byte file header. The
    // count claims 1,048,576 colours, or 4 MB of table, in a file of 1086 bytes.
    memcpy(&bytes[14 + 32], &huge, 4);
    Write(bytes);
    CDib dib;
    ASSERT_TRUE(dib.Load(path_.c_str()));
    // An 8-bit image can use 256 colours at most. The count must already be limited in the loaded
    // header, because that header describes the section created next.
    EXPECT_LE(dib.InfoHeader()->biClrUsed, 256u);
    HDC dc = GetDC(nullptr);
    EXPECT_NE(dib.GetBitmap(dc), nullptr);
    ReleaseDC(nullptr, dc);
}

}  // namespace
