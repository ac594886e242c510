// The feeder's dependent properties as an application's writes move them, each row from a fresh
// initialisation (100 dpi colour, 864 x 1400 extents): what is written first, what the row
// changes, whether the service's validation accepts it, the values and valid ranges after, and
// what the driver library then holds.
#include "tests/wia/ItemFixture.h"

namespace {

using namespace wiatest;

struct RangeAfter {
    PROPID id;
    std::vector<LONG> range;  // {min, nom, max, step}
};

struct LibraryAfter {
    int16_t id;
    int32_t value;
};

struct ValidationCase {
    const char* name;
    std::vector<PropValue> before;  // accepted writes that set the scene
    std::vector<PropValue> change;
    HRESULT result;
    std::vector<PropValue> after;
    std::vector<RangeAfter> ranges;
    std::vector<LibraryAfter> library;
};

void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr LONG kHeader = 40;  // the memory bitmap's information header

const ValidationCase kCases[] = {
    // Resolution: the other direction follows, an unchanged extent becomes the full width at the
    // new resolution, the ranges follow the library's, the vertical extent stays in its range.
    {"XResolution300",
     {},
     {{WIA_IPS_XRES, 300}},
     S_OK,
     {{WIA_IPS_XRES, 300}, {WIA_IPS_YRES, 300}, {WIA_IPS_XEXTENT, 2592}, {WIA_IPS_XPOS, 0}, {WIA_IPS_YEXTENT, 1400},
      {WIA_IPA_PIXELS_PER_LINE, 2592}, {WIA_IPA_BYTES_PER_LINE, 7776}, {WIA_IPA_ITEM_SIZE, kHeader + 7776 * 1100}},
     {{WIA_IPS_XEXTENT, {1, 2592, 2592, 1}}, {WIA_IPS_XPOS, {0, 2591, 2591, 1}}, {WIA_IPS_YEXTENT, {1, 4200, 4200, 1}},
      {WIA_IPS_YPOS, {0, 4199, 4199, 1}}},
     {{SI_PROP_X_RESOLUTION, 300}, {SI_PROP_Y_RESOLUTION, 300}}},
    {"YResolution600",
     {},
     {{WIA_IPS_YRES, 600}},
     S_OK,
     {{WIA_IPS_XRES, 600}, {WIA_IPS_YRES, 600}, {WIA_IPS_XEXTENT, 5184}, {WIA_IPA_PIXELS_PER_LINE, 5184},
      {WIA_IPS_YEXTENT, 1400}},
     {{WIA_IPS_XEXTENT, {1, 5184, 5184, 1}}, {WIA_IPS_YEXTENT, {1, 8400, 8400, 1}}, {WIA_IPS_YPOS, {0, 8399, 8399, 1}}},
     {{SI_PROP_X_RESOLUTION, 600}, {SI_PROP_Y_RESOLUTION, 600}}},
    // Back down: the vertical extent that was larger is cut to the new length range.
    {"YExtentCutWhenTheResolutionFalls",
     {{WIA_IPS_XRES, 300}, {WIA_IPS_YEXTENT, 3000}},
     {{WIA_IPS_XRES, 100}},
     S_OK,
     {{WIA_IPS_YRES, 100}, {WIA_IPS_YEXTENT, 1400}, {WIA_IPS_XEXTENT, 864}, {WIA_IPA_NUMBER_OF_LINES, 1400}},
     {{WIA_IPS_YEXTENT, {1, 1400, 1400, 1}}},
     {{SI_PROP_Y_RESOLUTION, 100}}},
    {"ResolutionNotListed", {}, {{WIA_IPS_XRES, 250}}, E_INVALIDARG, {{WIA_IPS_XRES, 100}, {WIA_IPS_YRES, 100}}, {}, {}},
    // Start positions: the extent's range shrinks by the offset, a larger extent is cut to it.
    {"XPositionCutsTheExtent",
     {},
     {{WIA_IPS_XPOS, 100}},
     S_OK,
     {{WIA_IPS_XPOS, 100}, {WIA_IPS_XEXTENT, 764}, {WIA_IPA_PIXELS_PER_LINE, 764}},
     {{WIA_IPS_XEXTENT, {0, 764, 764, 1}}},
     {{SI_PROP_X_OFFSET, 100}}},
    {"XPositionWithASmallExtent",
     {{WIA_IPS_XEXTENT, 300}},
     {{WIA_IPS_XPOS, 100}},
     S_OK,
     {{WIA_IPS_XPOS, 100}, {WIA_IPS_XEXTENT, 300}, {WIA_IPA_PIXELS_PER_LINE, 300}},
     {{WIA_IPS_XEXTENT, {0, 764, 764, 1}}},
     {}},
    {"XPositionPastTheSensor", {}, {{WIA_IPS_XPOS, 864}}, E_INVALIDARG, {{WIA_IPS_XPOS, 0}, {WIA_IPS_XEXTENT, 864}},
     {}, {}},
    {"XPositionAtTheNewResolution",
     {{WIA_IPS_XRES, 300}},
     {{WIA_IPS_XPOS, 2000}},
     S_OK,
     {{WIA_IPS_XPOS, 2000}, {WIA_IPS_XEXTENT, 592}, {WIA_IPA_PIXELS_PER_LINE, 592}},
     {{WIA_IPS_XEXTENT, {0, 592, 592, 1}}},
     {{SI_PROP_X_OFFSET, 2000}}},
    {"YPositionCutsTheExtent",
     {},
     {{WIA_IPS_YPOS, 1000}},
     S_OK,
     {{WIA_IPS_YPOS, 1000}, {WIA_IPS_YEXTENT, 400}, {WIA_IPA_NUMBER_OF_LINES, 400}},
     {{WIA_IPS_YEXTENT, {0, 400, 400, 1}}},
     {{SI_PROP_Y_OFFSET, 1000}}},
    {"YPositionKeepsASmallerExtent",
     {{WIA_IPS_YEXTENT, 200}},
     {{WIA_IPS_YPOS, 1000}},
     S_OK,
     {{WIA_IPS_YPOS, 1000}, {WIA_IPS_YEXTENT, 200}, {WIA_IPA_NUMBER_OF_LINES, 200}},
     {{WIA_IPS_YEXTENT, {0, 400, 400, 1}}},
     {}},
    // Extents: the line geometry follows.
    {"XExtent",
     {},
     {{WIA_IPS_XEXTENT, 500}},
     S_OK,
     {{WIA_IPA_PIXELS_PER_LINE, 500}, {WIA_IPA_BYTES_PER_LINE, 1500}, {WIA_IPA_ITEM_SIZE, kHeader + 1500 * 1100}},
     {},
     {{SI_PROP_SCAN_WIDTH, 500}}},
    {"YExtent",
     {},
     {{WIA_IPS_YEXTENT, 300}},
     S_OK,
     {{WIA_IPA_NUMBER_OF_LINES, 300}, {WIA_IPA_ITEM_SIZE, kHeader + 2592 * 300}},
     {},
     {{SI_PROP_SCAN_LENGTH, 300}}},
    {"XExtentPastTheWidth", {}, {{WIA_IPS_XEXTENT, 865}}, E_INVALIDARG, {{WIA_IPA_PIXELS_PER_LINE, 864}}, {}, {}},
    {"YExtentZero", {}, {{WIA_IPS_YEXTENT, 0}}, E_INVALIDARG, {{WIA_IPS_YEXTENT, 1400}}, {}, {}},
    // Data type: depth, channels and bits follow, the library's colour mode too.
    {"DataTypeGray",
     {},
     {{WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE}},
     S_OK,
     {{WIA_IPA_DEPTH, 8}, {WIA_IPA_CHANNELS_PER_PIXEL, 1}, {WIA_IPA_BITS_PER_CHANNEL, 8}, {WIA_IPA_BYTES_PER_LINE, 864}},
     {},
     {{SI_PROP_COLOR_MODE, 1}}},
    {"DataTypeLineArt",
     {},
     {{WIA_IPA_DATATYPE, WIA_DATA_THRESHOLD}},
     S_OK,
     {{WIA_IPA_DEPTH, 1}, {WIA_IPA_CHANNELS_PER_PIXEL, 1}, {WIA_IPA_BITS_PER_CHANNEL, 1}, {WIA_IPA_BYTES_PER_LINE, 108},
      {WIA_IPA_ITEM_SIZE, kHeader + 8 + 108 * 1100}},
     {},
     {{SI_PROP_COLOR_MODE, 0}}},
    {"DataTypeBackToColour",
     {{WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE}},
     {{WIA_IPA_DATATYPE, WIA_DATA_COLOR}},
     S_OK,
     {{WIA_IPA_DEPTH, 24}, {WIA_IPA_CHANNELS_PER_PIXEL, 3}, {WIA_IPA_BITS_PER_CHANNEL, 8}},
     {},
     {{SI_PROP_COLOR_MODE, 2}}},
    {"DataTypeDither", {}, {{WIA_IPA_DATATYPE, WIA_DATA_DITHER}}, E_INVALIDARG, {{WIA_IPA_DATATYPE, 3}, {WIA_IPA_DEPTH, 24}},
     {}, {}},
    // Intent: the image type picks data type and depth, maximise quality 300 dpi, else 100;
    // the line geometry equals the extents.
    {"IntentColourBestQuality",
     {},
     {{WIA_IPS_CUR_INTENT, WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_MAXIMIZE_QUALITY}},
     S_OK,
     {{WIA_IPA_DATATYPE, 3}, {WIA_IPA_DEPTH, 24}, {WIA_IPS_XRES, 300}, {WIA_IPS_YRES, 300}, {WIA_IPS_XEXTENT, 2592},
      {WIA_IPA_PIXELS_PER_LINE, 2592}, {WIA_IPS_YEXTENT, 1400}, {WIA_IPA_NUMBER_OF_LINES, 1400}},
     {},
     {{SI_PROP_X_RESOLUTION, 300}}},
    {"IntentGray",
     {{WIA_IPS_XRES, 300}},
     {{WIA_IPS_CUR_INTENT, WIA_INTENT_IMAGE_TYPE_GRAYSCALE}},
     S_OK,
     {{WIA_IPA_DATATYPE, 2}, {WIA_IPA_DEPTH, 8}, {WIA_IPS_XRES, 100}, {WIA_IPS_YRES, 100}, {WIA_IPS_XEXTENT, 864},
      {WIA_IPA_PIXELS_PER_LINE, 864}, {WIA_IPA_CHANNELS_PER_PIXEL, 1}},
     {},
     {{SI_PROP_COLOR_MODE, 1}, {SI_PROP_X_RESOLUTION, 100}}},
    {"IntentText",
     {},
     {{WIA_IPS_CUR_INTENT, WIA_INTENT_IMAGE_TYPE_TEXT | WIA_INTENT_MINIMIZE_SIZE}},
     S_OK,
     {{WIA_IPA_DATATYPE, 0}, {WIA_IPA_DEPTH, 1}, {WIA_IPS_XRES, 100}, {WIA_IPA_BITS_PER_CHANNEL, 1}},
     {},
     {{SI_PROP_COLOR_MODE, 0}}},
    {"IntentNone",
     {{WIA_IPS_XRES, 300}},
     {{WIA_IPS_CUR_INTENT, 0}},
     S_OK,
     {{WIA_IPA_DATATYPE, 3}, {WIA_IPS_XRES, 300}, {WIA_IPS_XEXTENT, 2592}},
     {},
     {}},
    {"IntentTwoImageTypes", {}, {{WIA_IPS_CUR_INTENT, WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_IMAGE_TYPE_GRAYSCALE}},
     E_INVALIDARG, {{WIA_IPS_CUR_INTENT, 0}, {WIA_IPA_DATATYPE, 3}}, {}, {}},
    {"IntentUnknownBit", {}, {{WIA_IPS_CUR_INTENT, 0x100}}, E_INVALIDARG, {{WIA_IPS_CUR_INTENT, 0}}, {}, {}},
    // Media type: a file item has no item size of its own.
    {"MediaTypeFile",
     {},
     {{WIA_IPA_TYMED, TYMED_FILE}},
     S_OK,
     {{WIA_IPA_TYMED, TYMED_FILE}, {WIA_IPA_ITEM_SIZE, 0}, {WIA_IPA_BYTES_PER_LINE, 2592}},
     {},
     {}},
    {"MediaTypeUnknown", {}, {{WIA_IPA_TYMED, TYMED_HGLOBAL}}, E_INVALIDARG, {{WIA_IPA_TYMED, TYMED_CALLBACK}}, {}, {}},
    // Tone settings within their ranges; they reach the library only before a transfer.
    {"Brightness", {}, {{WIA_IPS_BRIGHTNESS, 50}}, S_OK, {{WIA_IPS_BRIGHTNESS, 50}}, {}, {{SI_PROP_BRIGHTNESS, 0}}},
    {"BrightnessTooHigh", {}, {{WIA_IPS_BRIGHTNESS, 101}}, E_INVALIDARG, {{WIA_IPS_BRIGHTNESS, 0}}, {}, {}},
    {"ContrastTooLow", {}, {{WIA_IPS_CONTRAST, -101}}, E_INVALIDARG, {{WIA_IPS_CONTRAST, 0}}, {}, {}},
    {"ThresholdTooHigh", {}, {{WIA_IPS_THRESHOLD, 128}}, E_INVALIDARG, {{WIA_IPS_THRESHOLD, 0}}, {}, {}},
    {"PhotometricWhiteIsZero", {}, {{WIA_IPS_PHOTOMETRIC_INTERP, 1}}, S_OK, {{WIA_IPS_PHOTOMETRIC_INTERP, 1}}, {}, {}},
    {"PhotometricUnknown", {}, {{WIA_IPS_PHOTOMETRIC_INTERP, 2}}, E_INVALIDARG, {{WIA_IPS_PHOTOMETRIC_INTERP, 0}}, {},
     {}},
};

class Validation : public WiaItems, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(Validation, KeepsTheFeederConsistentWithTheLibrary)
{
    const ValidationCase& c = GetParam();
    if (!c.before.empty()) {
        ASSERT_EQ(Write(feeder_, c.before), S_OK) << "the scene";
    }
    EXPECT_EQ(Write(feeder_, c.change), c.result);
    if (FAILED(c.result)) {
        PROPID refused = 0;
        EXPECT_EQ(WiaSvcGetRefusedProperty(feeder_, &refused), S_OK);
        EXPECT_EQ(refused, c.change.front().id) << "the property the service names as refused";
    }
    for (const PropValue& v : c.after)
        EXPECT_EQ(Read(feeder_, v.id), v.value) << "property " << v.id;
    for (const RangeAfter& r : c.ranges)
        EXPECT_EQ(ValidOf(feeder_, r.id).values, r.range) << "valid range of " << r.id;
    for (const LibraryAfter& l : c.library)
        EXPECT_EQ(LibInt(l.id), l.value) << "library property " << l.id;
}

INSTANTIATE_TEST_SUITE_P(Rows, Validation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ValidationCase>& info) {
                             return std::string(info.param.name);
                         });

class RootValidation : public WiaItems {};

TEST_F(RootValidation, AcceptsOnlyTheFeederAndOnePage)
{
    EXPECT_EQ(Write(root_, {{WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER}}), S_OK);
    EXPECT_EQ(Write(root_, {{WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX}}), E_INVALIDARG)
        << "this scanner has no duplex";
    EXPECT_EQ(Write(root_, {{WIA_DPS_PAGES, 0}}), S_OK);
    EXPECT_EQ(Write(root_, {{WIA_DPS_PAGES, 2}}), E_INVALIDARG);
    EXPECT_EQ(Read(root_, WIA_DPS_PAGES), 0);
    EXPECT_EQ(Write(root_, {{WIA_DPS_OPTICAL_XRES, 300}}), E_ACCESSDENIED);
}

TEST_F(RootValidation, MediaTypeFileMakesTheFormatBmp)
{
    ASSERT_EQ(Write(feeder_, {{WIA_IPA_TYMED, TYMED_FILE}}), S_OK);
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_FORMAT), WiaImgFmt_BMP));
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_PREFERRED_FORMAT), WiaImgFmt_BMP));
    ASSERT_EQ(Write(feeder_, {{WIA_IPA_TYMED, TYMED_CALLBACK}}), S_OK);
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_FORMAT), WiaImgFmt_MEMORYBMP));
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_PREFERRED_FORMAT), WiaImgFmt_MEMORYBMP));
}

}  // namespace
