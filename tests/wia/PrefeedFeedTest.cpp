// The prefeed's property work over a table of recording entry points: the rate, resolution
// and distance it picks from what the library offers, the forward feed, and the four
// properties put back as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/api/QuarnProps.h"
#include "wia/Prefeed.h"

namespace {

using quarnwia::FeedSheetIn;
using quarnwia::SIFunctionTable;

// Holds the scanner's current values, which SetProperty changes, next to a copy taken at the
// moment of the feed. The two sets let a test see both what the feed ran with and what was put
// back.
struct Library {
    float rateMin = 0.5f, rateMax = 2.0f, rate = 1.7f;
    std::vector<int32_t> resolutions{75, 100, 150, 200, 300, 400, 500, 600};
    // The direction starts at 1, so the 0 seen at the feed must have been set by the code under
    // test.
    int32_t resolution = 150, offset = 4, direction = 1;
    std::vector<SIProperty> sets;
    int feeds = 0;
    // What the scanner's properties were when the feed ran.
    float rateAtFeed = 0;
    int32_t resolutionAtFeed = 0, offsetAtFeed = 0, directionAtFeed = 0;
};
Library g_lib;

template <typename T>
void Put(SIProperty* p, int slot, T v)
{
    // Copies four bytes unchanged, so a float keeps its bit pattern instead of being converted to
    // an integer.
    std::memcpy(&p->slots[slot], &v, 4);
}
template <typename T>
T Take(const SIProperty& p, int slot)
{
    T v;
    std::memcpy(&v, &p.slots[slot], 4);
    return v;
}

// A range keeps minimum, maximum and current value in slots 0, 1 and 4; a list keeps its count,
// current value and a pointer to its items in slots 0, 1 and 3. For offset and direction only the
// current value is filled in, and any other property is reported as unsupported.
int32_t SIAPI GetProperty(SIProperty* p)
{
    switch (p->id) {
    case SI_PROP_FEED_RATE:
        p->container = SI_CONTAINER_RANGE;
        p->type = SI_TYPE_FLOAT;
        Put(p, 0, g_lib.rateMin);
        Put(p, 1, g_lib.rateMax);
        Put(p, 4, g_lib.rate);
        return SI_OK;
    case SI_PROP_Y_RESOLUTION:
        p->container = SI_CONTAINER_LIST;
        p->type = SI_TYPE_INT;
        Put(p, 0, int32_t(g_lib.resolutions.size()));
        Put(p, 1, g_lib.resolution);
        // Points into g_lib itself, so the items stay readable until the library is replaced or
        // its list changes.
        p->slots[3] = reinterpret_cast<uintptr_t>(g_lib.resolutions.data());
        return SI_OK;
    case SI_PROP_Y_OFFSET:
        p->container = SI_CONTAINER_RANGE;
        p->type = SI_TYPE_INT;
        Put(p, 4, g_lib.offset);
        return SI_OK;
    case SI_PROP_REVERSE_FEED:
        p->container = SI_CONTAINER_LIST;
        p->type = SI_TYPE_INT;
        Put(p, 1, g_lib.direction);
        return SI_OK;
    }
    return SI_ERR_PROPERTY_NOT_SUPPORTED;
}

int32_t SIAPI SetProperty(const SIProperty* p)
{
    g_lib.sets.push_back(*p);
    // The place of the new value depends on the container: slot 4 in a range, slot 0 otherwise. A
    // record turned into a single value without moving the value to slot 0 would thus set the
    // wrong number.
    const int slot = p->container == SI_CONTAINER_RANGE ? 4 : 0;
    switch (p->id) {
    case SI_PROP_FEED_RATE:
        g_lib.rate = Take<float>(*p, slot);
        break;
    case SI_PROP_Y_RESOLUTION:
        g_lib.resolution = Take<int32_t>(*p, slot);
        break;
    case SI_PROP_Y_OFFSET:
        g_lib.offset = Take<int32_t>(*p, slot);
        break;
    case SI_PROP_REVERSE_FEED:
        g_lib.direction = Take<int32_t>(*p, slot);
        break;
    }
    return SI_OK;
}

// Copies the settings at this moment, because the restore overwrites them before the test can
// look.
int32_t SIAPI Feed()
{
    ++g_lib.feeds;
    g_lib.rateAtFeed = g_lib.rate;
    g_lib.resolutionAtFeed = g_lib.resolution;
    g_lib.offsetAtFeed = g_lib.offset;
    g_lib.directionAtFeed = g_lib.direction;
    return SI_OK;
}

SIFunctionTable Table()
{
    SIFunctionTable t = {};
    t.SI_GetProperty = &GetProperty;
    t.SI_SetProperty = &SetProperty;
    t.SI_Feed = &Feed;
    return t;
}

// The rate aims at 1.0 and is held within the library's range, giving 0.8 for a maximum of 0.8 and
// 1.5 for a minimum of 1.5. The resolution is the first one not above 600 counted from the list's
// end, so {600, 1200, 400} gives 400, and 300 if there is none. The lines are hundredths of an
// inch times resolution over 100: 13 x 600 / 100 = 78.
TEST(PrefeedFeed, PicksRateResolutionAndLinesThenRestores)
{
    struct Case {
        const char* what;
        float rateMin, rateMax;
        std::vector<int32_t> resolutions;
        uint32_t hundredths;
        float rate;
        int32_t resolution, lines;
    };
    const Case cases[] = {
        {"600 dpi, 13 hundredths", 0.5f, 2.0f, {75, 100, 150, 200, 300, 400, 500, 600}, 13, 1.0f, 600, 78},
        {"600 dpi, 1 hundredth", 0.5f, 2.0f, {75, 300, 600}, 1, 1.0f, 600, 6},
        {"rate capped by a maximum below 1", 0.5f, 0.8f, {300}, 13, 0.8f, 300, 39},
        {"rate no lower than the minimum", 1.5f, 3.0f, {300, 600}, 40, 1.5f, 600, 240},
        {"only resolutions above 600: 300", 0.5f, 2.0f, {1200, 2400}, 10, 1.0f, 300, 30},
        {"last item not above 600 from the end", 0.5f, 2.0f, {600, 1200, 400}, 13, 1.0f, 400, 52},
    };
    for (const Case& c : cases) {
        // A new library for each case also sets the feed count back to 0, so exactly one feed is
        // expected per case.
        g_lib = Library();
        g_lib.rateMin = c.rateMin;
        g_lib.rateMax = c.rateMax;
        g_lib.rate = c.rateMax;
        g_lib.resolutions = c.resolutions;
        // Taken after the case's values are in and before the feed, as the state that must be back
        // afterwards.
        const Library before = g_lib;
        FeedSheetIn(Table(), c.hundredths);
        EXPECT_EQ(g_lib.feeds, 1) << c.what;
        EXPECT_FLOAT_EQ(g_lib.rateAtFeed, c.rate) << c.what;
        EXPECT_EQ(g_lib.resolutionAtFeed, c.resolution) << c.what;
        EXPECT_EQ(g_lib.offsetAtFeed, c.lines) << c.what;
        EXPECT_EQ(g_lib.directionAtFeed, 0) << c.what << ": forward";
        EXPECT_FLOAT_EQ(g_lib.rate, before.rate) << c.what << ": restored";
        EXPECT_EQ(g_lib.resolution, before.resolution) << c.what;
        EXPECT_EQ(g_lib.offset, before.offset) << c.what;
        EXPECT_EQ(g_lib.direction, before.direction) << c.what;
    }
}

// Eight pushes are expected, four to prepare the feed and four to restore. The first half sends
// the rate in its range record; the second half sends single records, in the order rate,
// resolution, offset and direction, with the rate still typed as a float.
TEST(PrefeedFeed, RestoresWithSingleRecordsOfTheirTypes)
{
    g_lib = Library();
    FeedSheetIn(Table(), 13);
    // Stops the test if the count is off, since the loop reads records 4 to 7.
    ASSERT_EQ(g_lib.sets.size(), 8u);
    EXPECT_EQ(g_lib.sets[0].container, SI_CONTAINER_RANGE) << "the rate goes back as the range it came as";
    const int16_t ids[4] = {SI_PROP_FEED_RATE, SI_PROP_Y_RESOLUTION, SI_PROP_Y_OFFSET, SI_PROP_REVERSE_FEED};
    const int16_t types[4] = {SI_TYPE_FLOAT, SI_TYPE_INT, SI_TYPE_INT, SI_TYPE_INT};
    for (int i = 0; i < 4; ++i) {
        const SIProperty& p = g_lib.sets[4 + i];
        EXPECT_EQ(p.id, ids[i]);
        EXPECT_EQ(p.container, SI_CONTAINER_SINGLE);
        EXPECT_EQ(p.type, types[i]);
    }
}

}  // namespace
