// Capability negotiation: each capability's containers and values, SET and RESET round trips, the
// container edge cases and the fixed-point conversions.
#include "SessionFixture.h"

namespace quarn::twain::test {
namespace {

TEST(Fix32, ConversionsRoundHalfAwayFromZero)
{
    struct {
        double x;
        int16_t whole;
        uint16_t frac;
    } rows[] = {{1.8, 1, 52429}, {0.0, 0, 0}, {300.0, 300, 0}, {-1.5, -2, 32768}, {8.64, 8, 41943}, {-1000, -1000, 0}};
    for (const auto& r : rows) {
        TW_FIX32 f = FloatToFix32(r.x);
        EXPECT_EQ(f.Whole, r.whole) << r.x;
        EXPECT_EQ(f.Frac, r.frac) << r.x;
        EXPECT_NEAR(Fix32ToFloat(f), r.x, 1.0 / 65536) << r.x;
    }
}

// What MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT answer after the open, and what QUERYSUPPORT says.
struct CapRow {
    TW_UINT16 cap;
    TW_UINT16 getCon;
    TW_UINT16 itemType;
    double current;  // GETCURRENT's value (FIX32 as a number)
    double deflt;    // GETDEFAULT's value
    int32_t support;
};

const CapRow kCapRows[] = {
    {CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, 0xFFFF, 0xFFFF, 0x17},
    {ICAP_COMPRESSION, TWON_ONEVALUE, TWTY_UINT16, 0, 0, 0x17},
    {ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_UINT16, TWPT_BW, 0, 0x17},
    {ICAP_UNITS, TWON_ONEVALUE, TWTY_UINT16, 0, 0, 0x17},
    {ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, 0, 0, 0x17},
    {CAP_FEEDERENABLED, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 0x17},
    {CAP_FEEDERLOADED, TWON_ONEVALUE, TWTY_BOOL, 1, 0, 5},
    {CAP_SUPPORTEDCAPS, TWON_ARRAY, TWTY_UINT16, -1, -1, 5},
    {CAP_AUTOFEED, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 0x17},
    {CAP_INDICATORS, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 0x17},
    {CAP_PAPERDETECTABLE, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 5},
    {CAP_UICONTROLLABLE, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 5},
    {CAP_DEVICEONLINE, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 5},
    {CAP_ENABLEDSUIONLY, TWON_ONEVALUE, TWTY_BOOL, 1, 1, 5},
    {CAP_FEEDERALIGNMENT, TWON_ONEVALUE, TWTY_UINT16, TWFA_LEFT, TWFA_LEFT, 5},
    {CAP_REACQUIREALLOWED, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 5},
    {ICAP_BRIGHTNESS, TWON_RANGE, TWTY_FIX32, 0, 0, 0x17},
    {ICAP_CONTRAST, TWON_RANGE, TWTY_FIX32, 0, 0, 0x17},
    {ICAP_GAMMA, TWON_ONEVALUE, TWTY_FIX32, 1.8, 1.8, 0x17},
    {ICAP_HIGHLIGHT, TWON_RANGE, TWTY_FIX32, 255, 255, 0x17},
    {ICAP_IMAGEFILEFORMAT, TWON_ONEVALUE, TWTY_UINT16, TWFF_BMP, TWFF_BMP, 0x17},
    {ICAP_PHYSICALWIDTH, TWON_ONEVALUE, TWTY_FIX32, 8.64, 8.64, 5},
    {ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, TWTY_FIX32, 14.0, 14.0, 5},
    {ICAP_SHADOW, TWON_RANGE, TWTY_FIX32, 0, 0, 0x17},
    {ICAP_XNATIVERESOLUTION, TWON_ONEVALUE, TWTY_FIX32, 600, 600, 5},
    {ICAP_YNATIVERESOLUTION, TWON_ONEVALUE, TWTY_FIX32, 600, 600, 5},
    {ICAP_XRESOLUTION, TWON_ENUMERATION, TWTY_FIX32, 300, 300, 0x17},
    {ICAP_YRESOLUTION, TWON_ENUMERATION, TWTY_FIX32, 300, 300, 0x17},
    {ICAP_BITORDER, TWON_ONEVALUE, TWTY_UINT16, TWBO_MSBFIRST, TWBO_MSBFIRST, 0x17},
    {ICAP_PIXELFLAVOR, TWON_ENUMERATION, TWTY_UINT16, 0, 0, 0x17},
    {ICAP_PLANARCHUNKY, TWON_ONEVALUE, TWTY_UINT16, 0, 0, 0x17},
    {ICAP_SUPPORTEDSIZES, TWON_ENUMERATION, TWTY_UINT16, TWSS_USLETTER, TWSS_USLETTER, 0x17},
    {ICAP_THRESHOLD, TWON_ONEVALUE, TWTY_FIX32, 128, 128, 0x17},
    {ICAP_BITDEPTH, TWON_ONEVALUE, TWTY_UINT16, 1, 1, 0x17},
    {ICAP_BITDEPTHREDUCTION, TWON_ONEVALUE, TWTY_UINT16, 0, 0, 0x17},
    {0xBC00, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 0x17},
    {0xBC01, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 0x17},
    {0xBC02, TWON_ONEVALUE, TWTY_INT32, 0, 0, 0x17},
    {0xBE00, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 5},
    {0xBE01, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 7},
    {0xBE02, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 7},
    {0xBE03, TWON_ONEVALUE, TWTY_BOOL, 0, 0, 7},
};

class EachCapability : public SessionTest, public ::testing::WithParamInterface<CapRow> {};

double ItemValue(const SessionTest::Answer& a, TW_UINT16 type)
{
    return type == TWTY_FIX32 ? Fix32ToFloat(Fix32FromBits(a.One().Item)) : double(a.One().Item);
}

TEST_P(EachCapability, ContainersValuesAndSupport)
{
    const CapRow& row = GetParam();
    ToState(4);
    Answer get = Get(row.cap, MSG_GET);
    ASSERT_EQ(get.rc, TWRC_SUCCESS);
    EXPECT_EQ(get.conType, row.getCon);
    ASSERT_GE(get.bytes.size(), 6u);
    EXPECT_EQ(get.One().ItemType, row.itemType);  // ItemType leads every container
    if (row.current >= 0) {
        Answer cur = Get(row.cap, MSG_GETCURRENT);
        ASSERT_EQ(cur.conType, TWON_ONEVALUE);
        EXPECT_NEAR(ItemValue(cur, row.itemType), row.current, 1e-4);
        Answer def = Get(row.cap, MSG_GETDEFAULT);
        ASSERT_EQ(def.conType, TWON_ONEVALUE);
        EXPECT_NEAR(ItemValue(def, row.itemType), row.deflt, 1e-4);
    }
    Answer qs = Get(row.cap, MSG_QUERYSUPPORT);
    EXPECT_EQ(qs.rc, TWRC_SUCCESS);
    EXPECT_EQ(int32_t(qs.One().Item), row.support);
    // Read-only ones refuse SET and RESET.
    if (row.support == 5 && row.cap != CAP_FEEDERALIGNMENT) {
        EXPECT_EQ(SetOne(row.cap, row.itemType, 0), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_CAPBADOPERATION);
    }
    if (row.support != 0x17) {
        EXPECT_EQ(Get(row.cap, MSG_RESET).rc, TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_CAPBADOPERATION);
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, EachCapability, ::testing::ValuesIn(kCapRows),
                         [](const ::testing::TestParamInfo<CapRow>& info) {
                             char name[16];
                             wsprintfA(name, "Cap%04X", info.param.cap);
                             return std::string(name);
                         });

TEST_F(SessionTest, SupportedCapsListsTheFortyTwoInOrder)
{
    ToState(4);
    Answer a = Get(CAP_SUPPORTEDCAPS);
    ASSERT_EQ(a.conType, TWON_ARRAY);
    const auto& array = *reinterpret_cast<const TW_ARRAY*>(a.bytes.data());
    ASSERT_EQ(array.NumItems, 42u);
    for (size_t i = 0; i < 42; ++i) {
        uint16_t id;
        std::memcpy(&id, a.bytes.data() + 6 + 2 * i, 2);
        EXPECT_EQ(id, kCapRows[i].cap) << i;
    }
}

// MSG_SET with a value, and what GETCURRENT then reads.
struct SetRow {
    const char* name;
    TW_UINT16 cap;
    TW_UINT16 type;
    double value;
    TW_UINT16 rc;
    TW_UINT16 cc;
    double readBack;  // GETCURRENT afterwards; NaN-free: use -9999 to skip
};

const SetRow kSetRows[] = {
    {"BrightnessTruncates", ICAP_BRIGHTNESS, TWTY_FIX32, 255.9, TWRC_SUCCESS, 0, 250},
    {"BrightnessClamps", ICAP_BRIGHTNESS, TWTY_FIX32, -2000, TWRC_SUCCESS, 0, -1000},
    {"ContrastClamps", ICAP_CONTRAST, TWTY_FIX32, 1500, TWRC_SUCCESS, 0, 1000},
    {"ThresholdIntoBrightness", ICAP_THRESHOLD, TWTY_FIX32, 100, TWRC_SUCCESS, 0, 100},
    {"ThresholdClamped", ICAP_THRESHOLD, TWTY_FIX32, 300, TWRC_SUCCESS, 0, 228},
    {"GammaLow", ICAP_GAMMA, TWTY_FIX32, 0.5, TWRC_SUCCESS, 0, 1.0},
    {"GammaRoundsDown", ICAP_GAMMA, TWTY_FIX32, 2.24, TWRC_SUCCESS, 0, 2.2},
    {"GammaRoundsUp", ICAP_GAMMA, TWTY_FIX32, 2.25, TWRC_SUCCESS, 0, 2.3},
    {"HighlightClamps", ICAP_HIGHLIGHT, TWTY_FIX32, 300, TWRC_SUCCESS, 0, 255},
    {"ShadowClamps", ICAP_SHADOW, TWTY_FIX32, -5, TWRC_SUCCESS, 0, 0},
    {"EopAdjustClampsWithCheckStatus", 0xBC02, TWTY_INT32, 150, TWRC_CHECKSTATUS, 0, 100},
    {"EopAdjustInRange", 0xBC02, TWTY_INT32, -40, TWRC_SUCCESS, 0, -40},
    {"PixelTypeThreeRefused", ICAP_PIXELTYPE, TWTY_UINT16, 3, TWRC_FAILURE, TWCC_BADVALUE, TWPT_BW},
    {"PixelTypeRgb", ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB, TWRC_SUCCESS, 0, TWPT_RGB},
    {"XferMechMemory", ICAP_XFERMECH, TWTY_UINT16, 2, TWRC_SUCCESS, 0, 2},
    {"XferMechThreeRefused", ICAP_XFERMECH, TWTY_UINT16, 3, TWRC_FAILURE, TWCC_BADVALUE, 0},
    {"CompressionOtherRefused", ICAP_COMPRESSION, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE, 0},
    {"FileFormatBmp", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_BMP, TWRC_SUCCESS, 0, TWFF_BMP},
    {"FileFormatTiffRefused", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_TIFF, TWRC_FAILURE, TWCC_BADVALUE, TWFF_BMP},
    {"FeederEnabledOffRefused", CAP_FEEDERENABLED, TWTY_BOOL, 0, TWRC_FAILURE, TWCC_BADVALUE, 1},
    {"AutofeedOnRefused", CAP_AUTOFEED, TWTY_BOOL, 1, TWRC_FAILURE, TWCC_BADVALUE, 0},
    {"IndicatorsOff", CAP_INDICATORS, TWTY_BOOL, 0, TWRC_SUCCESS, 0, 0},
    {"BitOrderLsbRefused", ICAP_BITORDER, TWTY_UINT16, 0, TWRC_FAILURE, TWCC_BADVALUE, 1},
    {"PixelFlavorVanilla", ICAP_PIXELFLAVOR, TWTY_UINT16, 1, TWRC_SUCCESS, 0, 1},
    {"PixelFlavorOtherIsChocolate", ICAP_PIXELFLAVOR, TWTY_UINT16, 7, TWRC_SUCCESS, 0, 0},
    {"SizeA4", ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A4, TWRC_SUCCESS, 0, TWSS_A4},
    {"SizeA3Refused", ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A3, TWRC_FAILURE, TWCC_BADVALUE, TWSS_USLETTER},
    {"BitDepthBwOne", ICAP_BITDEPTH, TWTY_UINT16, 1, TWRC_SUCCESS, 0, 1},
    {"BitDepthBwEightRefused", ICAP_BITDEPTH, TWTY_UINT16, 8, TWRC_FAILURE, TWCC_BADVALUE, 1},
    {"FilterOn", 0xBC00, TWTY_BOOL, 5, TWRC_SUCCESS, 0, 1},
    {"DetectEopOn", 0xBC01, TWTY_BOOL, 1, TWRC_SUCCESS, 0, 1},
    {"FeederAlignmentUnsupported", CAP_FEEDERALIGNMENT, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, 1},
    {"UnknownCapability", 0x1234, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_CAPUNSUPPORTED, -9999},
    {"XferCountThree", CAP_XFERCOUNT, TWTY_INT16, 3, TWRC_SUCCESS, 0, 3},
};

class SetAndReadBack : public SessionTest, public ::testing::WithParamInterface<SetRow> {};

TEST_P(SetAndReadBack, Value)
{
    const SetRow& row = GetParam();
    ToState(4);
    uint32_t item = row.type == TWTY_FIX32 ? Fix(row.value) : uint32_t(int32_t(row.value));
    EXPECT_EQ(SetOne(row.cap, row.type, item), row.rc);
    EXPECT_EQ(Status(), row.cc);
    if (row.readBack == -9999) return;
    Answer cur = Get(row.cap, MSG_GETCURRENT);
    ASSERT_EQ(cur.rc, TWRC_SUCCESS);
    double got = row.type == TWTY_FIX32 ? Fix32ToFloat(Fix32FromBits(cur.One().Item))
                 : row.type == TWTY_INT32 ? double(int32_t(cur.One().Item))
                                          : double(cur.One().Item);
    EXPECT_NEAR(got, row.readBack, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Rows, SetAndReadBack, ::testing::ValuesIn(kSetRows),
                         [](const ::testing::TestParamInfo<SetRow>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ResetRestoresAndAnswersTheNewValue)
{
    ToState(4);
    SetOne(ICAP_BRIGHTNESS, TWTY_FIX32, Fix(500));
    SetOne(ICAP_GAMMA, TWTY_FIX32, Fix(2.5));
    SetOne(CAP_XFERCOUNT, TWTY_INT16, 3);
    EXPECT_EQ(Get(CAP_XFERCOUNT, MSG_GETDEFAULT).One().Item, 3u);  // the current value, not -1
    Answer r = Get(ICAP_BRIGHTNESS, MSG_RESET);
    EXPECT_EQ(r.rc, TWRC_SUCCESS);
    ASSERT_EQ(r.conType, TWON_ONEVALUE);
    EXPECT_EQ(Fix32ToFloat(Fix32FromBits(r.One().Item)), 0.0);
    EXPECT_NEAR(Fix32ToFloat(Fix32FromBits(Get(ICAP_GAMMA, MSG_RESET).One().Item)), 1.8, 1e-4);
    EXPECT_EQ(Get(CAP_XFERCOUNT, MSG_RESET).One().Item, 0xFFFFu);
}

TEST_F(SessionTest, ResetAllInStateFiveSucceedsWithSequenceError)
{
    ToState(5);
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
}

TEST_F(SessionTest, PixelTypeEnumerationEnablesAndNarrows)
{
    ToState(4);
    EXPECT_EQ(Set(ICAP_PIXELTYPE, TWON_ENUMERATION, Enumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY}, 1)), TWRC_SUCCESS);
    EXPECT_EQ(ds.GetPixelType(), TWPT_GRAY);
    Answer get = Get(ICAP_PIXELTYPE);
    ASSERT_EQ(get.Enum().NumItems, 2u);
    EXPECT_EQ(get.EnumItem(0), 0u);
    EXPECT_EQ(get.EnumItem(1), 1u);
    EXPECT_EQ(get.Enum().CurrentIndex, 1u);
    EXPECT_EQ(get.Enum().DefaultIndex, 0u);
    // RGB is not enabled: the highest enabled type is taken and the change reported.
    EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_CHECKSTATUS);
    EXPECT_EQ(ds.GetPixelType(), TWPT_GRAY);
    EXPECT_EQ(Get(ICAP_BITDEPTH).One().Item, 8u);
}

TEST_F(SessionTest, ResolutionRangeEnablesTheStepsAndNearestPrefersTheEarlier)
{
    ToState(4);
    EXPECT_EQ(Set(ICAP_XRESOLUTION, TWON_RANGE, Range(Fix(100), Fix(400), Fix(100), Fix(300))), TWRC_SUCCESS);
    Answer get = Get(ICAP_YRESOLUTION);
    ASSERT_EQ(get.conType, TWON_ENUMERATION);
    ASSERT_EQ(get.Enum().NumItems, 4u);
    const double want[] = {100, 200, 300, 400};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Fix32ToFloat(Fix32FromBits(get.EnumItem(i))), want[i]);
    EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(150)), TWRC_SUCCESS);
    EXPECT_EQ(GetFix(ICAP_YRESOLUTION), 100.0);
    EXPECT_EQ(Get(ICAP_XRESOLUTION, MSG_RESET).rc, TWRC_SUCCESS);
    EXPECT_EQ(Get(ICAP_XRESOLUTION).Enum().NumItems, 8u);
    EXPECT_EQ(GetFix(ICAP_XRESOLUTION), 300.0);
}

// Containers the application got wrong: refused, nothing changed, nothing read past the block.
struct BadContainerRow {
    const char* name;
    TW_UINT16 cap;
    int kind;  // 0 step 0, 1 max below min, 2 index past the items, 3 items past the block, 4 no container, 5 array
};

class BadContainer : public SessionTest, public ::testing::WithParamInterface<BadContainerRow> {};

TEST_P(BadContainer, RefusedWithBadValue)
{
    const BadContainerRow& row = GetParam();
    ToState(4);
    SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(200));
    SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY);
    ScanSettings before = ds.Settings();
    const bool fix = row.cap == ICAP_XRESOLUTION || row.cap == ICAP_BRIGHTNESS;
    TW_UINT16 type = fix ? TWTY_FIX32 : TWTY_UINT16;
    uint32_t a = fix ? Fix(300) : TWPT_RGB;
    TW_HANDLE h = nullptr;
    TW_UINT16 con = TWON_ENUMERATION;
    switch (row.kind) {
    case 0:
        con = TWON_RANGE, h = Range(Fix(100), Fix(600), Fix(0), Fix(300));
        break;
    case 1:
        con = TWON_RANGE, h = Range(Fix(600), Fix(100), Fix(100), Fix(300));
        break;
    case 2:
        h = Enumeration(type, {a, a}, 2);
        break;
    case 3: {
        h = Enumeration(type, {a}, 0);
        auto* e = static_cast<TW_ENUMERATION*>(GlobalLock(h));
        e->NumItems = 100000;  // the block holds one
        GlobalUnlock(h);
        break;
    }
    case 4:
        con = TWON_ONEVALUE;
        break;
    case 5:
        con = TWON_ARRAY, h = Enumeration(type, {a}, 0);
        break;
    }
    TW_CAPABILITY c{row.cap, con, h};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c), TWRC_FAILURE);
    if (h) GlobalFree(h);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(std::memcmp(&before, &ds.Settings(), sizeof before), 0);
    EXPECT_EQ(Get(ICAP_XRESOLUTION).Enum().NumItems, 8u);
    EXPECT_EQ(Get(ICAP_PIXELTYPE).Enum().NumItems, 3u);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadContainer,
                         ::testing::Values(BadContainerRow{"RangeStepZero", ICAP_XRESOLUTION, 0},
                                           BadContainerRow{"RangeMaxBelowMin", ICAP_XRESOLUTION, 1},
                                           BadContainerRow{"ResolutionIndexPastItems", ICAP_XRESOLUTION, 2},
                                           BadContainerRow{"PixelTypeIndexPastItems", ICAP_PIXELTYPE, 2},
                                           BadContainerRow{"BrightnessIndexPastItems", ICAP_BRIGHTNESS, 2},
                                           BadContainerRow{"ItemsPastTheBlock", ICAP_PIXELTYPE, 3},
                                           BadContainerRow{"NoContainer", ICAP_BRIGHTNESS, 4},
                                           BadContainerRow{"ArrayForResolution", ICAP_XRESOLUTION, 5}),
                         [](const ::testing::TestParamInfo<BadContainerRow>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, SupportedSizesFollowTheFrame)
{
    ToState(4);
    EXPECT_EQ(Get(ICAP_SUPPORTEDSIZES, MSG_GETCURRENT).One().Item, uint32_t(TWSS_USLETTER));
    TW_IMAGELAYOUT l{};
    l.Frame.Left = FloatToFix32(1);
    l.Frame.Right = FloatToFix32(5);
    l.Frame.Bottom = FloatToFix32(5);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_SUCCESS);
    EXPECT_EQ(Get(ICAP_SUPPORTEDSIZES, MSG_GETCURRENT).One().Item, uint32_t(TWSS_NONE));
}

TEST_F(SessionTest, EnableUiOnlyAndHandshake)
{
    std::strcpy(appId.ProductName, "ApplicationXtender");
    ToState(4);
    EXPECT_EQ(Get(CAP_ENABLEDSUIONLY).One().Item, 0u);
    SetOne(0xBFD0, TWTY_UINT32, 0x12345678);
    uint32_t first = Get(0xBFD0).One().Item;
    EXPECT_EQ(Get(0xBFD0, MSG_GETCURRENT).One().Item, first);
    SetOne(0xBFD0, TWTY_UINT32, 0x12345679);
    EXPECT_NE(Get(0xBFD0).One().Item, first);
    EXPECT_EQ(Get(0xBFD0, MSG_QUERYSUPPORT).One().Item, 3u);
    EXPECT_EQ(Get(0xBFD0, MSG_GETDEFAULT).rc, TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(Get(0x1234, MSG_QUERYSUPPORT).One().Item, 0u);
}

TEST_F(SessionTest, ProductNameThatOnlyBeginsWithTheWordReadsTrue)
{
    std::strcpy(appId.ProductName, "ApplicationXtender 6");
    ToState(4);
    EXPECT_EQ(Get(CAP_ENABLEDSUIONLY).One().Item, 1u);
}

struct ActionRow {
    const char* name;
    TW_UINT16 cap;
    bool indicators, open;
    int calibrate;  // the scanner's answer to a calibration
    bool flow;
    TW_UINT16 rc, cc;
    int flows, messages, cleans;
};

class Action : public SessionTest, public ::testing::WithParamInterface<ActionRow> {};

TEST_P(Action, Answers)
{
    const ActionRow& row = GetParam();
    scanner.openResult = row.open ? 0 : 5;
    scanner.calibrateResult = row.calibrate;
    ui.flowResult = row.flow;
    ToState(4);
    SetOne(CAP_INDICATORS, TWTY_BOOL, row.indicators);
    EXPECT_EQ(SetOne(row.cap, TWTY_BOOL, 1), row.rc);
    EXPECT_EQ(Status(), row.cc);
    EXPECT_EQ(ui.flows, row.flows);
    EXPECT_EQ(int(ui.messages.size()), row.messages);
    EXPECT_EQ(scanner.cleans, row.cleans);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Action,
    ::testing::Values(ActionRow{"CalibrateFlow", 0xBE01, true, true, 1, true, TWRC_SUCCESS, 0, 1, 0, 0},
                      ActionRow{"CalibrateFlowFails", 0xBE01, true, true, 1, false, TWRC_FAILURE, TWCC_BUMMER, 1, 0, 0},
                      ActionRow{"CalibrateNotOpenShowsRow7", 0xBE01, true, false, 1, true, TWRC_FAILURE, TWCC_BUMMER, 0, 1, 0},
                      ActionRow{"CalibrateQuiet", 0xBE01, false, true, 1, true, TWRC_SUCCESS, 0, 0, 0, 0},
                      ActionRow{"CalibrateQuietWhiteOnly", 0xBE01, false, true, 2, true, TWRC_CHECKSTATUS, TWCC_BUMMER, 0, 0, 0},
                      ActionRow{"CalibrateQuietFails", 0xBE01, false, true, 0, true, TWRC_FAILURE, TWCC_BUMMER, 0, 0, 0},
                      ActionRow{"CalibrateQuietNotOpen", 0xBE01, false, false, 1, true, TWRC_FAILURE, TWCC_BUMMER, 0, 0, 0},
                      ActionRow{"CleanQuiet", 0xBE03, false, true, 1, true, TWRC_SUCCESS, 0, 0, 0, 1},
                      ActionRow{"CleanQuietNotOpen", 0xBE03, false, false, 1, true, TWRC_SUCCESS, 0, 0, 0, 0},
                      ActionRow{"CleanFlow", 0xBE03, true, true, 1, true, TWRC_SUCCESS, 0, 1, 0, 0}),
    [](const ::testing::TestParamInfo<ActionRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::twain::test
