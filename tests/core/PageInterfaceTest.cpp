// The page-level functions over the test scanner: calls in right and wrong orders, the page
// record turned into properties, rows reordered and padded, the end of a side, the exposure
// scaling undone, and the small mapping functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api/QuarnIO.h"
#include "core/tone/ToneCurve.h"
#include "tests/core/ExportsTestSupport.h"

namespace {

// The properties the page record reaches that the test scanner lacks, with values a test can
// tell apart from the ones the record writes.
struct PageProperties {
    SingleInt opticalWidth{SI_PROP_OPT_WIDTH_IN_PIXELS, SI_ACCESS_READ_ONLY, 5184};
    RangeInt xResolution{SI_PROP_X_RESOLUTION, SI_ACCESS_READ_WRITE, 50, 1200, 1, 150, 150};
    RangeInt xOffset{SI_PROP_X_OFFSET, SI_ACCESS_READ_WRITE, 0, 100000, 1, 7, 7};
    SingleInt scanLength{SI_PROP_SCAN_LENGTH, SI_ACCESS_READ_WRITE, 4};
    RangeFloat gamma{SI_PROP_GAMMA, SI_ACCESS_READ_WRITE, 0.2f, 5.0f, 0.1f, 1.0f, 1.5f};
    RangeInt shadow{SI_PROP_SHADOW, SI_ACCESS_READ_WRITE, 0, 255, 1, 0, 9};
    RangeInt highlight{SI_PROP_HIGHLIGHT, SI_ACCESS_READ_WRITE, 0, 255, 1, 255, 99};
    RangeInt brightness{SI_PROP_BRIGHTNESS, SI_ACCESS_READ_WRITE, -100, 100, 1, 0, 9};
    RangeInt contrast{SI_PROP_CONTRAST, SI_ACCESS_READ_WRITE, -100, 100, 1, 0, 9};
    RangeInt threshold{SI_PROP_THRESHOLD, SI_ACCESS_READ_WRITE, -100, 100, 1, 0, 9};
    SingleBool invert{SI_PROP_INVERT, SI_ACCESS_READ_WRITE, 0};
    SingleBool endOfPage{SI_PROP_END_OF_PAGE_DETECT, SI_ACCESS_READ_WRITE, 0};
    // The maximums 80, 90 and 100 and the start values 60, 50 and 40 differ per colour, so a
    // mixed-up channel or a scaling from the wrong base shows in the result.
    RangeFloat exposure[3] = {{SI_PROP_EXPOSURE_RED, SI_ACCESS_READ_WRITE, 0.0f, 80.0f, 0.5f, 60.0f, 60.0f},
                              {SI_PROP_EXPOSURE_GREEN, SI_ACCESS_READ_WRITE, 0.0f, 90.0f, 0.5f, 50.0f, 50.0f},
                              {SI_PROP_EXPOSURE_BLUE, SI_ACCESS_READ_WRITE, 0.0f, 100.0f, 0.5f, 40.0f, 40.0f}};

    void AddTo(FakeScanner& fake)
    {
        for (Property* p : std::initializer_list<Property*>{&opticalWidth, &xResolution, &xOffset, &scanLength, &gamma, &shadow,
                                                            &highlight, &brightness, &contrast, &threshold, &invert,
                                                            &endOfPage, &exposure[0], &exposure[1], &exposure[2]}) {
            if (fake.FindProperty(p->GetId()) == nullptr)
                fake.AddProperty(p);
        }
        fake.AttachProperties();
    }
};

// The place of the current value depends on the container: slot 4 in a range, slot 1 in a list,
// slot 0 otherwise. It is taken from the record after SI_GetProperty, not from the single
// container that Record put in.
int32_t Current(uint16_t id)
{
    SIProperty p = Record(id);
    EXPECT_EQ(SI_GetProperty(&p), SI_OK) << id;
    return SlotInt(p, p.container == SI_CONTAINER_RANGE ? 4 : p.container == SI_CONTAINER_LIST ? 1 : 0);
}

// Same rule as Current, without the list case.
float CurrentFloat(uint16_t id)
{
    SIProperty p = Record(id);
    EXPECT_EQ(SI_GetProperty(&p), SI_OK) << id;
    return SlotFloat(p, p.container == SI_CONTAINER_RANGE ? 4 : 0);
}

// Builds a plain page that starts at the top left corner, with neutral tone and rows in scan
// order. The edges are in hundredths of an inch, so at 100 dpi right and bottom are also the pixel
// and line counts.
ScanSettings Page(int16_t mode, int16_t dpi, int16_t right, int16_t bottom)
{
    ScanSettings s;
    std::memset(&s, 0, sizeof s);
    s.mode = mode;
    s.dpi = dpi;
    s.gammaCode = 2;  // gamma 1.0
    s.highlight = 255;
    s.lineOrder = 1;
    s.right = right;
    s.bottom = bottom;
    return s;
}

class PageInterfaceTest : public ExportsTest {
protected:
    void TearDown() override
    {
        // Ends a page the test may have left running, before the base class closes the interface.
        // With nothing open it just returns an error, which is ignored here.
        IO_EndScanPage();
        ExportsTest::TearDown();
    }
    // Opened through the page interface, with the page properties added.
    FakeScanner& OpenPage(FakeScript script = FakeScript())
    {
        Fakes().next = script;
        EXPECT_EQ(IO_OpenInterface(Fakes().Name().c_str()), 0);
        FakeScanner& fake = *Fakes().live;
        // Fresh properties for this scanner, so values written during an earlier open in the same
        // test do not carry over.
        props_.reset(new PageProperties());
        props_->AddTo(fake);
        return fake;
    }
    // Owns what the scanner points to. As a member it is destroyed after TearDown has closed the
    // interface.
    std::unique_ptr<PageProperties> props_;
};

TEST(ScanSettingsLayout, FieldsSitWhereFrontEndsPutThem)
{
    // Callers fill this record by position, so inserting or widening a field ahead of one of these
    // offsets would make them write into the wrong fields without a compile error.
    EXPECT_EQ(sizeof(ScanSettings), 86u);
    EXPECT_EQ(offsetof(ScanSettings, dpi), 4u);
    EXPECT_EQ(offsetof(ScanSettings, shadow), 14u);
    EXPECT_EQ(offsetof(ScanSettings, exposureFlag), 42u);
    EXPECT_EQ(offsetof(ScanSettings, lineOrder), 48u);
    EXPECT_EQ(offsetof(ScanSettings, duplex), 56u);
    EXPECT_EQ(offsetof(ScanSettings, filter), 66u);
    EXPECT_EQ(offsetof(ScanSettings, invert), 68u);
    EXPECT_EQ(offsetof(ScanSettings, top), 74u);
    EXPECT_EQ(offsetof(ScanSettings, right), 80u);
}

// One call, the state it is made in and its expected result. pageStarted counts only together with
// open, because the test starts a page inside the open branch.
struct OrderCase {
    const char* name;
    bool open;         // the interface is open first
    bool pageStarted;  // a page was started first
    std::function<int32_t()> call;
    int32_t expected;
};

// 16 by 10 hundredths of an inch at 100 dpi is 16 pixels by 10 lines, which matches the geometry
// and page length set up in GivesItsResult.
ScanSettings gGray = Page(IO_MODE_GRAY, 100, 16, 10);

// What counts as failure differs by function: 0 for most of the yes-or-no calls, -1 for an image
// block, and an SI_ERR code for opening, closing and ending a page. On a closed interface the
// calibration query answers 1, needed.
const OrderCase kOrders[] = {
    {"StartPageClosed", false, false, [] { return IO_StartScanPage(&gGray, nullptr, nullptr); }, 0},
    {"DimensionClosed", false, false, [] { int32_t w = 0, l = 0; return IO_GetPageDimension(&gGray, &w, &l); }, 0},
    {"BlockClosed", false, false, [] { uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 1, nullptr, 0, 0)); }, -1},
    {"EndPageClosed", false, false, [] { return IO_EndScanPage(); }, SI_ERR_NOT_OPEN},
    {"CloseClosed", false, false, [] { return IO_CloseInterface(); }, SI_ERR_NOT_OPEN},
    {"StatusClosed", false, false, [] { return IO_StartScan(); }, 0},
    {"CalibrateClosed", false, false, [] { return IO_CalibrateScanner(0); }, 0},
    {"CalibrationNeededClosed", false, false, [] { return IO_IsCalibrationNeeded(); }, 1},
    {"PaperClosed", false, false, [] { return IO_IsPaperOn(); }, 0},
    {"ButtonClosed", false, false, [] { return IO_IsButtonOn(); }, 0},
    {"EjectClosed", false, false, [] { return IO_FeedPage(); }, 0},
    {"CleanClosed", false, false, [] { return IO_Clean(); }, 0},
    {"OpenTwice", true, false, [] { return IO_OpenInterface(Fakes().Name().c_str()); }, SI_ERR_ALREADY_OPEN},
    {"BlockBeforeAnyPage", true, false, [] { uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 1, nullptr, 0, 0)); }, -1},
    {"EndPageBeforeAnyPage", true, false, [] { return IO_EndScanPage(); }, SI_OK},
    {"StatusIdle", true, false, [] { return IO_StartScan(); }, 1},
    {"Dimension", true, false, [] { int32_t w = 0, l = 0; return IO_GetPageDimension(&gGray, &w, &l); }, 1},
    {"NullRecord", true, false, [] { return IO_StartScanPage(nullptr, nullptr, nullptr); }, 0},
    {"StartPage", true, false, [] { return IO_StartScanPage(&gGray, nullptr, nullptr); }, 1},
    {"StartPageTwice", true, true, [] { return IO_StartScanPage(&gGray, nullptr, nullptr); }, 0},
    {"BlockOfAStartedPage", true, true, [] { uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 1, nullptr, 0, 0)); }, 1},
    {"BlockOfSideThree", true, true, [] { uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 1, nullptr, 0, 3)); }, -1},
    {"ZeroLines", true, true, [] { uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 0, nullptr, 0, 0)); }, -1},
    {"EndPage", true, true, [] { return IO_EndScanPage(); }, SI_OK},
    {"BlockAfterTheEnd", true, true, [] { IO_EndScanPage(); uint8_t b[64]; return int32_t(IO_GetImageBlock(b, 1, nullptr, 0, 0)); }, -1},
    {"EjectWhileScanning", true, true, [] { return IO_FeedPage(); }, 0},
    {"Eject", true, false, [] { return IO_FeedPage(); }, 1},
    {"Close", true, false, [] { return IO_CloseInterface(); }, SI_OK},
    {"HasScannerWhileOpen", true, false, [] { return IO_HasScanner(Fakes().Name().c_str()); }, 1},
    {"UnknownScanner", false, false, [] { return IO_OpenInterface("NoSuchScanner"); }, SI_ERR_UNKNOWN_SCANNER},
    {"HasNoSuchScanner", true, false, [] { return IO_HasScanner("NoSuchScanner"); }, 0},
};

class PageCallOrder : public PageInterfaceTest, public ::testing::WithParamInterface<OrderCase> {};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(PageCallOrder, GivesItsResult)
{
    const OrderCase& c = GetParam();
    if (c.open) {
        FakeScript script;
        script.pageLines = 10;
        FakeScanner& fake = OpenPage(script);
        fake.SetGeometry(16, 1);
        if (c.pageStarted) {
            ASSERT_EQ(IO_StartScanPage(&gGray, nullptr, nullptr), 1);
        }
    }
    // The call runs now, not when the table is built, so it meets the state prepared above.
    EXPECT_EQ(c.call(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Calls, PageCallOrder, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(PageInterfaceTest, ColourLetterPageBecomesTheFrameProperties)
{
    OpenPage();
    ScanSettings s = Page(IO_MODE_COLOR, 300, 850, 1100);
    s.lineOrder = 0;
    s.gammaCode = 12;
    s.shadow = 10;
    s.highlight = 240;
    s.brightness = -30;
    s.contrast = 25;
    int32_t width = 0, length = 0;
    ASSERT_EQ(IO_GetPageDimension(&s, &width, &length), 1);
    EXPECT_EQ(width, 2550);
    EXPECT_EQ(length, 3300);
    EXPECT_EQ(Current(SI_PROP_COLOR_MODE), 2);
    EXPECT_EQ(Current(SI_PROP_COLOR_ORDER), 1);
    EXPECT_EQ(Current(SI_PROP_X_RESOLUTION), 300);
    EXPECT_EQ(Current(SI_PROP_X_OFFSET), 0);
    EXPECT_EQ(Current(SI_PROP_Y_OFFSET), 0);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_GAMMA), 2.0f);
    EXPECT_EQ(Current(SI_PROP_SHADOW), 10);
    EXPECT_EQ(Current(SI_PROP_HIGHLIGHT), 240);
    EXPECT_EQ(Current(SI_PROP_BRIGHTNESS), -30);
    EXPECT_EQ(Current(SI_PROP_CONTRAST), 25);

    // Offsets in hundredths of an inch; a frame past the sensor's end is cut to what the sensor
    // has left right of the offset.
    s = Page(IO_MODE_COLOR, 600, 1000, 500);
    s.left = 50;
    s.top = 25;
    ASSERT_EQ(IO_GetPageDimension(&s, &width, &length), 1);
    EXPECT_EQ(Current(SI_PROP_X_OFFSET), 300);
    EXPECT_EQ(Current(SI_PROP_Y_OFFSET), 150);
    EXPECT_EQ(width, 5184 - 300);
    EXPECT_EQ(length, 2850);
    EXPECT_EQ(Current(SI_PROP_COLOR_ORDER), 0);
}

TEST_F(PageInterfaceTest, LineArtTakesTheThresholdAndNeutralTone)
{
    OpenPage();
    ScanSettings s = Page(0, 200, 100, 100);
    s.brightness = 20;
    s.gammaCode = 20;
    s.shadow = 30;
    s.highlight = 100;
    s.contrast = 40;
    // Both size outputs may be null; the properties are set all the same.
    ASSERT_EQ(IO_GetPageDimension(&s, nullptr, nullptr), 1);
    EXPECT_EQ(Current(SI_PROP_COLOR_MODE), 0);
    // In this mode the brightness becomes the threshold with its sign turned round: 20 gives -20.
    EXPECT_EQ(Current(SI_PROP_THRESHOLD), -20);
    // The tone values in the record are not used in this mode. The properties start at other
    // values, such as 1.5 for gamma and 99 for highlight, so the neutral ones must really be
    // written and not just left alone.
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_GAMMA), 1.0f);
    EXPECT_EQ(Current(SI_PROP_SHADOW), 0);
    EXPECT_EQ(Current(SI_PROP_HIGHLIGHT), 255);
    EXPECT_EQ(Current(SI_PROP_BRIGHTNESS), 0);
    EXPECT_EQ(Current(SI_PROP_CONTRAST), 0);
}

TEST_F(PageInterfaceTest, RefusedSettingsFailThePage)
{
    FakeScanner& fake = OpenPage();
    ScanSettings s = Page(IO_MODE_GRAY, 2400, 100, 100);  // beyond the resolution's range
    EXPECT_EQ(IO_GetPageDimension(&s, nullptr, nullptr), 0);
    EXPECT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 0);
    s = Page(IO_MODE_GRAY, 100, 100, 100);
    s.duplex = 1;  // the scanner has one side only
    EXPECT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 0);
    // Both refused pages must fail before a scan is started on the device.
    EXPECT_EQ(fake.starts, 0);
}

// stride is the width rounded up to a multiple of four bytes: 100 stays 100, while 101 and 102
// become 104.
struct RowCase {
    const char* name;
    int32_t pixels;
    int16_t lineOrder;
    uint32_t stride;
};

class PageRows : public PageInterfaceTest, public ::testing::WithParamInterface<RowCase> {};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(PageRows, ComeInBlocksInTheAskedOrderAndPadded)
{
    const RowCase& c = GetParam();
    FakeScript script;
    script.pageLines = 7;
    script.maxLinesPerRead = 2;  // a block gathers several reads
    FakeScanner& fake = OpenPage(script);
    fake.SetGeometry(c.pixels, 1);
    // At 100 dpi a hundredth of an inch is one pixel, so the right edge can be given in pixels.
    ScanSettings s = Page(IO_MODE_GRAY, 100, int16_t(c.pixels), 7);
    s.lineOrder = c.lineOrder;
    int32_t width = 0, length = 0;
    ASSERT_EQ(IO_StartScanPage(&s, &width, &length), 1);
    EXPECT_EQ(width, c.pixels);
    EXPECT_EQ(length, 7);

    // Without end-of-page detection the caller asks for the page's length, no more.
    int32_t first = 0;
    // Blocks of 5 and 2 rows add up to the page's 7 lines. With at most 2 lines per read, the
    // first block needs at least three reads.
    for (int16_t asked : {int16_t(5), int16_t(2)}) {
        // The 0xEE fill makes padding that was not written visible, since the padding bytes must
        // come out as 0.
        std::vector<uint8_t> block(size_t(c.stride) * asked + 16, 0xEE);
        const int16_t rows = IO_GetImageBlock(block.data(), asked, nullptr, 0, 0);
        ASSERT_EQ(rows, asked);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t y = c.lineOrder == 0 ? first + rows - 1 - r : first + r;
            const std::vector<uint8_t> line = fake.PageLine(y);
            const uint8_t* row = block.data() + size_t(r) * c.stride;
            EXPECT_EQ(std::vector<uint8_t>(row, row + line.size()), line) << "row " << r;
            for (uint32_t x = uint32_t(line.size()); x < c.stride; ++x)
                EXPECT_EQ(row[x], 0) << "padding of row " << r;
        }
        first += rows;
    }
    std::vector<uint8_t> past(size_t(c.stride) * 2);
    // The page's lines are used up, so asking for more is a failure when end-of-page detection is
    // off.
    EXPECT_EQ(IO_GetImageBlock(past.data(), 2, nullptr, 0, 0), -1);
    EXPECT_EQ(IO_EndScanPage(), SI_OK);
}

INSTANTIATE_TEST_SUITE_P(Widths, PageRows,
                         ::testing::Values(RowCase{"ScanOrder100", 100, 1, 100}, RowCase{"LastFirst100", 100, 0, 100},
                                           RowCase{"ScanOrder101", 101, 1, 104}, RowCase{"LastFirst101", 101, 0, 104},
                                           RowCase{"LastFirst102", 102, 0, 104}),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(PageInterfaceTest, EndOfTheSideIsReportedOnlyWithDetectionOn)
{
    for (int16_t detect : {int16_t(0), int16_t(1)}) {
        SCOPED_TRACE(detect);
        FakeScript script;
        script.pageLines = 6;
        FakeScanner& fake = OpenPage(script);
        fake.SetGeometry(8, 1);
        ScanSettings s = Page(IO_MODE_GRAY, 100, 8, 6);
        s.endOfPageDetect = detect;
        ASSERT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 1);
        uint8_t block[8 * 16];
        // The 7 is neither of the values the function reports, so finding it unchanged shows that
        // end is left alone when detection is off.
        int16_t end = 7;
        // Takes four of the six lines, so the next request for four meets the end of the page
        // after two.
        EXPECT_EQ(IO_GetImageBlock(block, 4, &end, 0, 0), 4);
        EXPECT_EQ(end, detect ? 0 : 7);
        if (detect) {
            // The block that meets the end keeps its rows and tells of the end.
            EXPECT_EQ(IO_GetImageBlock(block, 4, &end, 0, 0), 2);
            EXPECT_EQ(end, 1);
            const int32_t readsBefore = fake.calls;
            EXPECT_EQ(IO_GetImageBlock(block, 4, &end, 0, 0), -1);
            EXPECT_EQ(end, 1);
            EXPECT_EQ(fake.calls, readsBefore) << "an ended side reads nothing more";
        } else {
            // Without detection the end is a failure and the rows with it are not counted.
            EXPECT_EQ(IO_GetImageBlock(block, 4, &end, 0, 0), -1);
        }
        EXPECT_EQ(IO_EndScanPage(), SI_OK);
        // Without this close, the open in the second pass would fail with SI_ERR_ALREADY_OPEN.
        EXPECT_EQ(IO_CloseInterface(), SI_OK);
    }
}

TEST_F(PageInterfaceTest, ExposureIsScaledForThePageAndRestoredAfterIt)
{
    FakeScanner& fake = OpenPage();
    fake.SetGeometry(8, 1);
    ScanSettings s = Page(IO_MODE_GRAY, 100, 8, 4);
    s.exposureFlag = 1;
    s.exposure = 505;  // 50 percent
    ASSERT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 1);
    // The percentage is taken of each channel's maximum, not of its current value: half of 80, 90
    // and 100 is 40, 45 and 50.
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_RED), 40.0f);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_GREEN), 45.0f);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_BLUE), 50.0f);
    EXPECT_EQ(IO_EndScanPage(), SI_OK);
    // Ending the page undoes the scaling, so the next scan does not inherit this page's exposure.
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_RED), 60.0f);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_GREEN), 50.0f);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_BLUE), 40.0f);

    // Above 100 percent counts as 100; a scan that does not start gives the defaults back.
    s.exposure = 3000;
    // The exposure is set before the scan starts. When the start fails the caller has no page to
    // end, so IO_StartScanPage itself has to put the values back.
    fake.script.startResult = false;
    EXPECT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_RED), 60.0f);
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_BLUE), 40.0f);
    fake.script.startResult = true;
    ASSERT_EQ(IO_StartScanPage(&s, nullptr, nullptr), 1);
    // 100 percent is the channel's maximum, 100 for blue. This also shows that a failed start does
    // not block the next one.
    EXPECT_FLOAT_EQ(CurrentFloat(SI_PROP_EXPOSURE_BLUE), 100.0f);
}

TEST_F(PageInterfaceTest, CalibrationResultsMapToTheirFlags)
{
    FakeScanner& fake = OpenPage();
    const struct {
        int32_t calibrator;
        int32_t expected;
    } cases[] = {{Calibrator::kCalibrated, 1}, {Calibrator::kCalibratedWhiteOnly, 2}, {Calibrator::kFailed, 0},
                 {Calibrator::kCancelled, 0}};
    for (const auto& c : cases) {
        fake.calibrator.result = c.calibrator;
        // Failed and cancelled both give 0, so a caller of this function cannot tell them apart.
        EXPECT_EQ(IO_CalibrateScanner(0), c.expected) << c.calibrator;
    }
    fake.calibrated = false;
    // The answer is the reverse of the scanner's calibrated state.
    EXPECT_EQ(IO_IsCalibrationNeeded(), 1);
    fake.calibrated = true;
    EXPECT_EQ(IO_IsCalibrationNeeded(), 0);
}

TEST_F(PageInterfaceTest, StatusBusyIsPolledForAboutTwoSeconds)
{
    FakeScanner& fake = OpenPage();
    // Status 2 is the busy answer. It does not change during the call, so IO_StartScan has to give
    // up by itself and return 0.
    fake.script.status = 2;
    const DWORD start = GetTickCount();
    EXPECT_EQ(IO_StartScan(), 0);
    // Unsigned subtraction stays right even if the tick count wraps between the two readings.
    const DWORD took = GetTickCount() - start;
    // The lower bound leaves room for the coarse tick count and proves that the call really
    // waited. The upper one is wide enough for a slow machine.
    EXPECT_GE(took, 1800u);
    EXPECT_LT(took, 6000u);
    fake.script.status = 1;
    EXPECT_EQ(IO_StartScan(), 1);
}

TEST_F(PageInterfaceTest, PaperAndButton)
{
    FakeScanner& fake = OpenPage();
    fake.script.paper = 1;
    EXPECT_EQ(IO_IsPaperOn(), 1);
    fake.script.paper = 0;
    EXPECT_EQ(IO_IsPaperOn(), 0);
    EXPECT_EQ(IO_IsButtonOn(), 1);
    // A query that fails is no press.
    fake.script.buttonThrows = SI_ERR_COMMUNICATION;
    // The communication error is not passed on, so callers see the same 0 as for a button that is
    // not pressed.
    EXPECT_EQ(IO_IsButtonOn(), 0);
}

TEST_F(PageInterfaceTest, PrefeedMovesAnEighthOfAnInchForwardAndPutsTheSettingsBack)
{
    // The test scanner names no Still Image device, so no device value turns the prefeed off.
    FakeScanner& fake = OpenPage();
    // The resolution, offset and direction set here differ from the 600, 75 and 0 that the prefeed
    // uses, so the checks after it can tell restored values from left-over ones.
    SIProperty p = IntRecord(SI_PROP_Y_RESOLUTION, 200);
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
    p = IntRecord(SI_PROP_Y_OFFSET, 33);
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);
    p = IntRecord(SI_PROP_REVERSE_FEED, 1);
    ASSERT_EQ(SI_SetProperty(&p), SI_OK);

    // Success is 0 here, whereas IO_FeedPage reports it with 1.
    EXPECT_EQ(IO_FeedOn(), 0);
    ASSERT_EQ(fake.feeds.size(), 1u);
    // The paper must move forward although SI_PROP_REVERSE_FEED was set to 1.
    EXPECT_EQ(fake.feeds[0].direction, 0);
    EXPECT_EQ(fake.feeds[0].yResolution, 600);
    // 75 lines at 600 dpi are an eighth of an inch.
    EXPECT_EQ(fake.feeds[0].yOffset, 75);
    EXPECT_EQ(Current(SI_PROP_Y_RESOLUTION), 200);
    EXPECT_EQ(Current(SI_PROP_Y_OFFSET), 33);
    EXPECT_EQ(Current(SI_PROP_REVERSE_FEED), 1);

    // A feed that breaks the connection is no success.
    fake.script.feedThrowsComm = true;
    EXPECT_NE(IO_FeedOn(), 0);
    // The count stays at 1: the broken feed was not recorded and no second try succeeded.
    EXPECT_EQ(fake.feeds.size(), 1u);
}

TEST(PageInterfaceTables, AdjustChannelValueClampsBeforeBuildingTheCurve)
{
    // The built values are what should reach the curve after clamping. Brightness and contrast
    // stay within -100 to 100, so 150 becomes 100. Shadow stays within 0 to 254, which leaves room
    // for a highlight at least one above it: shadow 255 with highlight 0 becomes 254 and 255.
    const struct {
        int16_t brightness, contrast, gammaCode, highlight, shadow;
        float gamma;
        uint32_t builtShadow, builtHighlight;
        int32_t builtBrightness, builtContrast;
    } cases[] = {
        {0, 0, 2, 255, 0, 1.0f, 0, 255, 0, 0},
        {10, -20, 12, 100, 200, 2.0f, 200, 201, 10, -20},  // shadow above highlight
        {150, -150, 0, 0, 255, 0.8f, 254, 255, 100, -100},
        {-5, 5, 7, 300, -4, 1.5f, 0, 255, -5, 5},
    };
    for (const auto& c : cases) {
        uint8_t got[256];
        uint8_t want[256];
        // The fill keeps a table that was not written from matching the expected curve.
        std::memset(got, 0xAA, sizeof got);
        IO_AdjustChannelValue(got, c.brightness, c.contrast, c.gammaCode, c.highlight, c.shadow);
        // The expected table comes from the same curve builder, so this test covers the clamping
        // and the gamma code, not the shape of the curve.
        BuildToneCurve(c.gamma, c.builtShadow, c.builtHighlight, c.builtBrightness, c.builtContrast, want, 256);
        EXPECT_EQ(0, std::memcmp(got, want, 256)) << c.shadow << "/" << c.highlight;
    }
    IO_AdjustChannelValue(nullptr, 0, 0, 2, 255, 0);  // no table: nothing
}

TEST(PageInterfaceTables, HardwareCheckFillsItsTexts)
{
    // The buffers fit the texts exactly, with their closing zero: "Release" needs 8 bytes and
    // "USB" needs 4. A longer text would write past the end.
    char a[8], b[4], c[4], d[2], e[2];
    // The 5s make a number that was not written show up in the sum below.
    int16_t x = 5, y = 5, z = 5;
    EXPECT_EQ(IO_HardwareCheck(a, b, c, d, e, &x, &y, &z), 1);
    EXPECT_STREQ(a, "Release");
    EXPECT_STREQ(b, "USB");
    EXPECT_STREQ(c, "---");
    EXPECT_STREQ(d, "1");
    EXPECT_STREQ(e, "0");
    EXPECT_EQ(x + y + z, 0);
}

}  // namespace
