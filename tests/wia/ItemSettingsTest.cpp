// The item layer's parts that need no service: the settings a transfer pushes into the driver
// library (over a recording table of SI_ functions), the calibration prompt (through user
// services of the test's), and the row and band arithmetic of the transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "client/text/LocalizedStringTable.h"
#include "core/api/QuarnProps.h"
#include "wia/Items.h"

namespace {

using namespace quarnwia;

// ---- a recording driver library ----

struct Push {
    // Both halves of a property record's header are kept next to the value, so a push with the
    // right number in the wrong kind of container still fails the comparison.
    int16_t id;
    int16_t container;
    int32_t value;
    bool operator==(const Push& o) const { return id == o.id && container == o.container && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Push& p)
{
    return os << "{" << p.id << ", container " << p.container << ", " << p.value << "}";
}

// Plays the driver library's state for one test: the scripted answers go in before the call under
// test, and the pushes and the calibration count are read back after it.
struct FakeLibrary {
    bool duplex = false;  // whether property 21 exists
    int32_t isCalibratedResult = SI_OK;
    int32_t calibrated = 0;
    std::deque<int32_t> paper;  // successive paper reports; 1 once they run out
    int32_t calibrateResult = SI_OK;
    int calibrations = 0;
    std::vector<Push> pushes;
};
// The SI_ functions carry no context argument, so the fakes reach the test's library through this
// pointer. A test points it at a library on its own stack before calling in and clears it at the
// end.
FakeLibrary* g_lib = nullptr;

// A missing property is reported by the return code, and the record is then left untouched. Only
// the duplex property can be missing here; any other id is answered with success.
int32_t SIAPI FakeGetProperty(SIProperty* p)
{
    if (p->id == SI_PROP_DUPLEX_ENABLED && !g_lib->duplex)
        return SI_ERR_PROPERTY_NOT_SUPPORTED;
    // A range record whose slots a push must overwrite with a single value.
    p->container = SI_CONTAINER_RANGE;
    p->type = SI_TYPE_INT;
    // The filler makes a careless push visible: code that sent the record back without writing
    // slot 0 would be recorded with the value 30583 (0x7777), which no case expects.
    for (int i = 0; i < 5; ++i)
        p->slots[i] = uintptr_t(0x7777);
    return SI_OK;
}

int32_t SIAPI FakeSetProperty(const SIProperty* p)
{
    // Slots are pointer-sized while the value is 32 bits, so the first four bytes of slot 0 are
    // copied out. A negative contrast such as -5 comes back with its sign, whatever the upper half
    // of a 64-bit slot holds.
    int32_t v;
    std::memcpy(&v, &p->slots[0], sizeof v);
    g_lib->pushes.push_back({p->id, p->container, v});
    return SI_OK;
}

// The flag is written even when the scripted result is an error, so the prompt has to go by the
// return code before it believes the flag.
int32_t SIAPI FakeIsCalibrated(int32_t* calibrated)
{
    *calibrated = g_lib->calibrated;
    return g_lib->isCalibratedResult;
}

int32_t SIAPI FakeGetPaperStatus(int32_t* present)
{
    // Running out of script means paper is present. A case that lists no reports therefore cannot
    // keep the prompt asking for ever.
    if (g_lib->paper.empty()) {
        *present = 1;
    } else {
        *present = g_lib->paper.front();
        g_lib->paper.pop_front();
    }
    return SI_OK;
}

int32_t SIAPI FakeCalibrate(uint32_t, SIProgressCallback progress)
{
    // The prompt is expected to calibrate without a progress callback.
    EXPECT_EQ(progress, nullptr);
    // Counted before the result is known, so a failing calibration counts as one too.
    ++g_lib->calibrations;
    return g_lib->calibrateResult;
}

// Sets the five entry points that the settings push and the calibration prompt are tested with; a
// call through another entry would not reach a fake.
quarn::client::SIFunctions FakeTable()
{
    quarn::client::SIFunctions t;
    t.SI_GetProperty = &FakeGetProperty;
    t.SI_SetProperty = &FakeSetProperty;
    t.SI_IsCalibrated = &FakeIsCalibrated;
    t.SI_GetPaperStatus = &FakeGetPaperStatus;
    t.SI_Calibrate = &FakeCalibrate;
    return t;
}

// ---- settings pushed before a transfer ----

struct PushCase {
    const char* name;
    bool duplex;
    LONG select;
    LONG photometric;
    LONG dataType;
    int32_t mode;            // expected SI_PROP_COLOR_MODE
    int32_t invert;          // expected SI_PROP_INVERT
    // Zero and absence are different outcomes: 0 means the property is pushed to switch duplex
    // off, -1 means no push at all because the library lacks the property.
    int32_t duplexPush;      // expected SI_PROP_DUPLEX_ENABLED, -1 for none
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name; without
// it a failure would show the struct's raw bytes.
void PrintTo(const PushCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPush : public ::testing::TestWithParam<PushCase> {};

// Compares the whole recorded sequence, so a missing, extra, repeated or reordered push fails just
// as a wrong value does. Container 0 in the expected rows shows that the range record handed out
// by FakeGetProperty was turned into a single value first.
TEST_P(SettingsPush, IsEveryPropertyInOrderAsASingleValue)
{
    const PushCase c = GetParam();
    FakeLibrary lib;
    lib.duplex = c.duplex;
    g_lib = &lib;
    FeederSettings s = {};
    // The numbers all differ, so two settings swapped on their way to the library cannot cancel
    // out.
    s.xResolution = 300;
    s.xPosition = 11;
    s.yPosition = 22;
    s.xExtent = 2000;
    s.yExtent = 3000;
    s.contrast = -5;
    s.brightness = 7;
    s.threshold = 40;
    s.dataType = c.dataType;
    s.photometric = c.photometric;
    s.documentHandlingSelect = c.select;
    PushScannerSettings(FakeTable(), s);
    std::vector<Push> want = {
        {SI_PROP_COLOR_MODE, 0, c.mode},   {SI_PROP_X_RESOLUTION, 0, 300}, {SI_PROP_X_OFFSET, 0, 11},
        {SI_PROP_Y_OFFSET, 0, 22},         {SI_PROP_SCAN_WIDTH, 0, 2000},  {SI_PROP_SCAN_LENGTH, 0, 3000},
        {SI_PROP_COLOR_ORDER, 0, 1},       {SI_PROP_SPOOLER_ENABLE, 0, 1}, {SI_PROP_BRIGHTNESS, 0, 7},
        {SI_PROP_CONTRAST, 0, -5},         {SI_PROP_THRESHOLD, 0, 40},     {SI_PROP_INVERT, 0, c.invert},
        {SI_PROP_REVERSE_FEED, 0, 0},
    };
    // Duplex comes between reverse feed and end-of-page detection, not at the end. A library with
    // the property thus sees 15 pushes and one without it 14.
    if (c.duplexPush >= 0)
        want.push_back({SI_PROP_DUPLEX_ENABLED, 0, c.duplexPush});
    want.push_back({SI_PROP_END_OF_PAGE_DETECT, 0, 0});
    EXPECT_EQ(lib.pushes, want);
    g_lib = nullptr;
}

// The second and fourth rows pull selection and ability apart. Select 5 asks for duplex, but a
// library without the property gets no duplex push; select 1 on a library that has it still pushes
// 0, so an earlier duplex setting does not linger. The lambda's names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsPush,
    ::testing::Values(PushCase{"ColourNoDuplex", false, 1, 0, 3, 2, 0, -1},
                      PushCase{"GrayInvertedNoDuplex", false, 5, 1, 2, 1, 1, -1},
                      PushCase{"LineArtDuplexChosen", true, 5, 0, 0, 0, 0, 1},
                      PushCase{"DuplexLibraryFeederOnly", true, 1, 0, 3, 2, 0, 0}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

// ---- the calibration prompt ----

struct Shown {
    // Held as strings, so the checks do not depend on the prompt's own buffers after the call has
    // returned.
    std::string text;
    std::string caption;
    uint32_t style;
};

// Stands in for the message box: it notes what would be shown and answers from the script, so no
// test waits for a person.
class ScriptedUser : public UserServices {
public:
    std::deque<int32_t> answers;  // IDCANCEL once they run out
    std::vector<Shown> shown;
    int32_t ShowMessage(const char* text, const char* caption, uint32_t style) override
    {
        // Recorded before the answer is chosen, so a message that gets cancelled is still among
        // those shown.
        shown.push_back({text, caption, style});
        if (answers.empty())
            return IDCANCEL;
        const int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    bool Initialize() override { return true; }
};

// Returns a copy of the text, made before the local string that the loader fills goes away.
std::string Row(int row)
{
    std::string text;
    return LoadLocalizedString(row, text);
}

struct PromptCase {
    const char* name;
    int32_t isCalibratedResult;
    int32_t calibrated;
    bool duplex;
    std::vector<int32_t> answers;
    // One report is used up for each time the prompt asks for the paper status, in this order.
    std::vector<int32_t> paper;
    int32_t calibrateResult;
    OsVersionClass os;
    HRESULT result;
    int calibrations;
    std::vector<std::string> texts;  // what the user sees, in order
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationPrompt : public ::testing::TestWithParam<PromptCase> {};

// Runs the prompt once per row and checks the result, the number of calibrations and the messages.
// In AsksAgainUntilPaper three sheets are asked for: the first two OKs meet paper reports of 0,
// the third meets 1, calibration runs once, and the fourth OK answers the closing message.
TEST_P(CalibrationPrompt, AsksCalibratesAndReports)
{
    const PromptCase c = GetParam();
    FakeLibrary lib;
    lib.duplex = c.duplex;
    lib.isCalibratedResult = c.isCalibratedResult;
    lib.calibrated = c.calibrated;
    lib.paper.assign(c.paper.begin(), c.paper.end());
    lib.calibrateResult = c.calibrateResult;
    g_lib = &lib;
    UserServices services;
    // Handed over to the services object and never deleted here. The checks read it through this
    // pointer, so they must come before ReleaseImplementation.
    auto* user = new ScriptedUser;
    user->answers.assign(c.answers.begin(), c.answers.end());
    services.AdoptImplementation(user);
    EXPECT_EQ(RunCalibrationPrompt(FakeTable(), services, c.os), c.result);
    EXPECT_EQ(lib.calibrations, c.calibrations);
    // Stops the test on a different count, because the loop below indexes the shown messages by
    // the expected ones.
    ASSERT_EQ(user->shown.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
        EXPECT_EQ(user->shown[i].text, c.texts[i]) << "message " << i;
        EXPECT_EQ(user->shown[i].caption, "Quarn");
        // The failure text is told apart by its row in the string table; it has a style of its
        // own, while the request for the sheet and both success texts share the other.
        const bool failure = c.texts[i] == Row(3);
        EXPECT_EQ(user->shown[i].style, failure ? 0x40010u : 0x40001u) << "message " << i;
    }
    services.ReleaseImplementation();
    g_lib = nullptr;
}

// These strings are built during static initialization, so Row has to work without any set-up by
// the test program. The separators are part of what is compared: an empty line after the request,
// but a single line break in kDone.
const std::string kAskSimplex = Row(23) + "\n\n" + Row(164);
const std::string kAskDuplex = Row(23) + "\n\n" + Row(165);
const std::string kDone = Row(0) + "\n" + Row(1);
const std::string kDoneWhite = Row(4) + "\n\n" + Row(1);

// A cancel gives E_FAIL on kOs6 and S_FALSE on kOs490, both before calibrating and after it. A
// failed calibration gives E_FAIL on kOs490 as well, even though the user answers OK, so it is not
// mistaken for a cancel. The cancelled requests expect 0 calibrations although the empty paper
// list would report a sheet.
INSTANTIATE_TEST_SUITE_P(
    Rows, CalibrationPrompt,
    ::testing::Values(
        PromptCase{"AlreadyCalibrated", SI_OK, 1, false, {}, {}, SI_OK, kOs6, S_OK, 0, {}},
        // A library that cannot tell whether it is calibrated scans as it is.
        PromptCase{"CannotTell", SI_ERR_NOT_OPEN, 0, false, {}, {}, SI_OK, kOs6, S_OK, 0, {}},
        PromptCase{"CalibratesAfterOk", SI_OK, 0, false, {IDOK, IDOK}, {1}, SI_OK, kOs6, S_OK, 1, {kAskSimplex, kDone}},
        PromptCase{"DuplexLibraryAsksFaceUp", SI_OK, 0, true, {IDOK, IDOK}, {1}, SI_OK, kOs6, S_OK, 1,
                   {kAskDuplex, kDone}},
        PromptCase{"AsksAgainUntilPaper", SI_OK, 0, false, {IDOK, IDOK, IDOK, IDOK}, {0, 0, 1}, SI_OK, kOs6, S_OK, 1,
                   {kAskSimplex, kAskSimplex, kAskSimplex, kDone}},
        PromptCase{"WhiteOnlyCounts", SI_OK, 0, false, {IDOK, IDOK}, {1}, SI_CALIBRATED_WHITE_ONLY, kOs6, S_OK, 1,
                   {kAskSimplex, kDoneWhite}},
        PromptCase{"CancelAtTheSheet", SI_OK, 0, false, {IDCANCEL}, {}, SI_OK, kOs6, E_FAIL, 0, {kAskSimplex}},
        PromptCase{"CancelAtTheSheetOn490", SI_OK, 0, false, {IDCANCEL}, {}, SI_OK, kOs490, S_FALSE, 0,
                   {kAskSimplex}},
        // Nothing could be shown (answer 0): the same as a cancel.
        PromptCase{"NothingShown", SI_OK, 0, false, {0}, {}, SI_OK, kOs6, E_FAIL, 0, {kAskSimplex}},
        PromptCase{"CancelAfterCalibrating", SI_OK, 0, false, {IDOK, IDCANCEL}, {1}, SI_OK, kOs490, S_FALSE, 1,
                   {kAskSimplex, kDone}},
        PromptCase{"CalibrationFails", SI_OK, 0, false, {IDOK, IDOK}, {1}, SI_ERR_CALIBRATION_FAILED, kOs490, E_FAIL,
                   1, {kAskSimplex, Row(3)}}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST(CalibrationPromptText, HoldsTheWholeRows)
{
    // The texts come whole, however long the row (no fixed buffer in between).
    EXPECT_GT(kAskSimplex.size(), Row(23).size() + Row(164).size());
    // A terminator copied along with either row would sit inside the joined string and hide the
    // rest from a C-style reader.
    EXPECT_EQ(kAskSimplex.find('\0'), std::string::npos);
    // Checked against the table's own text for the system language, so neither a cut row nor a
    // counted terminator passes.
    EXPECT_EQ(Row(61).size(), std::strlen(LocalizedText(GetSystemLanguage(), 61)));
}

// ---- rows and bands ----

struct RowCase {
    LONG pixels, depth, raw, stride;
};

// Raw rows round bits up to whole bytes, strides round those up to a multiple of 4. For 850 pixels
// of 1 bit that is 106.25, so 107 bytes and a stride of 108; 800 pixels of 24 bits give 2400,
// which needs no padding; a width of 0 stays 0.
TEST(RowGeometry, RawRowsAndTheirWidenedStride)
{
    const RowCase cases[] = {{850, 24, 2550, 2552}, {850, 1, 107, 108}, {800, 24, 2400, 2400},
                             {850, 8, 850, 852},    {1, 1, 1, 4},       {0, 24, 0, 0}};
    for (const RowCase& c : cases) {
        EXPECT_EQ(RawBytesPerLine(c.pixels, c.depth), c.raw) << c.pixels << " x " << c.depth;
        EXPECT_EQ(StrideBytes(c.pixels, c.depth), c.stride) << c.pixels << " x " << c.depth;
    }
}

struct BandCase {
    LONG image, stride, raw, limit, bytes;
};

// The result counts raw bytes, but the rows are fitted by their stride, since WidenRows later
// spreads them in the same buffer. The limit of 2551 shows it: a raw row of 2550 would fit, its
// stride of 2552 does not, so the answer is 0. The row with stride 0 must come back as 0 without a
// division by it.
TEST(BandSize, IsATenthOfTheImageInWholeRowsBetweenOneRowAnd64KiB)
{
    const BandCase cases[] = {
        {200000, 2552, 2550, 65536, 7 * 2550},     // 20000 bytes: 7 whole rows
        {2000000, 2552, 2550, 65536, 25 * 2550},   // 65536 at most: 25 rows
        {2000, 2552, 2550, 65536, 2550},           // at least one row
        {2000000, 2552, 2550, 10000, 3 * 2550},    // the limit (buffer or rest) is smaller
        {2000000, 2552, 2550, 2551, 0},            // not one row fits the limit
        {2000000, 0, 0, 65536, 0},                 // no rows at all
        {0, 2400, 2400, 65536, 2400},              // an empty image still asks for a row
    };
    for (const BandCase& c : cases)
        EXPECT_EQ(BandBytes(c.image, c.stride, c.raw, c.limit), c.bytes)
            << c.image << " / " << c.stride << " limit " << c.limit;
}

// The rows start out packed and are spread within the same buffer, which must hold rows times
// stride: 12760 bytes here for 12750 of data. Moving from the front would do damage: row 1 goes to
// bytes 2552 to 5101, while row 2 still begins at 5100.
TEST(WidenRows, MovesEachRowToItsStrideLastFirst)
{
    const LONG raw = 2550, stride = 2552, rows = 5;
    std::vector<BYTE> band(size_t(stride) * rows, 0xEE);
    // Rows differ by 31 and bytes within a row by at most 6, so a byte from another row is
    // noticed, and the cycle of 7 exposes a shift by the two padding bytes.
    for (LONG k = 0; k < rows; ++k)
        for (LONG x = 0; x < raw; ++x)
            band[size_t(k) * raw + x] = BYTE(k * 31 + x % 7);
    WidenRows(band.data(), rows, raw, stride);
    for (LONG k = 0; k < rows; ++k)
        for (LONG x = 0; x < raw; ++x)
            ASSERT_EQ(band[size_t(k) * stride + x], BYTE(k * 31 + x % 7)) << "row " << k << " byte " << x;

    std::vector<BYTE> aligned(2400 * 3);
    // The values wrap at 256, and 2400 is no multiple of that, so neighbouring rows differ and a
    // needless move would show.
    for (size_t i = 0; i < aligned.size(); ++i)
        aligned[i] = BYTE(i);
    const std::vector<BYTE> before = aligned;
    WidenRows(aligned.data(), 3, 2400, 2400);
    EXPECT_EQ(aligned, before) << "rows of a multiple of 4 bytes stay where they are";
}

struct PassCase {
    LONG select, pages, first, second;
};

// Side 0 is the front and 1 the back. BACK_FIRST swaps the two pages of a duplex pass, and
// FRONT_ONLY reduces a pass to one page even with DUPLEX set.
TEST(PassOfASelect, PagesAndTheSideEachReads)
{
    const PassCase cases[] = {
        {FEEDER, 1, 0, -1},
        {FEEDER | DUPLEX, 2, 0, 1},
        {FEEDER | DUPLEX | BACK_FIRST, 2, 1, 0},
        {FEEDER | BACK_ONLY, 1, 1, -1},
        {FEEDER | DUPLEX | FRONT_ONLY, 1, 0, -1},
        {FRONT_ONLY, 1, 0, -1},  // what an unreadable select counts as
    };
    for (const PassCase& c : cases) {
        EXPECT_EQ(PagesOfPass(c.select), c.pages) << c.select;
        EXPECT_EQ(SideOfPage(c.select, 0), c.first) << c.select;
        // With one page there is no second side to ask for; the -1 in those rows is a filler and
        // is not compared.
        if (c.pages == 2) {
            EXPECT_EQ(SideOfPage(c.select, 1), c.second) << c.select;
        }
    }
}

// For the three accepted types the depth is channels times bits, as in 3 x 8 = 24 for colour.
// Dither is refused by the depth function alone: the mode function answers 2 as for colour, and
// the channel function gives 1 x 8.
TEST(DataType, ModeDepthAndChannels)
{
    struct {
        LONG dataType;
        LONG mode;
        HRESULT depthResult;
        LONG depth, channels, bits;
    } const cases[] = {
        {WIA_DATA_THRESHOLD, 0, S_OK, 1, 1, 1},
        {WIA_DATA_GRAYSCALE, 1, S_OK, 8, 1, 8},
        {WIA_DATA_COLOR, 2, S_OK, 24, 3, 8},
        {WIA_DATA_DITHER, 2, E_INVALIDARG, -1, 1, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorModeOfDataType(c.dataType), c.mode) << c.dataType;
        // The -1 shows that a refused data type leaves the caller's depth as it was.
        LONG depth = -1, channels = 0, bits = 0;
        EXPECT_EQ(DepthOfDataType(c.dataType, &depth), c.depthResult) << c.dataType;
        EXPECT_EQ(depth, c.depth) << c.dataType;
        ChannelsOfDataType(c.dataType, &channels, &bits);
        EXPECT_EQ(channels, c.channels) << c.dataType;
        EXPECT_EQ(bits, c.bits) << c.dataType;
    }
}

}  // namespace
