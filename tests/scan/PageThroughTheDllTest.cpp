// The page-level functions of QUARNLLD.DLL against the simulated scanner, bound by name as a
// front end binds them: whole pages from one settings record, the calls in right and wrong
// orders, paper and button, feeds, calibration, and pages that a sheet or the device spoils,
// each followed by a page that works.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/page/PageLayer.h"
#include "core/api/QuarnIO.h"
#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"
#include "tests/scan/DllFixture.h"

namespace {

// The usbscan port by default; the Still Image tests build these cases again with "Quarn".
#ifndef QUARN_PAGE_TEST_SCANNER
#define QUARN_PAGE_TEST_SCANNER "Quarn__"
#endif
constexpr const char* kScanner = QUARN_PAGE_TEST_SCANNER;

constexpr int16_t kBlock = 50;
// Two scans of one sheet differ by the sensor's noise: a few levels a byte on average (black
// rows the most). A row out of its place on the chart's line pattern differs by far more.
constexpr int32_t kNoisePerByte = 6;

// Tone neutral (gamma 1.0), rows in scan order, no exposure scaling, no detection.
ScanSettings Settings(int16_t mode, int16_t dpi, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    ScanSettings s;
    std::memset(&s, 0, sizeof s);
    s.mode = mode;
    s.dpi = dpi;
    s.gammaCode = 2;
    s.highlight = 255;
    s.top = top;
    s.left = left;
    s.bottom = bottom;
    s.right = right;
    s.lineOrder = 1;
    return s;
}

class PageQuarn : public scantest::QuarnDll {
protected:
    void SetUp() override
    {
        QuarnDll::SetUp();
        if (NotReady())
            return;
        ASSERT_EQ(IO_OpenInterface(kScanner), 0);
    }
    void CloseScanner() override
    {
        SI_EndScan();
        IO_CloseInterface();
    }

    std::string CalibrationFilePath()
    {
        SIProperty p = {};
        p.id = SI_PROP_DATA_DIRECTORY;
        if (SI_GetProperty(&p) != SI_OK || p.slots[0] == 0)
            return std::string();
        std::string folder = reinterpret_cast<const char*>(p.slots[0]);
        if (!folder.empty() && folder.back() != '\\')
            folder += '\\';
        return folder + "Calibration.dat";
    }

    struct Blocks {
        int32_t rows = 0;
        int16_t last = 0;      // what the call that ended the reading returned
        bool ended = false;    // *endOfPage came back set
        bool endWritten = true;
        std::vector<int16_t> sizes;
        std::vector<uint8_t> bytes;  // rows at the padded stride
    };
    // Blocks of rows as a front end asks for them: never more than the page has left, so the
    // page's end arrives on a call of its own; stops at the first call that delivers nothing or
    // reports the end.
    Blocks ReadBlocks(uint32_t stride, int32_t length, int16_t block = kBlock)
    {
        return ReadBlocks(IO(), stride, length, block);
    }
    Blocks ReadBlocks(const testio::IOFunctions& page, uint32_t stride, int32_t length, int16_t block = kBlock)
    {
        Blocks b;
        std::vector<uint8_t> buffer(size_t(stride) * size_t(block));
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 60000) {
            const int16_t want = int16_t(length - b.rows >= block ? block : length - b.rows > 0 ? length - b.rows : block);
            int16_t end = 7;
            const int16_t n = page.IO_GetImageBlock(buffer.data(), want, &end, 0, 0);
            b.endWritten = end != 7;
            if (n > 0) {
                EXPECT_LE(n, want);
                b.sizes.push_back(n);
                b.bytes.insert(b.bytes.end(), buffer.begin(), buffer.begin() + size_t(n) * stride);
                b.rows += n;
            }
            if (n <= 0 || end == 1) {
                b.last = n;
                b.ended = end == 1;
                break;
            }
        }
        return b;
    }

    // Lines straight from the SI_ functions with the properties as they stand.
    std::vector<uint8_t> ReadThroughSi(uint32_t bytesPerLine, uint32_t lines)
    {
        std::vector<uint8_t> all;
        EXPECT_EQ(SI_StartScan(), SI_OK);
        std::vector<uint8_t> buffer(size_t(bytesPerLine) * 64);
        int32_t result = SI_OK;
        const DWORD start = GetTickCount();
        while (result == SI_OK && GetTickCount() - start < 60000 && all.size() < size_t(bytesPerLine) * lines) {
            int32_t got = 0;
            result = SI_ReadImageData(buffer.data(), 64, 0, &got);
            if (result == SI_OK || result == SI_END_OF_PAGE)
                all.insert(all.end(), buffer.begin(), buffer.begin() + size_t(got) * bytesPerLine);
        }
        EXPECT_EQ(SI_EndScan(), SI_OK);
        return all;
    }

    // A grey 100 dpi page of 2 x 1 inches, read whole through the page functions.
    void ExpectAPageWorks()
    {
        Sim("insert chart");
        ScanSettings s = Settings(IO_MODE_GRAY, 100, 0, 0, 100, 200);
        s.endOfPageDetect = 1;
        int32_t width = 0, length = 0;
        ASSERT_EQ(IO_StartScanPage(&s, &width, &length), 1) << "last result " << SI_GetLastError();
        EXPECT_EQ(width, 200);
        EXPECT_EQ(length, 100);
        const Blocks b = ReadBlocks(200, length);
        EXPECT_EQ(b.rows, 100);
        EXPECT_EQ(b.last, -1);
        EXPECT_TRUE(b.ended);
        EXPECT_EQ(IO_EndScanPage(), 0);
        EXPECT_EQ(IO_FeedPage(), 1);
        EXPECT_FALSE(IO_IsPaperOn());
    }
};

// ---- whole pages ----

// The page layer in this process over the SI_ table bound from the library, behind the IO_
// signatures, so that one case body drives either it or the library's own IO_ exports.
quarn::client::PageLayer* gLayer = nullptr;

int32_t SIAPI LayerGetPageDimension(ScanSettings* s, int32_t* w, int32_t* l) { return gLayer->GetPageDimension(s, w, l); }
int32_t SIAPI LayerStartScanPage(ScanSettings* s, int32_t* w, int32_t* l) { return gLayer->StartScanPage(s, w, l); }
int16_t SIAPI LayerGetImageBlock(uint8_t* buffer, int16_t lines, int16_t* end, int32_t unused, int32_t side)
{
    return gLayer->GetImageBlock(buffer, lines, end, unused, side);
}
int32_t SIAPI LayerEndScanPage(void) { return gLayer->EndScanPage(); }
int32_t SIAPI LayerIsPaperOn(void) { return gLayer->IsPaperOn(); }
int32_t SIAPI LayerFeedPage(void) { return gLayer->FeedPage(); }

testio::IOFunctions LayerFaces()
{
    testio::IOFunctions page;
    page.IO_GetPageDimension = LayerGetPageDimension;
    page.IO_StartScanPage = LayerStartScanPage;
    page.IO_GetImageBlock = LayerGetImageBlock;
    page.IO_EndScanPage = LayerEndScanPage;
    page.IO_IsPaperOn = LayerIsPaperOn;
    page.IO_FeedPage = LayerFeedPage;
    return page;
}

enum class Way {
    Exports,             // the library's IO_ exports: the page layer over its own functions
    BoundTable,          // the page layer here over the bound table, as the exports run it
    BoundTableAsScanned  // the same, in the mode of a front end that turns the rows itself
};

const char* WayName(Way w)
{
    switch (w) {
    case Way::Exports: return "Exports";
    case Way::BoundTable: return "BoundTable";
    case Way::BoundTableAsScanned: return "BoundTableAsScanned";
    }
    return "?";
}

void PrintTo(Way w, std::ostream* os)
{
    *os << WayName(w);
}

struct PageCase {
    const char* name;
    int16_t mode, dpi;
    int16_t top, left, bottom, right;  // 1/100 inch
    int16_t lineOrder, endOfPageDetect;
    int32_t width, length, xOffset, yOffset, bytesPerLine, stride;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

const PageCase kPageCases[] = {
    // Frames over the chart's bands of horizontal lines, whose rows tell every line's place.
    // 3.01 x 3 in from (0.5, 7.6): 301 bytes a row, padded to 304, rows in scan order.
    {"Grey100", IO_MODE_GRAY, 100, 760, 50, 1060, 351, 1, 0, 301, 300, 50, 760, 301, 304},
    // 1.67 x 2 in from (1, 7.5) at 150 dpi: 250.5 pixels round down; 750 bytes padded
    // to 752; rows last-first in each block, channels 2, 1, 0, the end reported.
    {"Colour150", IO_MODE_COLOR, 150, 750, 100, 950, 267, 0, 1, 250, 300, 150, 1125, 750, 752},
    // From half an inch in to past the sensor's end (8.64 in): the width is what the sensor
    // has left right of the offset, 814 pixels padded to 816.
    {"Grey100ToTheSensorsEnd", IO_MODE_GRAY, 100, 760, 50, 860, 900, 1, 0, 814, 100, 50, 760, 814, 816},
};

class WholePage : public PageQuarn, public ::testing::WithParamInterface<std::tuple<PageCase, Way>> {
protected:
    void TearDown() override
    {
        gLayer = nullptr;
        PageQuarn::TearDown();
    }
};

TEST_P(WholePage, MatchesTheFrameAndTheLinesTheScannerDelivers)
{
    const PageCase c = std::get<0>(GetParam());
    const Way way = std::get<1>(GetParam());
    const bool asScanned = way == Way::BoundTableAsScanned;
    quarn::client::PageLayer layer(SI(), asScanned ? quarn::client::PageRows::AsScanned
                                                   : quarn::client::PageRows::AsAsked);
    gLayer = &layer;
    const testio::IOFunctions page = way == Way::Exports ? IO() : LayerFaces();

    Sim("insert chart");
    ScanSettings s = Settings(c.mode, c.dpi, c.top, c.left, c.bottom, c.right);
    s.lineOrder = c.lineOrder;
    s.endOfPageDetect = c.endOfPageDetect;

    int32_t width = -1, length = -1;
    ASSERT_EQ(page.IO_GetPageDimension(&s, &width, &length), 1) << "last result " << SI_GetLastError();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(length, c.length);
    width = length = -1;
    ASSERT_EQ(page.IO_StartScanPage(&s, &width, &length), 1) << "last result " << SI_GetLastError();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(GetInt(SI_PROP_X_OFFSET), c.xOffset);
    EXPECT_EQ(GetInt(SI_PROP_Y_OFFSET), c.yOffset);
    EXPECT_EQ(GetInt(SI_PROP_WIDTH_IN_BYTES), c.bytesPerLine);
    if (c.mode == IO_MODE_COLOR) {
        EXPECT_EQ(GetInt(SI_PROP_COLOR_ORDER), c.lineOrder == 0 ? SI_COLOR_ORDER_210 : SI_COLOR_ORDER_012);
    }

    const Blocks b = ReadBlocks(page, uint32_t(c.stride), length);
    EXPECT_EQ(b.rows, c.length);
    // The page's end on a call of its own: no rows, -1; a front end that turns the rows itself
    // hears 0 when detection reports the end.
    EXPECT_EQ(b.last, asScanned && c.endOfPageDetect != 0 ? 0 : -1) << "the call after the last row";
    EXPECT_EQ(b.ended, c.endOfPageDetect != 0);
    EXPECT_EQ(b.endWritten, asScanned || c.endOfPageDetect != 0) << "when *endOfPage is written";
    EXPECT_EQ(page.IO_EndScanPage(), 0);
    EXPECT_TRUE(page.IO_IsPaperOn());
    EXPECT_EQ(page.IO_FeedPage(), 1);
    EXPECT_FALSE(page.IO_IsPaperOn());
    ASSERT_EQ(b.bytes.size(), size_t(c.length) * size_t(c.stride));

    // The same sheet again, read straight through the SI_ functions with the properties the
    // settings left: the page holds exactly those lines, each block's rows last-first with line
    // order 0 (unless the rows come as scanned), each row followed by zero bytes up to the stride.
    // The sheet goes and comes back; the device keeps its power (a reset would power the chip up
    // under the open library, taking with it what the open and the calibration programmed).
    Sim("remove");
    Sim("insert chart");
    const std::vector<uint8_t> lines = ReadThroughSi(uint32_t(c.bytesPerLine), uint32_t(c.length));
    ASSERT_EQ(lines.size(), size_t(c.length) * size_t(c.bytesPerLine));
    const bool reversed = c.lineOrder == 0 && !asScanned;
    int32_t row = 0, mismatches = 0, padding = 0;
    double worst = 0;
    for (int16_t size : b.sizes) {
        for (int32_t k = 0; k < size; ++k) {
            const int32_t line = reversed ? row + size - 1 - k : row + k;
            const uint8_t* got = &b.bytes[size_t(row + k) * size_t(c.stride)];
            const uint8_t* want = &lines[size_t(line) * size_t(c.bytesPerLine)];
            int32_t difference = 0;
            for (int32_t x = 0; x < c.bytesPerLine; ++x)
                difference += std::abs(int32_t(got[x]) - int32_t(want[x]));
            worst = std::max(worst, double(difference) / c.bytesPerLine);
            if (difference > kNoisePerByte * c.bytesPerLine)
                ++mismatches;
            for (int32_t x = c.bytesPerLine; x < c.stride; ++x)
                padding += got[x] != 0;
        }
        row += size;
    }
    EXPECT_EQ(mismatches, 0) << "rows that are not the scanner's line in its place; worst " << worst;
    EXPECT_EQ(padding, 0) << "padding bytes that are not zero";
    bool varied = false;
    for (uint8_t v : lines)
        varied = varied || v != lines.front();
    EXPECT_TRUE(varied) << "the chart scanned blank";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WholePage,
    ::testing::Combine(::testing::ValuesIn(kPageCases),
                       ::testing::Values(Way::Exports, Way::BoundTable, Way::BoundTableAsScanned)),
    [](const ::testing::TestParamInfo<std::tuple<PageCase, Way>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + WayName(std::get<1>(info.param));
    });

// ---- the calls in right and wrong orders ----

enum class Call { Open, Close, Status, Dimension, Start, Block, EndPage, Eject, Paper };

const char* CallName(Call c)
{
    switch (c) {
    case Call::Open: return "IO_OpenInterface";
    case Call::Close: return "IO_CloseInterface";
    case Call::Status: return "IO_StartScan";
    case Call::Dimension: return "IO_GetPageDimension";
    case Call::Start: return "IO_StartScanPage";
    case Call::Block: return "IO_GetImageBlock";
    case Call::EndPage: return "IO_EndScanPage";
    case Call::Eject: return "IO_FeedPage";
    case Call::Paper: return "IO_IsPaperOn";
    }
    return "?";
}

constexpr int32_t kSomeRows = 1000;  // a block with rows in it

struct Step {
    Call call;
    int32_t expected;
};

struct OrderCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallOrder : public PageQuarn, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CallOrder, GivesTheExpectedResults)
{
    Sim("insert chart");
    ScanSettings s = Settings(IO_MODE_GRAY, 100, 0, 0, 200, 200);
    std::vector<uint8_t> buffer(200 * 20);
    int step = 0;
    for (const Step& st : GetParam().steps) {
        int32_t got = 0;
        int32_t width = 0, length = 0;
        int16_t end = 0;
        switch (st.call) {
        case Call::Open: got = IO_OpenInterface(kScanner); break;
        case Call::Close: got = IO_CloseInterface(); break;
        case Call::Status: got = IO_StartScan(); break;
        case Call::Dimension: got = IO_GetPageDimension(&s, &width, &length); break;
        case Call::Start: got = IO_StartScanPage(&s, &width, &length); break;
        case Call::Block:
            got = IO_GetImageBlock(buffer.data(), 20, &end, 0, 0);
            if (got > 0 && got <= 20)
                got = kSomeRows;
            break;
        case Call::EndPage: got = IO_EndScanPage(); break;
        case Call::Eject: got = IO_FeedPage(); break;
        case Call::Paper: got = IO_IsPaperOn() ? 1 : 0; break;
        }
        EXPECT_EQ(got, st.expected) << "step " << step << ", " << CallName(st.call) << " (last result "
                                    << SI_GetLastError() << ")";
        ++step;
    }
}

using C = Call;
INSTANTIATE_TEST_SUITE_P(
    Orders, CallOrder,
    ::testing::Values(
        OrderCase{"APageInOrder",
                  {{C::Status, 1}, {C::Dimension, 1}, {C::Start, 1}, {C::Block, kSomeRows}, {C::Block, kSomeRows},
                   {C::EndPage, 0}, {C::Eject, 1}, {C::Paper, 0}}},
        OrderCase{"BlockBeforeAnyPage", {{C::Block, -1}, {C::EndPage, 0}, {C::Start, 1}, {C::Block, kSomeRows}, {C::EndPage, 0}}},
        OrderCase{"BlockAfterThePageEnded", {{C::Start, 1}, {C::Block, kSomeRows}, {C::EndPage, 0}, {C::Block, -1}}},
        OrderCase{"EndPageTwice", {{C::Start, 1}, {C::EndPage, 0}, {C::EndPage, 0}, {C::Start, 1}, {C::Block, kSomeRows}}},
        // The second start finds the scanner busy; the first page carries on.
        OrderCase{"StartWhileAPageRuns",
                  {{C::Start, 1}, {C::Block, kSomeRows}, {C::Start, 0}, {C::Block, kSomeRows}, {C::EndPage, 0},
                   {C::Start, 1}, {C::Block, kSomeRows}, {C::EndPage, 0}}},
        // A busy scanner is no ready scanner: IO_StartScan gives up after its polls.
        OrderCase{"StatusWhileAPageRuns", {{C::Start, 1}, {C::Status, 0}, {C::EndPage, 0}, {C::Status, 1}}},
        OrderCase{"EjectRefusedMidPage",
                  {{C::Start, 1}, {C::Eject, 0}, {C::Paper, 1}, {C::Block, kSomeRows}, {C::EndPage, 0}, {C::Eject, 1},
                   {C::Paper, 0}}},
        // Closing drops the page; the interface opens again and the next page starts.
        OrderCase{"CloseMidPage",
                  {{C::Start, 1}, {C::Block, kSomeRows}, {C::Close, 0}, {C::Block, -1}, {C::EndPage, SI_ERR_NOT_OPEN},
                   {C::Open, 0}, {C::Start, 1}, {C::Block, kSomeRows}, {C::EndPage, 0}}},
        OrderCase{"CallsWhileClosed",
                  {{C::Close, 0}, {C::Close, SI_ERR_NOT_OPEN}, {C::Status, 0}, {C::Dimension, 0}, {C::Start, 0},
                   {C::Block, -1}, {C::EndPage, SI_ERR_NOT_OPEN}, {C::Eject, 0}, {C::Paper, 0}, {C::Open, 0},
                   {C::Open, SI_ERR_ALREADY_OPEN}, {C::Paper, 1}, {C::Start, 1}, {C::Block, kSomeRows}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ---- paper, button, feeds, calibration ----

TEST_F(PageQuarn, PaperButtonPrefeedAndEject)
{
    EXPECT_FALSE(IO_IsPaperOn());
    EXPECT_FALSE(IO_IsButtonOn());
    Sim("press");
    EXPECT_TRUE(IO_IsButtonOn());
    EXPECT_FALSE(IO_IsButtonOn()) << "one press reads once";

    Sim("insert chart");
    EXPECT_TRUE(IO_IsPaperOn());
    // The prefeed moves the sheet an eighth of an inch on and puts back what it changed.
    SetInt(SI_PROP_X_RESOLUTION, 200);
    SetInt(SI_PROP_Y_OFFSET, 37);
    SetInt(SI_PROP_REVERSE_FEED, SI_FEED_BACKWARD);
    const double before = std::stod(SimStatusField("position"));
    EXPECT_EQ(IO_FeedOn(), 0);
    EXPECT_NEAR(std::stod(SimStatusField("position")) - before, 0.125, 0.01);
    EXPECT_EQ(GetInt(SI_PROP_Y_RESOLUTION), 200);
    EXPECT_EQ(GetInt(SI_PROP_Y_OFFSET), 37);
    EXPECT_EQ(GetInt(SI_PROP_REVERSE_FEED), SI_FEED_BACKWARD);
    EXPECT_TRUE(IO_IsPaperOn());

    EXPECT_EQ(IO_FeedPage(), 1);
    EXPECT_FALSE(IO_IsPaperOn());
    EXPECT_EQ(SimStatusField("page"), "none");
    ExpectAPageWorks();
}

struct CalibrationCase {
    const char* name;
    const char* sheet;  // inserted before the calibration, or nullptr
    int32_t result;     // IO_CalibrateScanner's
    bool writesFile;
};

void PrintTo(const CalibrationCase& c, std::ostream* os)
{
    *os << c.name;
}

class PageCalibration : public PageQuarn, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(PageCalibration, ReportsTheOutcomeAndLeavesTheSheetOut)
{
    const CalibrationCase c = GetParam();
    const std::string path = CalibrationFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, scantest::CalibrationFileKeeper::ShippedPath()) << "the fixture keeps another file than the library's";
    if (c.sheet != nullptr)
        Sim(std::string("insert ") + c.sheet);
    EXPECT_EQ(IO_CalibrateScanner(0), c.result) << "last result " << SI_GetLastError();
    EXPECT_EQ(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, c.writesFile);
    EXPECT_EQ(IO_IsCalibrationNeeded(), c.writesFile ? 0 : 1);
    EXPECT_FALSE(IO_IsPaperOn()) << "the sheet is ejected after a calibration, whatever its outcome";
    ExpectAPageWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, PageCalibration,
    ::testing::Values(CalibrationCase{"CalibrationSheet", "calibration", 1, true},
                      CalibrationCase{"WhiteSheet", "white", 2, true},
                      CalibrationCase{"NoSheet", nullptr, 0, false}),
    [](const ::testing::TestParamInfo<CalibrationCase>& info) { return std::string(info.param.name); });

// ---- pages a sheet or the device spoils ----

enum class Outcome {
    EndsEarly,   // the end of the page reported well before the frame's length
    WholeFrame,  // every row of the frame, the end reported
    Fails,       // a block fails
};

struct SpoiledCase {
    const char* name;
    const char* sheet;    // inserted before the page, or nullptr
    const char* midPage;  // done to the simulator after the first block
    Outcome outcome;
    int32_t eject;    // IO_FeedPage after the page
    bool reopen;      // the next page needs the interface opened again
    bool paced;       // lines at the device's own pace, so the library has not read far ahead
                      // of the first block when the simulator acts
};

void PrintTo(const SpoiledCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpoiledPage : public PageQuarn, public ::testing::WithParamInterface<SpoiledCase> {};

TEST_P(SpoiledPage, FailsCleanlyAndTheNextPageWorks)
{
    const SpoiledCase c = GetParam();
    if (c.paced)
        Sim("pace on");
    if (c.sheet != nullptr)
        Sim(std::string("insert ") + c.sheet);
    // 2 x 8 in at 100 dpi with detection on.
    ScanSettings s = Settings(IO_MODE_GRAY, 100, 0, 0, 800, 200);
    s.endOfPageDetect = 1;
    int32_t width = 0, length = 0;
    ASSERT_EQ(IO_StartScanPage(&s, &width, &length), 1) << "last result " << SI_GetLastError();
    ASSERT_EQ(length, 800);
    std::vector<uint8_t> first(200 * kBlock);
    int16_t end = 0;
    const int16_t firstRows = IO_GetImageBlock(first.data(), kBlock, &end, 0, 0);
    EXPECT_EQ(firstRows, kBlock);
    if (c.midPage != nullptr)
        Sim(c.midPage);
    const DWORD start = GetTickCount();
    const Blocks rest = ReadBlocks(200, length - firstRows);
    EXPECT_LT(GetTickCount() - start, 60000u);
    const int32_t rows = firstRows + rest.rows;
    switch (c.outcome) {
    case Outcome::EndsEarly:
        EXPECT_TRUE(rest.ended);
        EXPECT_LT(rows, 500);
        break;
    case Outcome::WholeFrame:
        EXPECT_EQ(rows, 800);
        EXPECT_EQ(rest.last, -1);
        EXPECT_TRUE(rest.ended);
        break;
    case Outcome::Fails:
        EXPECT_EQ(rest.last, -1);
        EXPECT_FALSE(rest.ended);
        EXPECT_LT(rows, 800);
        break;
    }
    IO_EndScanPage();
    EXPECT_EQ(IO_FeedPage(), c.eject) << "last result " << SI_GetLastError();

    Sim("fault clear");
    Sim("plug");
    if (c.reopen) {
        IO_CloseInterface();
        ASSERT_EQ(IO_OpenInterface(kScanner), 0);
    }
    if (IO_IsPaperOn()) {
        EXPECT_EQ(IO_FeedPage(), 1) << "the sheet that stuck comes out once it moves";
    }
    ExpectAPageWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpoiledPage,
    ::testing::Values(
        // Nothing in the feeder: the paper sensor ends the page an inch or so in.
        SpoiledCase{"SheetMissing", nullptr, nullptr, Outcome::EndsEarly, 1, false, false},
        SpoiledCase{"SheetPulledOut", "chart", "remove", Outcome::EndsEarly, 1, false, true},
        // A jammed sheet covers the sensor to the end of the frame and will not come out; the
        // failed eject reports a communication failure, which only a new open clears here.
        SpoiledCase{"SheetJams", "chart", "fault jam", Outcome::WholeFrame, 0, true, false},
        SpoiledCase{"Unplugged", "chart", "unplug", Outcome::Fails, 0, true, false}),
    [](const ::testing::TestParamInfo<SpoiledCase>& info) { return std::string(info.param.name); });

}  // namespace
