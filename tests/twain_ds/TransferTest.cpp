// Native, file and memory transfers over a page of known rows, the page spool, failures mid-page,
// the layout triplets and the temporary file names.
#include "SessionFixture.h"

#include <fstream>
#include <iterator>

namespace quarn::twain::test {
namespace {

// Rounds a row up to whole 32-bit words: 850 pixels at 1 bit give (850 + 31) / 32 = 27 words, so
// 108 bytes; 301 at 8 bits give 304; 255 at 24 bits give 768.
int Stride(int bits, int width) { return ((width * bits + 31) / 32) * 4; }

// The DIB's rows (bottom-up, BGR) turned back into the scanner's rows, checked byte by byte.
void ExpectPage(const uint8_t* dib, size_t size, int bits, int width, int height, const char* what)
{
    // The pointer is only formed here; the size check on the next line has to pass before a header
    // field is read through it.
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    ASSERT_GE(size, sizeof *h) << what;
    EXPECT_EQ(h->biBitCount, bits) << what;
    EXPECT_EQ(h->biWidth, width) << what;
    EXPECT_EQ(h->biHeight, height) << what;
    // A palette entry takes 4 bytes, so with a 40-byte header the pixels start at offset 48 for 1
    // bit, 1064 for 8 bits and 40 for 24 bits, which has no palette.
    const int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const auto* palette = reinterpret_cast<const RGBQUAD*>(dib + h->biSize);
    if (bits == 1) {
        EXPECT_EQ(palette[0].rgbRed, 0) << what;
        EXPECT_EQ(palette[1].rgbRed, 255) << what;
    }
    const int stride = Stride(bits, width);
    const uint8_t* pixels = dib + h->biSize + 4 * colours;
    ASSERT_GE(size, size_t(pixels - dib) + size_t(stride) * height) << what;
    // Only bytes that carry pixels are compared; the padding up to the stride is left out. At 850
    // pixels and 1 bit that is 107 of 108 bytes, and the last one is compared whole although just
    // two of its bits are pixels.
    const int rowBytes = (width * bits + 7) / 8;
    // Counts mismatches and ends both loops at five, so a wholly wrong page does not flood the
    // log.
    int bad = 0;
    for (int r = 0; r < height && bad < 5; ++r) {
        // Scanner row 0 is the last row in the DIB: with 37 rows it lies 36 strides after the
        // first pixel byte.
        const uint8_t* row = pixels + size_t(height - 1 - r) * stride;
        for (int c = 0; c < rowBytes && bad < 5; ++c) {
            // Swaps red and blue inside a pixel: bytes 0, 1, 2 map to source bytes 2, 1, 0, and
            // byte 3 maps to 5. Other depths keep their byte order.
            int source = bits == 24 ? (c / 3) * 3 + (2 - c % 3) : c;
            if (row[c] != PageByte(r, source)) {
                ADD_FAILURE() << what << ": row " << r << " byte " << c;
                ++bad;
            }
        }
    }
}

struct ModeRow {
    const char* name;
    int16_t mode;
    int bits;
    int width;
};

// None of these widths fills a multiple of 4 bytes (107, 301 and 765 bytes of pixels), so a row
// written without its padding shows up as shifted data.
const ModeRow kModes[] = {{"LineArt", 2, 1, 850}, {"Gray", 1, 8, 301}, {"Colour", 4, 24, 255}};

class TransferMode : public SessionTest, public ::testing::WithParamInterface<ModeRow> {
protected:
    // Gives the fake scanner its page size first, then sets the mode while the source is in state
    // 4, and only then enables it, so the page is scanned with both in force.
    void Ready()
    {
        scanner.width = GetParam().width;
        scanner.height = 37;
        ToState(4);
        ds.MutableSettings().mode = GetParam().mode;
        ASSERT_EQ(Enable(), TWRC_SUCCESS);
    }
};

TEST_P(TransferMode, NativeImageIsTheScannersRowsBottomUp)
{
    Ready();
    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.BitsPerPixel, GetParam().bits);
    EXPECT_EQ(info.ImageWidth, GetParam().width);
    EXPECT_EQ(info.ImageLength, 37);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(Native(&h), TWRC_XFERDONE);
    ASSERT_NE(h, nullptr);
    // The transfer hands the memory over to the caller, which locks it to read the rows and frees
    // it itself.
    const auto* dib = static_cast<const uint8_t*>(GlobalLock(h));
    ExpectPage(dib, GlobalSize(h), GetParam().bits, GetParam().width, 37, "native");
    GlobalUnlock(h);
    GlobalFree(h);
    // State 7 holds until the application sends MSG_ENDXFER, yet the sheet has already been
    // ejected once by the time the native transfer returns.
    EXPECT_EQ(ds.State(), 7);
    EXPECT_EQ(scanner.ejects, 1);
}

TEST_P(TransferMode, FileIsABmpOfTheRows)
{
    Ready();
    std::string path = folder + "page.bmp";
    TW_SETUPFILEXFER f{};
    std::strcpy(f.FileName, path.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the two signature bytes below and keeps the unsigned subtraction of the file header
    // size from wrapping.
    ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER));
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // What follows the file header has the same layout as the native DIB, so the same check serves
    // for both.
    ExpectPage(file.data() + sizeof(BITMAPFILEHEADER), file.size() - sizeof(BITMAPFILEHEADER), GetParam().bits,
               GetParam().width, 37, "file");
    DeleteFileA(path.c_str());
}

TEST_P(TransferMode, MemoryBlocksAreWholeLinesTopFirst)
{
    Ready();
    const int stride = Stride(GetParam().bits, GetParam().width);
    // Room for eight and a half lines. The source must round down to whole lines, so 37 lines
    // arrive as four blocks of 8 and one of 5.
    std::vector<uint8_t> buffer(size_t(stride) * 8 + stride / 2);
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = TW_UINT32(buffer.size());
    x.Memory.TheMem = buffer.data();
    int lines = 0, calls = 0;
    TW_UINT16 rc;
    do {
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        EXPECT_EQ(x.YOffset, TW_UINT32(lines));
        EXPECT_EQ(x.BytesPerRow, TW_UINT32(stride));
        // The last block, the one answered with TWRC_XFERDONE, carries the 5 lines left after 32.
        EXPECT_EQ(x.Rows, rc == TWRC_XFERDONE ? 37u - 32u : 8u);
        const int rowBytes = (GetParam().width * GetParam().bits + 7) / 8;
        for (TW_UINT32 r = 0; r < x.Rows; ++r) {
            // Samples one byte in 13. As 13 is not a multiple of 3, the samples in colour fall on
            // all three channels. No swap is applied here: memory blocks keep the scanner's own
            // byte order and run top down, unlike the DIB.
            for (int c = 0; c < rowBytes; c += 13) ASSERT_EQ(buffer[r * stride + c], PageByte(lines + int(r), c));
        }
        lines += int(x.Rows);
        ++calls;
        EXPECT_EQ(ds.State(), 7);
    } while (rc == TWRC_SUCCESS && calls < 20);
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(lines, 37);
    EXPECT_EQ(calls, 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, TransferMode, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeRow>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, MemoryBufferShorterThanALineIsRefusedAtOnce)
{
    scanner.width = 2552;
    ToState(4);
    ds.MutableSettings().mode = 1;
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    // One byte less than a line: 2552 grey pixels need 2552 bytes, already a multiple of 4.
    std::vector<uint8_t> buffer(2551);
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = TW_UINT32(buffer.size());
    x.Memory.TheMem = buffer.data();
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    // The refusal leaves the source in state 6, so the same page can still be fetched with a
    // larger buffer, as done below.
    EXPECT_EQ(ds.State(), 6);
    // A buffer of the size offered works afterwards.
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.MinBufSize, 15312u);  // six lines of 2552 bytes
    EXPECT_EQ(setup.MaxBufSize, 2552u * 40u);
    EXPECT_EQ(setup.Preferred, setup.MaxBufSize);
    // Resizing may move the vector's storage, so the pointer in the transfer structure has to be
    // set again along with the length.
    buffer.resize(setup.MinBufSize);
    x.Memory.Length = setup.MinBufSize;
    x.Memory.TheMem = buffer.data();
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
    EXPECT_EQ(x.Rows, 6u);
}

TEST_F(SessionTest, ShortSheetWithEndOfPageDetectionCarriesItsRealHeight)
{
    scanner.height = 60;
    // The scanner announces 60 rows but the sheet ends after 23; the DIB's header must carry 23,
    // which ExpectPage checks.
    scanner.endOfPageAt = 23;
    ToState(4);
    EXPECT_EQ(SetOne(0xBC01, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(0xBC02, TWTY_INT32, 12), TWRC_SUCCESS);
    ds.MutableSettings().mode = 1;
    // The pipeline of the session sends the adjustment the capability holds.
    pipeline.SetEopAdjust(ds.GetEopAdjust());
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(Native(&h), TWRC_XFERDONE);
    const auto* dib = static_cast<const uint8_t*>(GlobalLock(h));
    ExpectPage(dib, GlobalSize(h), 8, scanner.width, 23, "short sheet");
    GlobalUnlock(h);
    GlobalFree(h);
    EXPECT_EQ(scanner.lastEopAdjust, 12);
    // The path is taken while the page is still held. It must not be empty, because looking up an
    // empty path fails too and would make the deletion check below pass without proof.
    std::string spool = pipeline.SpoolPath();
    ASSERT_FALSE(spool.empty());
    TW_PENDINGXFERS p{};
    // Ending the transfer is what removes the spool file.
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    EXPECT_EQ(GetFileAttributesA(spool.c_str()), INVALID_FILE_ATTRIBUTES);
}

struct FailureRow {
    const char* name;
    int mech;  // 0 native, 1 file, 2 memory
    bool jam;  // the rows all come, but the sheet does not leave at the page's end
};

class DeviceFailsMidPage : public SessionTest, public ::testing::WithParamInterface<FailureRow> {};

// Both kinds of failure must look the same to the application in all three transfer modes: one
// message, an operation error, nothing pending, and a source that can be enabled again.
TEST_P(DeviceFailsMidPage, AnswersOperationErrorAndTheNextPageWorks)
{
    ToState(4);
    if (GetParam().jam)
        scanner.ejectResult = 0;
    else
        scanner.readFails = true;
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    std::string path = folder + "failed.bmp";
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = TW_UINT32(buffer.size());
    x.Memory.TheMem = buffer.data();
    TW_HANDLE h = nullptr;
    TW_UINT16 rc;
    if (GetParam().mech == 0) {
        rc = Native(&h);
        // No handle is given out on failure, so the caller has nothing to free.
        EXPECT_EQ(h, nullptr);
    } else if (GetParam().mech == 1) {
        TW_SETUPFILEXFER f{};
        std::strcpy(f.FileName, path.c_str());
        f.Format = TWFF_BMP;
        Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f);
        rc = Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        // A failed page must leave no partial file behind.
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
        // A single call has to report the failure, even in the jam case where the rows themselves
        // arrive.
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    }
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(ui.messages.size(), 1u);
    // rfind with position 0 matches only at the start, so this tests the opening words and lets
    // the rest of the message vary.
    EXPECT_EQ(ui.messages[0].rfind("The scan was aborted because the scanner is not powered on", 0), 0u);
    EXPECT_EQ(ds.PendingTransfers(), 0);
    EXPECT_EQ(scanner.ejects, 1);
    TW_PENDINGXFERS p{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    EXPECT_EQ(ds.State(), 5);
    // MSG_ENDXFER left the source in state 5; it has to be disabled before Enable can start a new
    // session.
    TW_USERINTERFACE u{};
    Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &u);
    scanner.readFails = false;
    scanner.ejectResult = 1;
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    ASSERT_EQ(Native(&h), TWRC_XFERDONE);
    GlobalFree(h);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, DeviceFailsMidPage,
                         ::testing::Values(FailureRow{"Native", 0, false}, FailureRow{"File", 1, false},
                                           FailureRow{"Memory", 2, false}, FailureRow{"NativeJam", 0, true},
                                           FailureRow{"FileJam", 1, true}, FailureRow{"MemoryJam", 2, true}),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, FileInAMissingFolderShowsRow9)
{
    ToState(6);
    TW_SETUPFILEXFER f{};
    std::strcpy(f.FileName, (folder + "no such folder\\page.bmp").c_str());
    f.Format = TWFF_BMP;
    Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f);
    // The missing folder is reported by the transfer, and the state stays at 6.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Scan aborted because a file access or read/write error occurred.");
    EXPECT_EQ(ds.State(), 6);
}

TEST_F(SessionTest, SetupFileRefusesOtherFormats)
{
    ToState(4);
    TW_SETUPFILEXFER f{};
    std::strcpy(f.FileName, "x.tif");
    f.Format = TWFF_TIFF;
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    // The refused name was not stored: MSG_GET overwrites "x.tif" in the structure with the
    // default name.
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &f), TWRC_SUCCESS);
    EXPECT_STREQ(f.FileName, "TWAIN.BMP");
}

double Inches(TW_FIX32 f) { return Fix32ToFloat(f); }

TEST_F(SessionTest, LayoutSetClampsAndGetReportsWhatTheScannerDelivers)
{
    ToState(4);
    TW_IMAGELAYOUT l{};
    // Frames are in inches while the settings hold 1/100 inch, so 8.5 by 11 becomes 850 by 1100.
    // Left and top stay 0 from the initialiser.
    l.Frame.Right = FloatToFix32(8.5);
    l.Frame.Bottom = FloatToFix32(11);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_SUCCESS);
    EXPECT_EQ(ds.Settings().top, 0);
    EXPECT_EQ(ds.Settings().bottom, 1100);
    EXPECT_EQ(ds.Settings().right, 850);
    l.Frame.Top = FloatToFix32(1.0);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_SUCCESS);
    // One inch is stored as 99, not 100, and MSG_GET below reports that stored value as 0.99.
    EXPECT_EQ(ds.Settings().top, 99);
    l.Frame.Right = FloatToFix32(10.0);
    // 10 inches exceeds the limit: the value is cut to 864 and the call answers TWRC_CHECKSTATUS
    // instead of plain success.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_CHECKSTATUS);
    EXPECT_EQ(ds.Settings().right, 864);
    TW_IMAGELAYOUT got{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_NEAR(Inches(got.Frame.Top), 0.99, 1e-4);
    // The right edge comes from the scanner's pixel width, about 2.83 inches, not from the 8.64
    // inches held in the settings.
    EXPECT_NEAR(Inches(got.Frame.Right), 850.0 / 300, 1e-4);  // the fake's 850 pixels at 300 dpi
    EXPECT_EQ(got.PageNumber, 1u);
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &got), TWRC_SUCCESS);
    EXPECT_NEAR(Inches(got.Frame.Right), 8.5, 1e-4);
    EXPECT_NEAR(Inches(got.Frame.Bottom), 11, 1e-4);
    EXPECT_EQ(ds.Settings().top, 0);
}

TEST_F(SessionTest, LayoutWithoutScannerIsFourInchesFromTheCorner)
{
    // With the scanner failing to open there is no pixel size to report. The frame set below is 7
    // by 7 inches, yet MSG_GET answers 4 by 4.
    scanner.openResult = 5;
    ToState(4);
    TW_IMAGELAYOUT l{};
    l.Frame.Left = FloatToFix32(1.0);
    l.Frame.Top = FloatToFix32(2.0);
    l.Frame.Right = FloatToFix32(8);
    l.Frame.Bottom = FloatToFix32(9);
    Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l);
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &l), TWRC_SUCCESS);
    EXPECT_NEAR(Inches(l.Frame.Right) - Inches(l.Frame.Left), 4.0, 1e-4);
    EXPECT_NEAR(Inches(l.Frame.Bottom) - Inches(l.Frame.Top), 4.0, 1e-4);
    // A resolution of 0 from a damaged settings file divides nothing.
    ds.MutableSettings().dpi = 0;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &l), TWRC_SUCCESS);
}

TEST(MakeTempFileName, MakesANewFileAndRefusesAFolderTooLong)
{
    std::string path;
    ASSERT_TRUE(MakeTempFileName("DTS", nullptr, path));
    EXPECT_NE(path.find("DTS"), std::string::npos);
    // The file already exists when the call returns, not just its name, so the caller has to
    // delete it.
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
    // The folder alone is 254 characters, which leaves too little of MAX_PATH (260) for a file
    // name.
    std::string longFolder = "C:\\" + std::string(250, 'a') + "\\";
    EXPECT_FALSE(MakeTempFileName("DTS", longFolder.c_str(), path));
}

}  // namespace
}  // namespace quarn::twain::test

namespace quarn::twain::test {
namespace {

// A pipeline that only reports a page's shape.
class ShapeOnly : public PagePipeline {
public:
    ShapeOnly(int bpl, int height, int dpi) : bpl_(bpl), height_(height), dpi_(dpi) {}
    int Start(const ScanSettings*, bool, HWND) override { return 0; }
    void Stop() override {}
    bool IsRunning() const override { return true; }
    int Read(uint8_t*, int, int, int*) override { return 0; }
    void BeginPage(int) override {}
    void EndPage() override {}
    int GetWidth(int) override { return 0; }
    int GetHeight(int) override { return height_; }
    int GetBytesPerLine(int) override { return bpl_; }
    int GetBitDepth() override { return 8; }
    int GetResolution() override { return dpi_; }

private:
    int bpl_, height_, dpi_;
};

// The rows show three upper limits: half an inch of lines, the page height and a block's size in
// bytes. In the first row half an inch would be 150 lines, but the byte limit stops at 17 (130084
// bytes). The floor of 2 wins over that limit: two lines of 200000 bytes are still asked for.
TEST(LinesPerBlock, HalfAnInchAtMostAndNeverBelowTwo)
{
    struct {
        int bpl, height, dpi, lines;
    } rows[] = {
        {7652, 3300, 300, 17},  // colour letter width at 300 dpi
        {108, 1100, 100, 50},   // line art at 100 dpi: half an inch
        {108, 30, 100, 30},     // a page shorter than the block
        {0, 0, 0, 2},           // nothing known yet: no division, the floor
        {200000, 100, 600, 2},  // a line longer than a block
    };
    for (const auto& r : rows) {
        ShapeOnly p(r.bpl, r.height, r.dpi);
        EXPECT_EQ(LinesPerBlock(p), r.lines) << r.bpl << " " << r.height << " " << r.dpi;
    }
}

}  // namespace
}  // namespace quarn::twain::test
