// Scanning a sheet through QUARNLLD.DLL from the simulated scanner over the usbscan device
// files: frames at their limits, unlimited length ending at the paper's end, and the failures a
// sheet or a device can cause mid-scan, each followed by a scan that works.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "sim/control/SimControl.h"
#include "tests/scan/DllFixture.h"

namespace {

class ScanQuarn : public scantest::QuarnDll {
protected:
    void SetUp() override
    {
        QuarnDll::SetUp();
        if (NotReady())
            return;
        ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
    }

    struct Page {
        int32_t result = SI_OK;  // the read that ended it
        uint32_t lines = 0;
        std::vector<uint8_t> bytes;
    };
    // Reads until anything but 0; a page that never ends stops at maxLines.
    Page ReadPage(uint32_t chunk = 64, uint32_t maxLines = 20000)
    {
        Page page;
        const uint32_t stride = uint32_t(GetInt(SI_PROP_WIDTH_IN_BYTES));
        std::vector<uint8_t> buffer(size_t(stride) * chunk);
        const DWORD start = GetTickCount();
        while (page.lines < maxLines && GetTickCount() - start < 60000) {
            int32_t got = 0;
            page.result = SI_ReadImageData(buffer.data(), chunk, 0, &got);
            if (page.result != SI_OK || got < 0)
                break;
            page.bytes.insert(page.bytes.end(), buffer.begin(), buffer.begin() + size_t(got) * stride);
            page.lines += uint32_t(got);
        }
        return page;
    }

    // Gray at 100 dpi, width x length (1/100 inch) from the top.
    void GrayFrame(int32_t width, int32_t length)
    {
        SetInt(SI_PROP_X_RESOLUTION, 100);
        SetInt(SI_PROP_COLOR_MODE, SI_COLOR_MODE_GRAY);
        SetInt(SI_PROP_SCAN_WIDTH, width);
        SetInt(SI_PROP_SCAN_LENGTH, length);
    }

    // After any failure: another sheet scans whole.
    void ExpectUsable()
    {
        Sim("fault clear");
        Sim("plug");
        SI_CloseInterface();
        ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
        Sim("insert chart");
        GrayFrame(200, 50);
        ASSERT_EQ(SI_StartScan(), SI_OK);
        const Page page = ReadPage();
        EXPECT_EQ(page.result, SI_END_OF_PAGE);
        EXPECT_EQ(page.lines, 50u);
        EXPECT_EQ(SI_EndScan(), SI_OK);
    }
};

struct Frame {
    const char* name;
    int32_t dpi, mode, bitsPerChannel, width, length, reverse, threshold;
    int32_t top;   // lines at the resolution
    bool onSheet;  // the frame sees the chart, not only the backing plate above it (or, fed
                   // backwards, the plate the sheet leaves): calibrated, the plate reads even
};

void PrintTo(const Frame& f, std::ostream* os)
{
    *os << f.name;
}

class ScanFrames : public ScanQuarn, public ::testing::WithParamInterface<Frame> {};

TEST_P(ScanFrames, DeliverTheRequestedLinesAndBytes)
{
    const Frame f = GetParam();
    Sim("insert chart");
    SetInt(SI_PROP_X_RESOLUTION, f.dpi);
    SetInt(SI_PROP_COLOR_MODE, f.mode);
    // Bits per channel follow the mode (read-only); 16-bit samples are not offered.
    EXPECT_EQ(GetInt(SI_PROP_BITS_PER_CHANNEL), f.bitsPerChannel);
    SetInt(SI_PROP_SCAN_WIDTH, f.width);
    SetInt(SI_PROP_SCAN_LENGTH, f.length);
    SetInt(SI_PROP_Y_OFFSET, f.top);
    SetInt(SI_PROP_REVERSE_FEED, f.reverse);
    SetInt(SI_PROP_THRESHOLD, f.threshold);
    const uint32_t stride = uint32_t(GetInt(SI_PROP_WIDTH_IN_BYTES));
    const uint32_t bits = f.mode == SI_COLOR_MODE_LINEART ? 1 : f.bitsPerChannel * (f.mode == SI_COLOR_MODE_COLOR ? 3 : 1);
    EXPECT_EQ(stride, (uint32_t(f.width) * bits + 7) / 8);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const Page page = ReadPage(64, uint32_t(f.length) + 100);
    EXPECT_EQ(page.result, SI_END_OF_PAGE);
    EXPECT_EQ(page.lines, uint32_t(f.length));
    EXPECT_EQ(SI_EndScan(), SI_OK);
    // The chart is not blank: some byte of a frame on it differs from the first.
    bool varied = false;
    for (uint8_t b : page.bytes)
        varied = varied || b != page.bytes.front();
    if (f.onSheet) {
        EXPECT_TRUE(varied) << "the chart scanned blank";
    }
    // Nothing after the scan ended.
    int32_t got = 0;
    std::vector<uint8_t> line(stride);
    EXPECT_NE(SI_ReadImageData(line.data(), 1, 0, &got), SI_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ScanFrames,
    // The sheet's top edge lies about 0.42 inch below the first line scanned.
    ::testing::Values(Frame{"Color100WholeLength", 100, SI_COLOR_MODE_COLOR, 8, 864, 1400, 0, 0, 0, true},
                      Frame{"Gray600WholeWidth", 600, SI_COLOR_MODE_GRAY, 8, 5184, 60, 0, 0, 600, true},
                      Frame{"OnePixelOneLine", 300, SI_COLOR_MODE_GRAY, 8, 1, 1, 0, 0, 0, false},
                      Frame{"LineArtThreshold", 300, SI_COLOR_MODE_LINEART, 1, 1001, 300, 0, 40, 0, true},
                      Frame{"Reverse", 100, SI_COLOR_MODE_GRAY, 8, 500, 200, 1, 0, 0, false}));

// A process that dies mid-page leaves the scanner running, its buffer full; the next open takes
// it over: the scanner reports itself ready and a whole page comes.
TEST_F(ScanQuarn, APageADeadProcessLeftRunningHoldsNothingUp)
{
    SI_CloseInterface();
    Sim("pace on");  // unpaced, the scan would fill the buffer and the page end at once
    Sim("insert chart");
    ASSERT_EQ(scantest::RunSecondProcess("--die-mid-scan"), 77u) << "the other process did not die mid-page";
    ASSERT_EQ(SimStatusField("scanning"), "1") << "the dead process's scan did not stay running";

    Sim("pace off");
    ASSERT_EQ(SI_OpenInterface("Quarn__"), SI_OK);
    EXPECT_EQ(SimStatusField("scanning"), "0");
    EXPECT_EQ(SimStatusField("motor"), "idle");
    EXPECT_EQ(SimStatusField("buffered"), "0");
    int32_t status = 0;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 1) << "not ready";
    ExpectUsable();
}

// A process that opens the scanner while this one scans leaves the scan alone.
TEST_F(ScanQuarn, AnOpenFromAnotherProcessMidPageLeavesThePageWhole)
{
    Sim("pace on");
    Sim("insert chart");
    GrayFrame(200, 300);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const Page first = ReadPage(16, 32);
    ASSERT_EQ(first.result, SI_OK);
    ASSERT_EQ(SimStatusField("motor"), "scanning");
    EXPECT_EQ(scantest::RunSecondProcess(""), DWORD(SI_OK));
    EXPECT_EQ(SimStatusField("scanning"), "1") << "the other process's open stopped this scan";
    Sim("pace off");
    const Page rest = ReadPage();
    EXPECT_EQ(rest.result, SI_END_OF_PAGE);
    EXPECT_EQ(first.lines + rest.lines, 300u);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

TEST_F(ScanQuarn, UnlimitedLengthEndsAtThePapersEnd)
{
    Sim("insert chart");
    SetInt(SI_PROP_X_RESOLUTION, 100);
    SetInt(SI_PROP_COLOR_MODE, SI_COLOR_MODE_GRAY);
    SetInt(SI_PROP_SCAN_WIDTH, 300);
    SetInt(SI_PROP_UNLIMITED_LENGTH, 1);
    SetInt(SI_PROP_END_OF_PAGE_DETECT, 1);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const Page page = ReadPage(64, 5000);
    EXPECT_EQ(page.result, SI_END_OF_PAGE);
    // A letter chart: 1100 lines and the distance from the sensor to the line scanned.
    EXPECT_GT(page.lines, 1000u);
    EXPECT_LT(page.lines, 1300u);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// A finite frame longer than the sheet: the paper sensor cuts the page, and the detected length
// the scanner publishes is the page that was delivered.
TEST_F(ScanQuarn, DetectionEndsAShorterSheetAtTheMeasuredLength)
{
    Sim("insert chart");
    GrayFrame(300, 1400);
    SetInt(SI_PROP_END_OF_PAGE_DETECT, 1);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(GetInt(SI_PROP_EOP_DETECTED_LENGTH), 1400) << "the requested length until the sheet's end is seen";
    const Page page = ReadPage(64, 2000);
    EXPECT_EQ(page.result, SI_END_OF_PAGE);
    EXPECT_GT(page.lines, 1000u);
    EXPECT_LT(page.lines, 1300u);
    EXPECT_EQ(GetInt(SI_PROP_EOP_DETECTED_LENGTH), int32_t(page.lines));
    // Past the cut the page stays ended.
    int32_t got = -1;
    std::vector<uint8_t> line(300);
    EXPECT_EQ(SI_ReadImageData(line.data(), 1, 0, &got), SI_END_OF_PAGE);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

// A read after the scan ended is refused as a read without a scan, writes nothing and leaves the
// scanner idle: the same settings scan the next sheet whole.
TEST_F(ScanQuarn, ReadAfterTheScanEndedIsRefusedAndChangesNothing)
{
    Sim("insert chart");
    GrayFrame(200, 300);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    EXPECT_EQ(ReadPage(50, 100).lines, 100u);
    ASSERT_EQ(SI_EndScan(), SI_OK);

    std::vector<uint8_t> buffer(200 * 10, 0xA5);
    int32_t got = -7;
    EXPECT_EQ(SI_ReadImageData(buffer.data(), 10, 0, &got), SI_ERR_NO_SCAN);
    EXPECT_EQ(SI_GetLastError(), SI_ERR_NO_SCAN);
    EXPECT_EQ(got, -7);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), uint8_t(0xA5)), ptrdiff_t(buffer.size()));
    EXPECT_EQ(SI_ReadImageData(nullptr, 10, 2, nullptr), SI_ERR_NO_SCAN) << "before any argument check";
    EXPECT_EQ(SI_ReadImageData(buffer.data(), 0, 0, &got), SI_ERR_NO_SCAN);

    int32_t status = 0;
    EXPECT_EQ(SI_GetScannerStatus(&status), SI_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(quarnsim::SimField(SimReply("status"), "scanning"), "0");
    EXPECT_EQ(GetInt(SI_PROP_SCAN_LENGTH), 300);
    EXPECT_EQ(GetInt(SI_PROP_WIDTH_IN_BYTES), 200);
    EXPECT_EQ(SI_EndScan(), SI_OK);

    ASSERT_EQ(SI_FeedPaperOut(), SI_OK);
    Sim("insert chart");
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const Page page = ReadPage();
    EXPECT_EQ(page.result, SI_END_OF_PAGE);
    EXPECT_EQ(page.lines, 300u);
    EXPECT_EQ(SI_EndScan(), SI_OK);
}

TEST_F(ScanQuarn, PaperMissingAtStartEndsSoonWithDetection)
{
    GrayFrame(200, 1100);
    SetInt(SI_PROP_END_OF_PAGE_DETECT, 1);
    int32_t present = 1;
    EXPECT_EQ(SI_GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 0);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    const Page page = ReadPage();
    EXPECT_EQ(page.result, SI_END_OF_PAGE);
    EXPECT_LT(page.lines, 400u);
    EXPECT_EQ(SI_EndScan(), SI_OK);
    ExpectUsable();
}

TEST_F(ScanQuarn, SheetPulledOutMidScanEndsThePageEarly)
{
    // At the device's own pace the library cannot have read far ahead when the sheet goes.
    Sim("pace on");
    Sim("insert chart");
    GrayFrame(200, 1100);
    SetInt(SI_PROP_END_OF_PAGE_DETECT, 1);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    Page first = ReadPage(50, 200);
    EXPECT_EQ(first.result, SI_OK);
    Sim("remove");
    const Page rest = ReadPage();
    EXPECT_EQ(rest.result, SI_END_OF_PAGE);
    EXPECT_LT(first.lines + rest.lines, 700u);
    EXPECT_EQ(SI_EndScan(), SI_OK);
    ExpectUsable();
}

TEST_F(ScanQuarn, UnplugMidScanFailsTheReadAndLeavesTheLibraryUsable)
{
    Sim("insert chart");
    GrayFrame(200, 800);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    ReadPage(50, 100);
    Sim("unplug");
    const Page rest = ReadPage();
    EXPECT_NE(rest.result, SI_OK);
    EXPECT_NE(rest.result, SI_END_OF_PAGE);
    SI_EndScan();
    ExpectUsable();
}

TEST_F(ScanQuarn, JammedSheetFailsTheEject)
{
    Sim("insert chart");
    Sim("fault jam");
    const DWORD start = GetTickCount();
    EXPECT_NE(SI_FeedPaperOut(), SI_OK);
    EXPECT_LT(GetTickCount() - start, 120000u);
    ExpectUsable();
}

TEST_F(ScanQuarn, EjectAndFeedMoveTheSheet)
{
    Sim("insert chart");
    int32_t present = 0;
    EXPECT_EQ(SI_GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 1);
    SetInt(SI_PROP_X_RESOLUTION, 100);
    SetInt(SI_PROP_Y_OFFSET, 100);
    EXPECT_EQ(SI_Feed(), SI_OK);
    EXPECT_EQ(SI_FeedPaperOut(), SI_OK);
    EXPECT_EQ(SI_GetPaperStatus(&present), SI_OK);
    EXPECT_EQ(present, 0);
}

TEST_F(ScanQuarn, EndScanFromAnotherThread)
{
    Sim("insert chart");
    GrayFrame(200, 600);
    ASSERT_EQ(SI_StartScan(), SI_OK);
    ReadPage(50, 100);
    int32_t ended = -1;
    std::thread([&] { ended = SI_EndScan(); }).join();
    // Whatever the other thread was told, this one can end the scan and scan again.
    SI_EndScan();
    ExpectUsable();
    (void)ended;
}

}  // namespace
