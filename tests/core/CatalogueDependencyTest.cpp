// Resolution, frame and mode set in different orders always leave a consistent set of derived
// values; resets and reopening bring back the defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "tests/core/CatalogueScanner.h"

namespace {

// Sends single-record writes into the scanner's property catalogue and checks how values, maxima
// and defaults elsewhere follow through the listener lists. A table case pairs ordered writes with
// expectations: WriteSingle applies the writes, then Look reads back the number each expectation
// asks for. The property objects are globals that outlive a CatalogueScanner, so a test gets known
// starting values by opening a new scanner, and state changed outside that cycle is put back by
// hand. The remaining tests cover refused writes, listener order, reset, reopening, and properties
// whose dependencies or owner are absent.
struct Write {
    uint16_t id;
    int32_t value;
};

// What to look at afterwards: a current value, or a range's maximum or default.
enum What { kValue, kMax, kDefault };
// The selector matters because a write can move a range and leave the value alone: with width 500,
// an X offset of 100 lowers the width's maximum to 764 but the value stays 500.
struct Expect {
    uint16_t id;
    What what;
    int32_t expected;
};

// The order of the writes is part of the case, since an earlier write decides whether a later one
// is in range. An empty list checks the state right after opening.
struct OrderCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Expect> expects;
};

// Writes go in as a front end sends them: a single record through Apply.
bool WriteSingle(CatalogueScanner& scanner, uint16_t id, int32_t value)
{
    // The result is used without a null check, so the id has to belong to a property this scanner
    // has registered. The record type follows the property's own type, which lets the case tables
    // hold plain integers for booleans too.
    Property* property = scanner.FindProperty(id);
    SIProperty record = property->GetType() == SI_TYPE_BOOL ? SingleBoolRecord(value) : SingleIntRecord(value);
    record.id = static_cast<int16_t>(id);
    return property->Apply(&record);
}

// A maximum is read through the property's range, so kMax only suits ids that have an integer
// range. kValue has no label of its own and takes the default branch.
int32_t Look(CatalogueScanner& scanner, const Expect& e)
{
    switch (e.what) {
    case kMax:
        return scanner.Range(e.id).GetMax();
    case kDefault:
        return scanner.FindProperty(e.id)->GetDefaultInt();
    default:
        return scanner.Int(e.id);
    }
}

// Shared by the X and the Y resolution case, because writing either one must move both axes. The
// frame is 5184 by 8400 pixels at 600 dpi, so 300 dpi halves it to 2592 by 4200, and each offset
// stops one pixel earlier to leave room for a width or length of 1.
const std::vector<Expect> kAt300 = {
    {SI_PROP_X_RESOLUTION, kValue, 300}, {SI_PROP_Y_RESOLUTION, kValue, 300},
    {SI_PROP_X_OFFSET, kMax, 2591},      {SI_PROP_SCAN_WIDTH, kMax, 2592},
    {SI_PROP_SCAN_WIDTH, kDefault, 2592}, {SI_PROP_Y_OFFSET, kMax, 4199},
    {SI_PROP_SCAN_LENGTH, kMax, 4200},   {SI_PROP_SCAN_LENGTH, kDefault, 3300},
};

TEST(CatalogueDependencies, WritesInAnyOrderLeaveConsistentValues)
{
    // Offsets eat into the matching extent: at 100 dpi the width limit is 5184 * 100 / 600 = 864,
    // and offset 100 leaves 764. A shrinking limit clamps the value, but a growing one does not
    // stretch it, so 764 stays when 300 dpi raises the limit to 2492. In the wide frame case the
    // drop to 100 dpi clamps offset 5000 to 863, leaving width 864 - 863 = 1 and 1 * 3 = 3 bytes
    // per line. Shadow stays at least one below highlight, and the value written last wins by
    // pushing the other.
    const OrderCase cases[] = {
        {"opened", {}, {{SI_PROP_SCAN_WIDTH, kValue, 864}, {SI_PROP_SCAN_LENGTH, kValue, 1100},
                        {SI_PROP_WIDTH_IN_BYTES, kValue, 2592}, {SI_PROP_BITS_PER_PIXEL, kValue, 24},
                        {SI_PROP_BITS_PER_CHANNEL, kValue, 8}, {SI_PROP_SCAN_LENGTH, kMax, 1400}}},
        {"X resolution 300", {{SI_PROP_X_RESOLUTION, 300}}, kAt300},
        {"Y resolution 300", {{SI_PROP_Y_RESOLUTION, 300}}, kAt300},
        {"X offset 100 at 100 dpi", {{SI_PROP_X_OFFSET, 100}},
         {{SI_PROP_SCAN_WIDTH, kMax, 764}, {SI_PROP_SCAN_WIDTH, kValue, 764}, {SI_PROP_SCAN_WIDTH, kDefault, 864},
          {SI_PROP_WIDTH_IN_BYTES, kValue, 764 * 3}}},
        {"narrow width then offset", {{SI_PROP_SCAN_WIDTH, 500}, {SI_PROP_X_OFFSET, 100}},
         {{SI_PROP_SCAN_WIDTH, kMax, 764}, {SI_PROP_SCAN_WIDTH, kValue, 500}}},
        {"offset then resolution", {{SI_PROP_X_OFFSET, 100}, {SI_PROP_X_RESOLUTION, 300}},
         {{SI_PROP_SCAN_WIDTH, kMax, 2492}, {SI_PROP_SCAN_WIDTH, kValue, 764}, {SI_PROP_SCAN_WIDTH, kDefault, 2592}}},
        {"resolution then offset then width",
         {{SI_PROP_X_RESOLUTION, 300}, {SI_PROP_X_OFFSET, 100}, {SI_PROP_SCAN_WIDTH, 2492}},
         {{SI_PROP_SCAN_WIDTH, kValue, 2492}, {SI_PROP_WIDTH_IN_BYTES, kValue, 2492 * 3}}},
        {"wide frame, then a lower resolution clamps it",
         {{SI_PROP_X_RESOLUTION, 600}, {SI_PROP_SCAN_WIDTH, 5184}, {SI_PROP_X_OFFSET, 5000},
          {SI_PROP_Y_OFFSET, 8000}, {SI_PROP_SCAN_LENGTH, 400}, {SI_PROP_Y_RESOLUTION, 100}},
         {{SI_PROP_X_RESOLUTION, kValue, 100}, {SI_PROP_X_OFFSET, kValue, 863}, {SI_PROP_SCAN_WIDTH, kValue, 1},
          {SI_PROP_Y_OFFSET, kValue, 1399}, {SI_PROP_SCAN_LENGTH, kMax, 1},
          {SI_PROP_SCAN_LENGTH, kValue, 1}, {SI_PROP_WIDTH_IN_BYTES, kValue, 3}}},
        {"top offset shortens the length", {{SI_PROP_Y_OFFSET, 1000}},
         {{SI_PROP_SCAN_LENGTH, kMax, 400}, {SI_PROP_SCAN_LENGTH, kValue, 400}, {SI_PROP_SCAN_LENGTH, kDefault, 1100}}},
        {"unlimited length", {{SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 0}},
         {{SI_PROP_SCAN_LENGTH, kMax, 1000000}, {SI_PROP_Y_OFFSET, kMax, 1000000}}},
        {"unlimited length with a top offset", {{SI_PROP_Y_OFFSET, 500}, {SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 0}},
         {{SI_PROP_SCAN_LENGTH, kMax, 999500}, {SI_PROP_Y_OFFSET, kMax, 1000000}}},
        {"limited again", {{SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 0}, {SI_PROP_SCAN_LENGTH, 9000},
                           {SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 1}},
         {{SI_PROP_SCAN_LENGTH, kMax, 1400}, {SI_PROP_SCAN_LENGTH, kValue, 1400}}},
        {"line art", {{SI_PROP_COLOR_MODE, SI_COLOR_MODE_LINEART}},
         {{SI_PROP_BITS_PER_PIXEL, kValue, 1}, {SI_PROP_BITS_PER_CHANNEL, kValue, 1},
          {SI_PROP_WIDTH_IN_BYTES, kValue, (864 + 7) / 8}}},
        {"line art, odd width", {{SI_PROP_COLOR_MODE, SI_COLOR_MODE_LINEART}, {SI_PROP_SCAN_WIDTH, 861}},
         {{SI_PROP_WIDTH_IN_BYTES, kValue, (861 + 7) / 8}}},
        {"gray", {{SI_PROP_SCAN_WIDTH, 861}, {SI_PROP_COLOR_MODE, SI_COLOR_MODE_GRAY}},
         {{SI_PROP_BITS_PER_PIXEL, kValue, 8}, {SI_PROP_BITS_PER_CHANNEL, kValue, 8},
          {SI_PROP_WIDTH_IN_BYTES, kValue, 861}}},
        {"highlight below the shadow", {{SI_PROP_SHADOW, 50}, {SI_PROP_HIGHLIGHT, 10}},
         {{SI_PROP_SHADOW, kValue, 9}, {SI_PROP_HIGHLIGHT, kValue, 10}}},
        {"shadow above the highlight", {{SI_PROP_HIGHLIGHT, 100}, {SI_PROP_SHADOW, 200}},
         {{SI_PROP_HIGHLIGHT, kValue, 201}, {SI_PROP_SHADOW, kValue, 200}}},
        {"shadow just below the highlight", {{SI_PROP_HIGHLIGHT, 100}, {SI_PROP_SHADOW, 99}},
         {{SI_PROP_HIGHLIGHT, kValue, 100}, {SI_PROP_SHADOW, kValue, 99}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scanner per case brings the global properties back to their defaults; otherwise a
        // case would start from the frame the previous one left.
        CatalogueScanner scanner;
        // A refused write fails here instead of surfacing later as a puzzling expectation. X
        // offset 5000, for example, is only accepted once the resolution is 600, where the limit
        // is 5183.
        for (const Write& w : c.writes) {
            EXPECT_TRUE(WriteSingle(scanner, w.id, w.value)) << "write of " << w.id;
        }
        for (const Expect& e : c.expects) {
            EXPECT_EQ(Look(scanner, e), e.expected) << "id " << e.id << " what " << e.what;
        }
    }
}

TEST(CatalogueDependencies, RefusedWritesMoveNothing)
{
    CatalogueScanner scanner;
    EXPECT_FALSE(WriteSingle(scanner, SI_PROP_X_RESOLUTION, 250)) << "not in the list";
    EXPECT_FALSE(WriteSingle(scanner, SI_PROP_X_OFFSET, 864)) << "beyond the width at 100 dpi";
    EXPECT_FALSE(WriteSingle(scanner, SI_PROP_COLOR_MODE, 3));
    EXPECT_FALSE(WriteSingle(scanner, SI_PROP_BITS_PER_PIXEL, 8)) << "read-only";
    // These are dependents of the properties just refused, so a change here would mean that
    // listeners were notified although the write failed.
    EXPECT_EQ(scanner.Int(SI_PROP_Y_RESOLUTION), 100);
    EXPECT_EQ(scanner.Int(SI_PROP_SCAN_WIDTH), 864);
    EXPECT_EQ(scanner.Int(SI_PROP_BITS_PER_PIXEL), 24);
}

// Listener lists end up ordered by the dependents' ids because attaching visits the map in id
// order; notifications follow the same order.
TEST(CatalogueDependencies, ListenersAreOrderedByDependentId)
{
    CatalogueScanner scanner;
    // Keeps the list's own order, so the comparisons below check sequence as well as membership.
    auto ids = [](Property& p) {
        std::vector<uint16_t> out;
        for (Property* l : p.GetListeners()) {
            out.push_back(l->GetId());
        }
        return out;
    };
    // X resolution (4) and Y resolution (5) listen to each other, which is how a write to one
    // reaches the other. The scan rate (1006) is only on Y's list, so an X write gets there by way
    // of 5.
    EXPECT_EQ(ids(gXResolution), (std::vector<uint16_t>{5, 13, 14}));
    EXPECT_EQ(ids(gYResolution), (std::vector<uint16_t>{4, 12, 15, 1006}));
    EXPECT_EQ(ids(gColorMode), (std::vector<uint16_t>{6, 7, 1006}));
    EXPECT_EQ(ids(gScanWidth), (std::vector<uint16_t>{19, 1006}));
    EXPECT_EQ(ids(gBitsPerPixel), (std::vector<uint16_t>{19}));
    EXPECT_EQ(ids(gOpticalResolution), (std::vector<uint16_t>{12, 13, 14, 15}));
    EXPECT_EQ(ids(gOptLengthInPixels), (std::vector<uint16_t>{12, 15}));
    EXPECT_EQ(ids(gXOffset), (std::vector<uint16_t>{14}));
    EXPECT_EQ(ids(gYOffset), (std::vector<uint16_t>{15}));
    EXPECT_EQ(ids(gLimitToOpticalLength), (std::vector<uint16_t>{12, 15}));
    // Shadow and highlight also subscribe to each other, so either can push the other out of the
    // way.
    EXPECT_EQ(ids(gShadow), (std::vector<uint16_t>{26}));
    EXPECT_EQ(ids(gHighlight), (std::vector<uint16_t>{27}));
    EXPECT_TRUE(gGamma.GetListeners().empty());
}

TEST(CatalogueDependencies, ScanRateFollowsResolutionAndMode)
{
    CatalogueScanner scanner;
    EXPECT_FLOAT_EQ(gScanRate.GetMax(), 0.5f);
    // Cleared after opening so that only calls caused by the next write are counted.
    scanner.scanRateCalls = 0;
    ASSERT_TRUE(WriteSingle(scanner, SI_PROP_X_RESOLUTION, 200));
    EXPECT_GT(scanner.scanRateCalls, 0) << "refreshed through property 5";
    EXPECT_FLOAT_EQ(gScanRate.GetMax(), 0.25f);
    EXPECT_FLOAT_EQ(gScanRate.GetDefaultFloat(), 0.125f);
    // At the same 200 dpi, gray doubles the colour maximum from 0.25 to 0.5, which shows that the
    // mode alone is enough to refresh the rate.
    ASSERT_TRUE(WriteSingle(scanner, SI_PROP_COLOR_MODE, SI_COLOR_MODE_GRAY));
    EXPECT_FLOAT_EQ(gScanRate.GetMax(), 0.5f);
    EXPECT_FLOAT_EQ(gScanRate.GetFloat(), 0.25f);
}

// Reset visits the properties in id order; the derived ones settle on the defaults of 100 dpi
// colour however far the values had moved.
TEST(CatalogueDependencies, ResetBringsBackTheOpeningState)
{
    CatalogueScanner scanner;
    // Each write must be legal after the ones before it: at 600 dpi, offset 1000 leaves 4184 for
    // width 3000, and top offset 2000 leaves 6400 for length 5000. Shadow 19 sits just below
    // highlight 20, so neither pushes the other.
    const Write writes[] = {{SI_PROP_X_RESOLUTION, 600}, {SI_PROP_X_OFFSET, 1000}, {SI_PROP_SCAN_WIDTH, 3000},
                            {SI_PROP_Y_OFFSET, 2000},   {SI_PROP_SCAN_LENGTH, 5000}, {SI_PROP_COLOR_MODE, 0},
                            {SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 0}, {SI_PROP_HIGHLIGHT, 20}, {SI_PROP_SHADOW, 19}};
    for (const Write& w : writes) {
        ASSERT_TRUE(WriteSingle(scanner, w.id, w.value)) << w.id;
    }
    std::vector<uint16_t> table(256, 3);
    // The array record carries the entry count in slot 0 and a pointer to the entries in slot 1,
    // so the vector has to stay alive through Apply.
    SIProperty lut = Record(SI_CONTAINER_ARRAY, SI_TYPE_UINT16);
    PutInt32At(lut, 0, 256);
    PutPointerAt(lut, 1, table.data());
    ASSERT_TRUE(gGenesysLutGray.Apply(&lut));

    scanner.ResetProperties();
    const std::pair<uint16_t, int32_t> opened[] = {
        {SI_PROP_X_RESOLUTION, 100}, {SI_PROP_Y_RESOLUTION, 100}, {SI_PROP_X_OFFSET, 0},
        {SI_PROP_Y_OFFSET, 0},       {SI_PROP_SCAN_WIDTH, 864},   {SI_PROP_SCAN_LENGTH, 1100},
        {SI_PROP_COLOR_MODE, 2},     {SI_PROP_BITS_PER_PIXEL, 24}, {SI_PROP_WIDTH_IN_BYTES, 2592},
        {SI_PROP_LIMIT_TO_OPTICAL_LENGTH, 1}, {SI_PROP_SHADOW, 0}, {SI_PROP_HIGHLIGHT, 255}};
    for (const auto& v : opened) {
        EXPECT_EQ(scanner.Int(v.first), v.second) << v.first;
    }
    // Correct values alone would not reveal a stale range. A length limit of 1400 instead of
    // 1000000 shows that resetting the optical length flag also reached its dependents.
    EXPECT_EQ(scanner.Range(SI_PROP_SCAN_LENGTH).GetMax(), 1400);
    EXPECT_EQ(scanner.Range(SI_PROP_Y_OFFSET).GetMax(), 1399);
    EXPECT_TRUE(gGenesysLutGray.GetTable().empty());
}

// Closing empties the map and the listener lists; the next open subscribes once more, not twice,
// and the values kept across the close give way to the defaults.
TEST(CatalogueDependencies, ReopeningSubscribesAfresh)
{
    {
        // The inner scope closes this scanner before the globals are inspected and before the
        // second one opens.
        CatalogueScanner scanner;
        ASSERT_TRUE(WriteSingle(scanner, SI_PROP_X_RESOLUTION, 300));
    }
    EXPECT_EQ(gXResolution.GetOwner(), nullptr);
    EXPECT_TRUE(gXResolution.GetListeners().empty());
    EXPECT_EQ(gXResolution.GetInt(), 300) << "values survive the close";

    CatalogueScanner scanner;
    // A subscription left over from the first scanner would make this more than 3.
    EXPECT_EQ(gXResolution.GetListeners().size(), 3u);
    EXPECT_EQ(scanner.Int(SI_PROP_X_RESOLUTION), 100);
    // Shows that the new subscriptions work and are not merely counted: X follows Y to 150.
    ASSERT_TRUE(WriteSingle(scanner, SI_PROP_Y_RESOLUTION, 150));
    EXPECT_EQ(scanner.Int(SI_PROP_X_RESOLUTION), 150);
}

// A dependent whose dependencies are missing at its owner keeps its value instead of failing.
TEST(CatalogueDependencies, MissingDependenciesLeaveValuesAlone)
{
    PropertyOwner partial;
    partial.AddProperty(&gScanWidth);
    partial.AddProperty(&gWidthInBytes);
    partial.AttachProperties();
    // Read instead of written as constants, because the globals still hold whatever the last
    // scanner left in them.
    const int32_t bytes = gWidthInBytes.GetInt();
    const int32_t widthMax = gScanWidth.GetMax();
    EXPECT_EQ(gScanWidth.GetListeners().size(), 1u) << "19 listens; 7 is not there to listen to";
    EXPECT_TRUE(gScanWidth.SetInt(100));
    EXPECT_EQ(gWidthInBytes.GetInt(), bytes) << "no bits per pixel at this owner";
    // Called directly, since no X resolution is registered here to send the notification. The
    // recalculation finds its inputs missing and must leave the maximum as it was.
    gScanWidth.OnChanged(SI_PROP_X_RESOLUTION);
    EXPECT_EQ(gScanWidth.GetMax(), widthMax);
    // The globals outlive this local owner, so they are detached and removed before it goes away,
    // and the calls below then run with no owner.
    partial.DetachProperties();
    partial.RemoveProperties();

    // Without any owner at all.
    gXOffset.OnChanged(SI_PROP_X_RESOLUTION);
    gYOffset.OnChanged(SI_PROP_Y_RESOLUTION);
    gScanLength.OnChanged(SI_PROP_Y_RESOLUTION);
    gScanRate.OnChanged(SI_PROP_Y_RESOLUTION);
    // With no owner there is no way to look up Y resolution, so attaching must subscribe to
    // nothing. The other calls in this block pass simply by returning.
    gXResolution.Attach();
    EXPECT_TRUE(gYResolution.GetListeners().empty());
    gScanWidth.ResetToDefault();
}

// An optical resolution of 0 (the model's value not set yet) must not divide by zero.
TEST(CatalogueDependencies, ZeroOpticalResolutionLeavesTheFrameAlone)
{
    CatalogueScanner scanner;
    const int32_t widthMax = scanner.Range(SI_PROP_SCAN_WIDTH).GetMax();
    // Notifies both offsets, the width and the length at once, and each scales its limit by this
    // value. They must keep the 100 dpi limits they had.
    gOpticalResolution.SetInt(0);
    EXPECT_EQ(scanner.Range(SI_PROP_SCAN_WIDTH).GetMax(), widthMax);
    EXPECT_EQ(scanner.Range(SI_PROP_X_OFFSET).GetMax(), 863);
    EXPECT_EQ(scanner.Range(SI_PROP_Y_OFFSET).GetMax(), 1399);
    EXPECT_EQ(scanner.Range(SI_PROP_SCAN_LENGTH).GetMax(), 1400);
    // The property outlives the scanner, so the 600 dpi that the frame limits in the other tests
    // are based on is put back.
    gOpticalResolution.SetInt(600);
}

}  // namespace
