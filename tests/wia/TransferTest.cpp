// Acquisitions through the WIA service stand-in over the simulated scanner: memory bands and BMP
// files at two resolutions in both colour modes checked against the scanner's own lines, the
// chart's fidelity after calibration, and every way a transfer can end early, each followed by a
// transfer that works.
#include "tests/wia/ItemFixture.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "sim/model/Page.h"
#include "tests/scan/CalibrationFileKeeper.h"
#include "tools/scan/Fidelity.h"

namespace {

using namespace wiatest;

// A row's mean difference from the scanner's own line, per byte, that still counts as the line.
constexpr int32_t kNoisePerByte = 6;
constexpr double kLeastPsnr = 30.0;

// What the application receives: the bytes at their offsets, progress and page ends. A case
// may act at a band (return S_FALSE or an error, steer the simulator).
class Receiver : public WiaSvcTransferSink {
public:
    std::vector<BYTE> bytes;
    std::vector<LONG> percents;
    std::vector<LONG> lengths;  // of each IT_MSG_DATA call
    LONG dataCalls = 0, statusCalls = 0, pageEnds = 0;
    // Called at the n-th band (1-based) of data or progress; its answer is the callback's.
    LONG actAt = 0;
    std::function<HRESULT()> act;

    HRESULT STDMETHODCALLTYPE OnTransfer(LONG message, LONG, LONG percent, LONG offset, LONG length, const BYTE* data,
                                         LONG) override
    {
        if (message == IT_MSG_NEW_PAGE) {
            ++pageEnds;
            return S_OK;
        }
        LONG call = 0;
        if (message == IT_MSG_DATA) {
            call = ++dataCalls;
            lengths.push_back(length);
            if (offset < 0 || length < 0)
                return E_INVALIDARG;
            if (bytes.size() < size_t(offset) + size_t(length))
                bytes.resize(size_t(offset) + size_t(length));
            std::memcpy(bytes.data() + offset, data, size_t(length));
        } else if (message == IT_MSG_STATUS) {
            call = ++statusCalls;
        }
        percents.push_back(percent);
        const LONG band = message == IT_MSG_DATA ? call - 1 : call;  // the header comes first
        if (act && band == actAt)
            return act();
        return S_OK;
    }
};

struct Frame {
    LONG dataType;  // WIA_DATA_COLOR or WIA_DATA_GRAYSCALE
    LONG dpi;
    LONG xPos, yPos, width, length;  // pixels and lines at dpi
};

// The calibration a case made, for the later ones to start from: kept in this program and in
// a file of the temporary folder for the later programs of the run (each case may run alone).
// A calibration the library refuses to load is made again.
std::vector<char> g_calibration;

std::string CachePath()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "quarn-wia-tests-calibration.dat";
}

std::vector<char> ReadFileBytes(const std::string& path)
{
    std::vector<char> bytes;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size = {};
    GetFileSizeEx(f, &size);
    bytes.resize(size_t(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != bytes.size())
        bytes.clear();
    CloseHandle(f);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<char>& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

class WiaTransfer : public WiaItems {
protected:
    void SetUp() override
    {
        if (g_calibration.empty())
            g_calibration = ReadFileBytes(CachePath());
        if (!g_calibration.empty() && keep_.Clear())
            WriteFileBytes(keep_.Path(), g_calibration);  // before the library opens and loads it
        WiaItems::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Calibrate();
    }

    // A transfer needs a calibrated scanner (else the minidriver asks the user, whom the test
    // prefix cannot show a message). The keeper moved the prefix's file aside before the library
    // opened and puts it back after the case; the first case calibrates on the simulator's sheet,
    // the later ones start from the file it made.
    void Calibrate(bool afresh = false)
    {
        int32_t calibrated = 0;
        if (!afresh && !g_calibration.empty() && lib_.SI_IsCalibrated(&calibrated) == SI_OK && calibrated != 0)
            return;
        Sim("insert calibration");
        DWORD returned = 0;
        ASSERT_EQ(usd_->Escape(0x1001 /* calibrate */, nullptr, 0, nullptr, 0, &returned), S_OK);
        Fresh();
        ASSERT_EQ(lib_.SI_IsCalibrated(&calibrated), SI_OK);
        ASSERT_NE(calibrated, 0);
        std::vector<char> made = ReadFileBytes(keep_.Path());
        ASSERT_FALSE(made.empty()) << "calibrating writes " << keep_.Path();
        g_calibration.swap(made);
        WriteFileBytes(CachePath(), g_calibration);
    }

    void SetFrame(const Frame& f, LONG tymed)
    {
        ASSERT_EQ(Write(feeder_, {{WIA_IPA_TYMED, tymed}}), S_OK);
        ASSERT_EQ(Write(feeder_, {{WIA_IPA_DATATYPE, f.dataType}}), S_OK);
        ASSERT_EQ(Write(feeder_, {{WIA_IPS_XRES, f.dpi}}), S_OK);
        ASSERT_EQ(Write(feeder_, {{WIA_IPS_XPOS, f.xPos}, {WIA_IPS_YPOS, f.yPos}}), S_OK);
        ASSERT_EQ(Write(feeder_, {{WIA_IPS_XEXTENT, f.width}, {WIA_IPS_YEXTENT, f.length}}), S_OK);
    }

    HRESULT Acquire(Receiver* sink, const wchar_t* file = nullptr, LONG bufferSize = 0, WiaSvcTransfer* out = nullptr)
    {
        WiaSvcTransfer t = {};
        t.fileName = file;
        t.bufferSize = bufferSize;
        t.sink = sink;
        const HRESULT r = WiaSvcAcquire(feeder_, &t);
        if (out != nullptr)
            *out = t;
        return r;
    }

    // The frame's lines straight from the library, with the settings the transfer pushed.
    std::vector<uint8_t> ScannerLines(uint32_t bytesPerLine, uint32_t lines)
    {
        Fresh();
        Sim("insert chart");
        std::vector<uint8_t> all;
        EXPECT_EQ(lib_.SI_StartScan(), SI_OK);
        std::vector<uint8_t> buffer(size_t(bytesPerLine) * 64);
        int32_t result = SI_OK;
        const DWORD start = GetTickCount();
        while (result == SI_OK && GetTickCount() - start < 60000 && all.size() < size_t(bytesPerLine) * lines) {
            int32_t got = 0;
            result = lib_.SI_ReadImageData(buffer.data(), 64, 0, &got);
            if (result == SI_OK || result == SI_END_OF_PAGE)
                all.insert(all.end(), buffer.begin(), buffer.begin() + size_t(got) * bytesPerLine);
        }
        EXPECT_EQ(lib_.SI_EndScan(), SI_OK);
        lib_.SI_FeedPaperOut();
        return all;
    }

    // Rows of `stride` bytes, top first, against the scanner's lines of `raw` bytes.
    void ExpectScannerLines(const BYTE* rows, LONG stride, LONG raw, LONG count, const std::vector<uint8_t>& lines)
    {
        ASSERT_EQ(lines.size(), size_t(raw) * size_t(count));
        int32_t mismatches = 0;
        double worst = 0;
        for (LONG k = 0; k < count; ++k) {
            int32_t difference = 0;
            for (LONG x = 0; x < raw; ++x)
                difference += std::abs(int32_t(rows[size_t(k) * stride + x]) - int32_t(lines[size_t(k) * raw + x]));
            worst = std::max(worst, double(difference) / raw);
            if (difference > kNoisePerByte * raw)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "rows that are not the scanner's line in its place; worst " << worst;
        bool varied = false;
        for (uint8_t v : lines)
            varied = varied || v != lines.front();
        EXPECT_TRUE(varied) << "the chart scanned blank: " << int(lines.front()) << " " << int(rows[0]) << " "
                            << int(rows[size_t(count / 2) * stride + raw / 2]) << " last " << LibInt(SI_PROP_Y_OFFSET)
                            << " " << LibInt(SI_PROP_SCAN_LENGTH) << " " << LibInt(SI_PROP_X_OFFSET) << " "
                            << LibInt(SI_PROP_SCAN_WIDTH);
    }

    // No sheet in the feeder. (A simulator reset would also clear the device's registers under
    // the open library.)
    void Fresh()
    {
        std::string reply;
        if (SimField("paper") != "0")
            quarnsim::SimRun("remove", &reply);
    }

    bool ScannerIdle()
    {
        int32_t status = 0;
        return SimFieldBecomes("scanning", "0", 3000) && lib_.SI_GetScannerStatus(&status) == SI_OK && status == 1;
    }

    // A small grey page through memory, whole: what every failure must leave possible.
    void ExpectATransferWorks()
    {
        Sim("fault clear");
        Sim("plug");
        Fresh();
        Sim("insert chart");
        SetFrame({WIA_DATA_GRAYSCALE, 100, 50, 100, 200, 100}, TYMED_CALLBACK);
        Receiver sink;
        EXPECT_EQ(Acquire(&sink), S_OK) << "the transfer after";
        EXPECT_EQ(sink.bytes.size(), size_t(40 + 1024 + 200 * 100)) << "header, palette and rows";
        EXPECT_EQ(sink.pageEnds, 1);
    }

    std::wstring TempFile(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        return std::wstring(folder) + name;
    }

    scantest::CalibrationFileKeeper keep_;  // made before the fixture's set-up opens the library
};

// ---- whole pages ----

struct PageCase {
    const char* name;
    Frame frame;
    LONG tymed;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Frames over the chart's bands of horizontal lines, 3 in and a pixel wide (rows that need
// widening), an inch long, from (0.5, 7.6) in.
const PageCase kPages[] = {
    {"MemoryColour100", {WIA_DATA_COLOR, 100, 50, 760, 301, 100}, TYMED_CALLBACK},
    {"MemoryGray100", {WIA_DATA_GRAYSCALE, 100, 50, 760, 301, 100}, TYMED_CALLBACK},
    {"MemoryColour300", {WIA_DATA_COLOR, 300, 150, 2280, 901, 300}, TYMED_CALLBACK},
    {"MemoryGray300", {WIA_DATA_GRAYSCALE, 300, 150, 2280, 901, 300}, TYMED_CALLBACK},
    {"FileColour100", {WIA_DATA_COLOR, 100, 50, 760, 301, 100}, TYMED_FILE},
    {"FileGray100", {WIA_DATA_GRAYSCALE, 100, 50, 760, 301, 100}, TYMED_FILE},
    {"FileColour300", {WIA_DATA_COLOR, 300, 150, 2280, 901, 300}, TYMED_FILE},
    {"FileGray300", {WIA_DATA_GRAYSCALE, 300, 150, 2280, 901, 300}, TYMED_FILE},
};

class WholePage : public WiaTransfer, public ::testing::WithParamInterface<PageCase> {};

TEST_P(WholePage, HoldsTheScannersLinesTopDownInWidenedRows)
{
    const PageCase& c = GetParam();
    const Frame& f = c.frame;
    const LONG depth = f.dataType == WIA_DATA_COLOR ? 24 : 8;
    const LONG raw = f.width * depth / 8;
    const LONG stride = (raw + 3) & ~3;
    const LONG palette = depth == 8 ? 1024 : 0;
    SetFrame(f, c.tymed);
    // The scanner's own lines of the frame first, with the settings a transfer pushes.
    LONG error = 0;
    ASSERT_EQ(minidrv_->drvWriteItemProperties(feeder_, 0, nullptr, &error), S_OK);
    const std::vector<uint8_t> lines = ScannerLines(uint32_t(raw), uint32_t(f.length));
    Fresh();
    Sim("insert chart");
    Receiver sink;
    const std::wstring file = TempFile(L"wia-page.bmp");
    WiaSvcTransfer t = {};
    ASSERT_EQ(Acquire(&sink, c.tymed == TYMED_FILE ? file.c_str() : nullptr, 0, &t), S_OK);
    EXPECT_TRUE(ScannerIdle());
    EXPECT_EQ(SimField("paper"), "0") << "the sheet is ejected";

    std::vector<BYTE> image;
    LONG headerSize;
    if (c.tymed == TYMED_CALLBACK) {
        headerSize = LONG(sizeof(BITMAPINFOHEADER)) + palette;
        ASSERT_EQ(sink.bytes.size(), size_t(headerSize) + size_t(stride) * f.length);
        BITMAPINFOHEADER h;
        std::memcpy(&h, sink.bytes.data(), sizeof h);
        EXPECT_EQ(h.biWidth, f.width);
        EXPECT_EQ(h.biHeight, -f.length) << "rows run top-down";
        EXPECT_EQ(h.biBitCount, depth);
        EXPECT_EQ(sink.pageEnds, 1);
        // Bands of whole widened rows, a tenth of the image at most (the library may deliver
        // fewer rows than asked), never more than 64 KiB; rising progress to 100.
        ASSERT_GE(sink.lengths.size(), 2u);
        EXPECT_EQ(sink.lengths[0], headerSize);
        const LONG band = std::max(stride, std::min(LONG(stride * f.length / 10), LONG(65536)));
        for (size_t i = 1; i < sink.lengths.size(); ++i) {
            EXPECT_EQ(sink.lengths[i] % stride, 0) << "band " << i;
            EXPECT_LE(sink.lengths[i], band) << "band " << i;
        }
        for (size_t i = 1; i < sink.percents.size(); ++i)
            EXPECT_GE(sink.percents[i], sink.percents[i - 1]);
        EXPECT_EQ(sink.percents.back(), 100);
        image.assign(sink.bytes.begin() + headerSize, sink.bytes.end());
    } else {
        EXPECT_TRUE(t.fileKept);
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<BYTE> bytes(size_t(t.fileBytes));
        DWORD read = 0;
        ReadFile(h, bytes.data(), DWORD(bytes.size()), &read, nullptr);
        CloseHandle(h);
        DeleteFileW(file.c_str());
        headerSize = 54 + palette;
        ASSERT_EQ(bytes.size(), size_t(headerSize) + size_t(stride) * f.length);
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        std::memcpy(&fh, bytes.data(), sizeof fh);
        std::memcpy(&ih, bytes.data() + sizeof fh, sizeof ih);
        EXPECT_EQ(fh.bfType, 0x4D42);
        EXPECT_EQ(fh.bfSize, bytes.size());
        EXPECT_EQ(fh.bfOffBits, DWORD(headerSize));
        EXPECT_EQ(ih.biHeight, -f.length) << "the written rows, top-down";
        EXPECT_EQ(ih.biSizeImage, DWORD(stride * f.length));
        EXPECT_GE(sink.statusCalls, 2) << "progress of a file transfer";
        image.assign(bytes.begin() + headerSize, bytes.end());
    }
    ExpectScannerLines(image.data(), stride, raw, f.length, lines);
}

INSTANTIATE_TEST_SUITE_P(Pages, WholePage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// ---- the chart after calibration ----

TEST_F(WiaTransfer, CalibratedChartReproducesTheSheet)
{
    Calibrate(true);  // on the sheet, in this process
    const LONG dpi = 300, lines = 11 * dpi;
    SetFrame({WIA_DATA_COLOR, dpi, 0, 0, 2592, lines}, TYMED_CALLBACK);
    Sim("insert chart");
    Receiver sink;
    ASSERT_EQ(Acquire(&sink), S_OK);
    const LONG stride = 2592 * 3;
    ASSERT_EQ(sink.bytes.size(), size_t(40) + size_t(stride) * lines);
    ScanImage image;
    image.mode = ScanMode::Color;
    image.width = 2592;
    image.height = lines;
    image.stride = size_t(stride);
    image.reversedChannels = true;  // the bitmap's blue, green, red
    image.dpi = dpi;
    image.data.assign(sink.bytes.begin() + 40, sink.bytes.end());
    ToneSettings tone;
    const SIProperty gamma = LibRecord(SI_PROP_GAMMA);
    float g;
    std::memcpy(&g, &gamma.slots[4], sizeof g);
    tone.gamma = g;
    tone.shadow = LibInt(SI_PROP_SHADOW);
    tone.highlight = LibInt(SI_PROP_HIGHLIGHT);
    tone.brightness = LibInt(SI_PROP_BRIGHTNESS);
    tone.contrast = LibInt(SI_PROP_CONTRAST);
    auto chart = quarnsim::MakeBuiltinPage(quarnsim::BuiltinPage::Chart);
    const FidelityResult result = MeasureFidelity(image, *chart, tone);
    ASSERT_TRUE(result.valid) << result.note;
    std::printf("[ fidelity ] WIA memory transfer, 300 dpi colour chart, calibrated: %.1f dB\n", result.psnr);
    EXPECT_GE(result.psnr, kLeastPsnr);
}

// ---- transfers that end early ----

TEST_F(WiaTransfer, WithoutPaperNothingScans)
{
    SetFrame({WIA_DATA_GRAYSCALE, 100, 0, 0, 200, 100}, TYMED_CALLBACK);
    Receiver sink;
    EXPECT_EQ(Acquire(&sink), WIA_ERROR_PAPER_EMPTY);
    EXPECT_EQ(sink.dataCalls, 0);
    EXPECT_EQ(SimField("motor"), "idle");
    ExpectATransferWorks();
}

struct EndingCase {
    const char* name;
    LONG tymed;
    LONG at;                       // the band after which the case acts
    const char* sim;               // done to the simulator then, or nullptr
    HRESULT answer;                // what the application's callback answers then
    HRESULT result;                // the transfer's
    bool ejected;                  // the sheet comes out
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

const EndingCase kEndings[] = {
    {"AppCancelsBands", TYMED_CALLBACK, 2, nullptr, S_FALSE, S_FALSE, true},
    {"AppCancelsFile", TYMED_FILE, 2, nullptr, S_FALSE, S_FALSE, true},
    {"AppFailsBands", TYMED_CALLBACK, 2, nullptr, E_OUTOFMEMORY, E_OUTOFMEMORY, true},
    // The application's own E_FAIL ends the scan as well, the same as any other failure of its.
    {"AppFailsWithEFail", TYMED_CALLBACK, 2, nullptr, E_FAIL, E_FAIL, true},
    {"AppFailsFile", TYMED_FILE, 2, nullptr, E_ABORT, E_ABORT, true},
    {"ButtonBands", TYMED_CALLBACK, 2, "press", S_OK, S_FALSE, true},
    {"ButtonFile", TYMED_FILE, 2, "press", S_OK, S_FALSE, true},
};

class EndsEarly : public WiaTransfer, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndsEarly, LeavesNoWholeLookingPageAndTheScannerUsable)
{
    const EndingCase& c = GetParam();
    SetFrame({WIA_DATA_COLOR, 300, 0, 0, 2592, 900}, c.tymed);
    Sim("insert chart");
    Receiver sink;
    sink.actAt = c.at;
    sink.act = [&]() {
        if (c.sim != nullptr) {
            Sim(c.sim);
            Sleep(300);  // the listener's turn
        }
        return c.answer;
    };
    const std::wstring file = TempFile(L"wia-ends.bmp");
    WiaSvcTransfer t = {};
    EXPECT_EQ(Acquire(&sink, c.tymed == TYMED_FILE ? file.c_str() : nullptr, 0, &t), c.result);
    const LONG whole = 2592 * 3 * 900;
    if (c.tymed == TYMED_CALLBACK) {
        EXPECT_LT(sink.bytes.size(), size_t(40 + whole));
        EXPECT_EQ(sink.pageEnds, c.result == S_FALSE ? 1 : 0) << "a cancelled page still ends";
    } else {
        EXPECT_FALSE(t.fileKept);
        EXPECT_EQ(t.fileBytes, 0) << "the file was emptied";
        DeleteFileW(file.c_str());
    }
    EXPECT_TRUE(ScannerIdle());
    EXPECT_EQ(LibInt(SI_PROP_REVERSE_FEED), 0);
    if (c.ejected) {
        EXPECT_TRUE(SimFieldBecomes("paper", "0", 3000)) << "the sheet is ejected";
    }
    ExpectATransferWorks();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndsEarly, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The sheet leaving the paper path before the frame ends. The scanner's only sign of a sheet is
// its paper sensor, 0.67 in ahead of the scan line: a sheet pulled out mid-page clears it just
// as the trailing edge of a sheet shorter than the frame does, the feed motor has no sensor of
// its own, and with end-of-page detection off (as the minidriver scans) the sensor is not asked
// during the scan. So both are whole frames whose rows past the sheet read the backing plate,
// which after calibration is as white as the paper: a page with a blank end is an ordinary page.
struct LeavingCase {
    const char* name;
    LONG tymed;
    bool pulled;  // out at the second band; else the sheet simply ends inside the frame
};

void PrintTo(const LeavingCase& c, std::ostream* os)
{
    *os << c.name;
}

const LeavingCase kLeaving[] = {
    {"ShortSheetBands", TYMED_CALLBACK, false},
    {"ShortSheetFile", TYMED_FILE, false},
    {"PulledBands", TYMED_CALLBACK, true},
    {"PulledFile", TYMED_FILE, true},
};

class SheetLeaves : public WiaTransfer, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(SheetLeaves, BeforeTheFrameEndsAndTheFrameIsScannedWhole)
{
    const LeavingCase& c = GetParam();
    // 8 in of gray over the 6 in calibration sheet (white, black from 2 to 4 in, white).
    const LONG width = 2592, lines = 2400, palette = 1024;
    SetFrame({WIA_DATA_GRAYSCALE, 300, 0, 0, width, lines}, c.tymed);
    Sim("insert calibration");
    Receiver sink;
    sink.actAt = 2;
    sink.act = [&]() {
        if (c.pulled)
            Sim("remove");
        return S_OK;
    };
    const std::wstring file = TempFile(L"wia-leaves.bmp");
    WiaSvcTransfer t = {};
    ASSERT_EQ(Acquire(&sink, c.tymed == TYMED_FILE ? file.c_str() : nullptr, 0, &t), S_OK);
    EXPECT_TRUE(ScannerIdle());
    EXPECT_TRUE(SimFieldBecomes("paper", "0", 3000)) << "the sheet is out";

    std::vector<BYTE> image;
    const size_t rows = size_t(width) * size_t(lines);
    if (c.tymed == TYMED_CALLBACK) {
        ASSERT_EQ(sink.bytes.size(), 40 + palette + rows);
        EXPECT_EQ(sink.pageEnds, 1);
        image.assign(sink.bytes.begin() + 40 + palette, sink.bytes.end());
    } else {
        EXPECT_TRUE(t.fileKept);
        const std::vector<char> bytes = ReadFileBytes(std::string(file.begin(), file.end()));
        DeleteFileW(file.c_str());
        ASSERT_EQ(bytes.size(), 54 + palette + rows);
        int32_t height;
        std::memcpy(&height, bytes.data() + 22, sizeof height);
        EXPECT_EQ(height, -lines) << "the whole frame, top-down";
        image.assign(bytes.begin() + 54 + palette, bytes.end());
    }
    // Rows by their middle's mean: the sheet's black band, and the plate at the frame's end.
    auto mean = [&](LONG row) {
        int64_t sum = 0;
        for (LONG x = width / 4; x < 3 * width / 4; ++x)
            sum += image[size_t(row) * width + x];
        return double(sum) / (width / 2);
    };
    LONG dark = 0;
    for (LONG row = 0; row < lines; ++row)
        dark += mean(row) < 64 ? 1 : 0;
    std::printf("[ leaves   ] %s: %ld dark rows, last row %.1f\n", c.name, long(dark), mean(lines - 1));
    EXPECT_GT(mean(lines - 1), 128) << "the backing plate past the sheet";
    if (c.pulled) {
        EXPECT_LT(dark, 600) << "the sheet went before its black band passed";
    } else {
        EXPECT_NEAR(dark, 600, 30) << "the sheet's black band, 2 in";
    }
    ExpectATransferWorks();
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetLeaves, ::testing::ValuesIn(kLeaving),
                         [](const ::testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

// A jammed sheet stays at the sensor while the motor turns: during the scan it looks like a sheet
// being fed, and the frame comes whole (the one row under the scan line over and over); the
// eject that follows moves a whole sheet's length with the sensor still covered, which the
// library reports, and the transfer fails after the page. A scanner gone mid-page fails the
// read. Either way no file is left and the next transfer works.
struct SpoiledCase {
    const char* name;
    LONG tymed;
    const char* sim;  // done to the simulator after the second band
    HRESULT result;
    bool allRows;     // every band reached the application before the failure
};

void PrintTo(const SpoiledCase& c, std::ostream* os)
{
    *os << c.name;
}

const SpoiledCase kSpoiled[] = {
    {"JamBands", TYMED_CALLBACK, "fault jam", WIA_ERROR_PAPER_JAM, true},
    {"JamFile", TYMED_FILE, "fault jam", WIA_ERROR_PAPER_JAM, true},
    {"UnpluggedBands", TYMED_CALLBACK, "unplug", E_FAIL, false},
    {"UnpluggedFile", TYMED_FILE, "unplug", E_FAIL, false},
};

class Spoiled : public WiaTransfer, public ::testing::WithParamInterface<SpoiledCase> {};

TEST_P(Spoiled, FailsTheTransferAndTheNextOneWorks)
{
    const SpoiledCase& c = GetParam();
    SetFrame({WIA_DATA_COLOR, 300, 0, 0, 2592, 900}, c.tymed);
    Sim("insert chart");
    Receiver sink;
    sink.actAt = 2;
    sink.act = [&]() {
        Sim(c.sim);
        return S_OK;
    };
    const std::wstring file = TempFile(L"wia-spoiled.bmp");
    WiaSvcTransfer t = {};
    const ULONGLONG start = GetTickCount64();
    const HRESULT r = Acquire(&sink, c.tymed == TYMED_FILE ? file.c_str() : nullptr, 0, &t);
    std::printf("[ spoiled  ] %s: 0x%08lX after %llu ms, %zu bytes, file %ld bytes kept %d\n", c.name, r,
                GetTickCount64() - start, sink.bytes.size(), t.fileBytes, int(t.fileKept));
    EXPECT_LT(GetTickCount64() - start, 60000u);
    EXPECT_EQ(r, c.result);
    if (c.tymed == TYMED_FILE) {
        EXPECT_FALSE(t.fileKept);
        EXPECT_EQ(t.fileBytes, 0);
    } else {
        const size_t whole = 40 + 2592 * 3 * 900;
        if (c.allRows) {
            EXPECT_EQ(sink.bytes.size(), whole);
            EXPECT_EQ(sink.pageEnds, 1) << "the page ended before the eject failed";
        } else {
            EXPECT_LT(sink.bytes.size(), whole);
            EXPECT_EQ(sink.pageEnds, 0) << "a failed page does not end as a page";
        }
    }
    DeleteFileW(file.c_str());
    ExpectATransferWorks();
}

INSTANTIATE_TEST_SUITE_P(Faults, Spoiled, ::testing::ValuesIn(kSpoiled),
                         [](const ::testing::TestParamInfo<SpoiledCase>& info) { return std::string(info.param.name); });

// ---- transfer contexts the minidriver must refuse ----

// The service's callback as an application's minimal one: takes every band.
class Callback : public IWiaMiniDrvCallBack {
public:
    virtual ~Callback() = default;
    LONG calls = 0;
    LONG actAt = 0;
    std::function<void()> act;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG, LONG, LONG, LONG, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG) override
    {
        if (++calls == actAt && act)
            act();
        return S_OK;
    }
};

struct ContextCase {
    const char* name;
    std::function<void(MINIDRV_TRANSFER_CONTEXT&)> spoil;
};

void PrintTo(const ContextCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadContext : public WiaTransfer, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(BadContext, IsRefusedWithoutTouchingTheScanner)
{
    SetFrame({WIA_DATA_COLOR, 300, 0, 0, 2592, 300}, TYMED_CALLBACK);
    Sim("insert chart");
    LONG error = -1;
    ASSERT_EQ(minidrv_->drvWriteItemProperties(feeder_, 0, nullptr, &error), S_OK);
    std::vector<BYTE> buffer(65536);
    Callback callback;
    MINIDRV_TRANSFER_CONTEXT t = {};
    t.lSize = sizeof t;
    t.tymed = TYMED_CALLBACK;
    t.guidFormatID = WiaImgFmt_MEMORYBMP;
    t.hFile = LONG_PTR(-1);
    t.pTransferBuffer = t.pBaseBuffer = buffer.data();
    t.lBufferSize = LONG(buffer.size());
    t.bClassDrvAllocBuf = TRUE;
    t.bTransferDataCB = TRUE;
    t.pIWiaMiniDrvCallBack = &callback;
    GetParam().spoil(t);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(minidrv_->drvAcquireItemData(feeder_, 0, &t, &error), E_INVALIDARG);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_TRUE(ScannerIdle());
    EXPECT_EQ(SimField("paper"), "1") << "the sheet was not moved";
    ExpectATransferWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, BadContext,
    ::testing::Values(
        ContextCase{"WrongSize", [](MINIDRV_TRANSFER_CONTEXT& t) { t.lSize = 100; }},
        ContextCase{"FileAsMemoryBitmap", [](MINIDRV_TRANSFER_CONTEXT& t) { t.tymed = TYMED_FILE; }},
        ContextCase{"BandsAsBmp", [](MINIDRV_TRANSFER_CONTEXT& t) { t.guidFormatID = WiaImgFmt_BMP; }},
        ContextCase{"NoCallback", [](MINIDRV_TRANSFER_CONTEXT& t) { t.pIWiaMiniDrvCallBack = nullptr; }},
        ContextCase{"NotACallbackTransfer", [](MINIDRV_TRANSFER_CONTEXT& t) { t.bTransferDataCB = FALSE; }},
        ContextCase{"NoBuffer", [](MINIDRV_TRANSFER_CONTEXT& t) { t.pTransferBuffer = nullptr; }},
        ContextCase{"ZeroLengthBuffer", [](MINIDRV_TRANSFER_CONTEXT& t) { t.lBufferSize = 0; }},
        // Room for the header, not for one row of 2592 colour pixels (7776 bytes).
        ContextCase{"BufferSmallerThanARow", [](MINIDRV_TRANSFER_CONTEXT& t) { t.lBufferSize = 4096; }}),
    [](const ::testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

// The library ending the page early (its end-of-page detection, switched on behind the
// minidriver's back, sees the sheet pulled): the file's header tells the rows actually written.
TEST_F(WiaTransfer, FileEndedEarlyByTheLibraryHasTheHeightItGot)
{
    SetFrame({WIA_DATA_COLOR, 300, 0, 0, 2592, 900}, TYMED_FILE);
    Sim("insert chart");
    LONG error = -1;
    ASSERT_EQ(minidrv_->drvWriteItemProperties(feeder_, 0, nullptr, &error), S_OK);
    SIProperty detect = LibRecord(SI_PROP_END_OF_PAGE_DETECT);
    detect.container = SI_CONTAINER_SINGLE;
    const int32_t on = 1;
    std::memcpy(&detect.slots[0], &on, sizeof on);
    ASSERT_EQ(lib_.SI_SetProperty(&detect), SI_OK);

    const std::wstring path = TempFile(L"wia-early.bmp");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<BYTE> buffer(65536);
    Callback progress;
    progress.actAt = 2;
    progress.act = [&]() { Sim("remove"); };
    MINIDRV_TRANSFER_CONTEXT t = {};
    t.lSize = sizeof t;
    t.tymed = TYMED_FILE;
    t.guidFormatID = WiaImgFmt_BMP;
    t.hFile = reinterpret_cast<LONG_PTR>(file);
    t.pTransferBuffer = t.pBaseBuffer = buffer.data();
    t.lBufferSize = LONG(buffer.size());
    t.bClassDrvAllocBuf = TRUE;
    t.pIWiaMiniDrvCallBack = &progress;
    EXPECT_EQ(minidrv_->drvAcquireItemData(feeder_, 0, &t, &error), S_OK);
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    BYTE header[54] = {};
    DWORD read = 0;
    ReadFile(file, header, sizeof header, &read, nullptr);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    const LONG stride = 2592 * 3;
    int32_t height, image, total;
    std::memcpy(&height, header + 22, 4);
    std::memcpy(&image, header + 34, 4);
    std::memcpy(&total, header + 2, 4);
    const LONG rows = LONG((size.QuadPart - 54) / stride);
    EXPECT_LT(rows, 900) << "the page ended early";
    EXPECT_GT(rows, 0);
    EXPECT_EQ(size.QuadPart, 54 + LONGLONG(rows) * stride);
    EXPECT_EQ(height, -rows) << "top-down rows, as many as were written";
    EXPECT_EQ(image, rows * stride);
    EXPECT_EQ(total, size.QuadPart);
    EXPECT_TRUE(ScannerIdle());
    ExpectATransferWorks();
}

TEST_F(WiaTransfer, ServiceBufferSmallerThanARowEndsTheTransfer)
{
    SetFrame({WIA_DATA_COLOR, 300, 0, 0, 2592, 300}, TYMED_CALLBACK);
    Sim("insert chart");
    Receiver sink;
    EXPECT_EQ(Acquire(&sink, nullptr, 4096), E_INVALIDARG) << "7776-byte rows in 4096 bytes";
    EXPECT_TRUE(ScannerIdle());
    ExpectATransferWorks();
}

TEST_F(WiaTransfer, DriverAllocatedBufferCarriesTheWholePage)
{
    SetFrame({WIA_DATA_GRAYSCALE, 100, 50, 760, 301, 100}, TYMED_CALLBACK);
    Sim("insert chart");
    Receiver sink;
    WiaSvcTransfer t = {};
    t.driverAllocates = TRUE;
    t.sink = &sink;
    ASSERT_EQ(WiaSvcAcquire(feeder_, &t), S_OK);
    EXPECT_EQ(sink.bytes.size(), size_t(40 + 1024 + 304 * 100));
}

}  // namespace
